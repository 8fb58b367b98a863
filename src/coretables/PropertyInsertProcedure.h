// One T-SQL body pattern for the procedures that write one versioned
// property (AppInsertGlobalParam, AppInsertSubClientProp, ...): each property
// table describes its shape once and the body is generated from it.
//
// The generated body: a new name gets a current row (claimed first, see
// propertyInsertBody); a changed value (or
// type), compared case-sensitively, retires the current row and inserts the
// new one with the same time when @preservePIT is 1, or rewrites the current
// row when it is 0; an equal value changes nothing. It answers one row:
// errCode (0 when it ran; 1 when the owner does not exist), hasChanged,
// propId (the current row's id afterwards) and errString.
//
// Inputs the body reads (declared by the table's params list): @preservePIT,
// @name, @value; @owner when the table has an owner column; @type when it has
// a type column; @time when the time is an input (otherwise it is the present
// time in seconds).
#pragma once
#include <string>

namespace krdb {

struct PropertyTableShape {
    const char* table;           // "QVGlobalParam"
    const char* nameColumn;      // "name"
    const char* valueColumn;     // "value"
    const char* ownerColumn;     // "componentNameId", or null for none
    const char* ownerTable;      // table whose `id` the owner must be, or null
    const char* ownerWord;       // "Subclient": the refusal's text
    const char* typeColumn;      // "attrType", or null
    const char* checksumColumn;  // "cs_attrName", or null
    bool timeIsInput;            // @time given, else the present time
    const char* extraColumns;    // further insert columns (", ccpId"), or ""
    const char* extraValues;     // their values (", 0"), or ""
    // Another body adds names of an owner at once under the owner's claim
    // (a staged merge): a single new name then claims the owner as well,
    // else only the owner's name.
    bool ownerAddsInBulk;
};

// The T-SQL body for a table of that shape.
std::string propertyInsertBody(const PropertyTableShape& shape);

// The claim a body takes before it adds a current row of a name (EXEC
// sp_getapplock lines, each ending in a new line, indented by `indent`):
// the owner's name in `table`, `owner` and `name` being T-SQL expressions
// (owner: an integer; null for a table without owners). Every body that
// may add a name's current row claims it by this one text, so that two of
// them adding the same name meet, whichever procedures they are. With
// ownerAddsInBulk the owner is claimed first as well (see the shape).
std::string propertyNameClaim(const std::string& table, const char* owner, const std::string& name,
                              bool ownerAddsInBulk, const std::string& indent);

// Registers the procedure `name` (params: its declaration list, in the
// binding's setValues order) with the body generated for `shape`.
bool registerPropertyInsertProcedure(const char* name, const char* params, const PropertyTableShape& shape);

}  // namespace krdb
