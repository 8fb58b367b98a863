// The description of one database object (table, view, procedure, cursor)
// that a record binding hands to the database layer: its columns with their
// schema codes and the offsets of their fields in the binding's plain row,
// its keys, identity column, foreign keys, parameters and query text.
// Declarations are produced once per binding from its data-only header
// (foundation/KRDBBinding.h); the database layer maps rows and derives the
// table DDL from them. All pointers refer to static storage.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace krdb {

enum class ObjectKind { Table = 1, Procedure = 2, Cursor = 3 };

// Parsed schema code of one column: i, b, x, t, sN/uN (fixed buffer of N
// bytes) or s/u (heap text, size 0).
struct ColumnDecl {
    const char* name;
    const char* code;  // as written: "i", "s511", "x", "u", ...
    char letter;       // 'i', 'b', 'x', 't', 's', 'u'
    int size;          // buffer bytes for sN/uN; 0 for heap texts and numbers
    size_t offset;     // field offset in the plain row
    bool secret = false;  // holds a secret: its values are masked wherever they are logged
    constexpr bool isHeapText() const { return (letter == 's' || letter == 'u') && size == 0; }
    constexpr bool isFixedText() const { return (letter == 's' || letter == 'u') && size > 0; }
    constexpr bool isText() const { return letter == 's' || letter == 'u'; }
    constexpr bool isInteger() const { return letter == 'i' || letter == 'b' || letter == 'x'; }
};

struct ForeignKeyDecl {
    const char* refTable;
    const char* column;     // referencing column(s), comma-separated for a composite key
    const char* refColumn;  // referenced column(s), same order
};

// Extra DDL knowledge that only the owning table's description gives.
struct TableOptions {
    bool keyIsUnique = true;         // false: the key list is not unique in the data
    const char* uniqueColumns = "";  // an additional UNIQUE (a, b) list
    const char* extraDdl = "";       // e.g. computed columns, appended to the column list
    // The identity may be given again once its row is gone: for a staging
    // table that every use empties, whose ids only order the rows of one use.
    // Such a table's key is the row id alone, without the bookkeeping of
    // the highest id ever given that every insert would otherwise update.
    bool identityReused = false;
};

struct ObjectDecl {
    const char* dbName;     // as the database spells it
    const char* className;  // first letter upper-cased
    ObjectKind kind;
    int headerType;        // 1 table, 2 procedure, 3 cursor, 4 view
    const char* version;   // table version text, or the procedure's 20-digit code
    const ColumnDecl* columns;
    int columnCount;
    const char* const* keys;  // key names exactly as declared
    int keyCount;
    const char* ordering;     // default ordering text
    const char* identity;     // identity column name; "" none (tables), nullptr (procs/cursors)
    const char* identityText; // identity text handed to the base ("" when none)
    const ForeignKeyDecl* foreignKeys;
    int foreignKeyCount;
    const char* paramTypes;   // one letter per parameter: i int, b long long,
                              // q text as '%s', N text as N'%s' (cursors: i or s)
    int paramCount;
    const char* query;        // cursor T-SQL with printf placeholders
    TableOptions options;
    size_t rowSize;

    // Derived texts, built on first use.
    std::string schemaText() const;   // "i|s511|x|"
    std::string columnList() const;   // "a, b, c"
    std::string label() const;        // "Table APP_Platform"
    std::string paramFormat() const;  // "%d,N'%s'"
    int columnIndex(const char* name) const;  // -1 when absent
    // Whether the table as declared has no constraint that can refuse a
    // row the layer writes: no foreign key, no unique list, no DDL of its
    // own, and no key or a key of the identity alone (the schema adds no
    // constraint a declaration does not name).
    bool refusesNoRow() const;
};

// Registry of every declared object, filled by static registration in the
// binding headers; the schema of a fresh database is derived from it.
void registerDecl(const ObjectDecl* decl);
std::vector<const ObjectDecl*> allDecls();
const ObjectDecl* findDecl(const std::string& dbName);

// A name without its leading and trailing blanks (declared key names may carry some).
std::string trimBlanks(const std::string& s);
// A name as an SQL identifier: blanks trimmed, double-quoted, inner quotes doubled.
std::string quoteIdentifier(const std::string& name);

// Row helpers used by plain rows' constructors, destructors and copies.
void initRow(void* row, const ObjectDecl& d);
void destroyRow(void* row, const ObjectDecl& d);
void copyRow(void* dst, const void* src, const ObjectDecl& d);

}  // namespace krdb
