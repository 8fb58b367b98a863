// Generates the one-property write procedure body of a property table.
#include "coretables/PropertyInsertProcedure.h"

#include "db/layer/DBschema.h"

#include <string>

namespace krdb {

std::string propertyInsertBody(const PropertyTableShape& s) {
    const std::string table = s.table, name = s.nameColumn, value = s.valueColumn;
    const bool owner = s.ownerColumn != nullptr;
    const bool type = s.typeColumn != nullptr;
    // The current row of the name (of the owner).
    std::string current = " WHERE modified = 0 AND " + name + " = @name";
    if (owner) current = " WHERE " + std::string(s.ownerColumn) + " = @owner AND modified = 0 AND " + name + " = @name";
    if (s.checksumColumn) current += " AND " + std::string(s.checksumColumn) + " = checksum(@name)";
    std::string insert = "INSERT INTO " + table + " (";
    if (owner) insert += std::string(s.ownerColumn) + ", ";
    insert += name + ", ";
    if (type) insert += std::string(s.typeColumn) + ", ";
    insert += value + ", created, modified" + s.extraColumns + ")\n    VALUES (";
    if (owner) insert += "@owner, ";
    insert += "@name, ";
    if (type) insert += "@type, ";
    insert += "@value, @time, 0" + std::string(s.extraValues) + ")\n";

    std::string b = "SET NOCOUNT ON\n"
                     "DECLARE @propId int, @oldVal nvarchar(max), @changed int";
    if (type) b += ", @oldType int";
    if (!s.timeIsInput) b += ", @time int";
    b += "\nSET @changed = 0\n";
    if (!s.timeIsInput) b += "SET @time = DATEDIFF(s, '1970-01-01', GETUTCDATE())\n";
    // The name is claimed before anything is read: writers of one name
    // (of one owner) take turns, and each reads the current row as the one
    // before it left it, so that a name written by many at once (a row
    // changed in place or retired) is not decided on a row another writer
    // is changing: where writers run side by side, each in a snapshot of
    // its own, the engine takes the claim ahead of the snapshot, and where
    // two writers both find no current row, the later one waits and reads
    // the row the earlier added. Writers of other names of the owner go on
    // side by side. The name is claimed by its checksum (trailing blanks
    // and capitals folded, as the names compare): two spellings of one name
    // meet on it, and two names that merely share it only wait for each
    // other. Where a staged merge adds names under the owner's claim, a
    // single name claims the owner as well, so that the two meet.
    b += propertyNameClaim(table, owner ? "@owner" : nullptr, "@name", owner && s.ownerAddsInBulk, "");
    if (owner && s.ownerTable) {
        b += "IF NOT EXISTS (SELECT 1 FROM " + std::string(s.ownerTable) + " WHERE id = @owner)\nBEGIN\n"
             "    SELECT 1 AS errCode, 0 AS hasChanged, 0 AS propId,\n"
             "           N'" + std::string(s.ownerWord) +
             " [' + CAST(@owner AS nvarchar(20)) + N'] does not exist.' AS errString\n"
             "    RETURN\nEND\n";
    }
    // The current row is read, retired and changed through the name's own
    // rows (the one predicate, the owner's and name's index), never by its
    // id: a serialisable writer's reads lock the index pages they cover,
    // and the id index's newest page is the one every insert of the table
    // writes to, so a change by id made every two writers of the table
    // (whatever their owners and names) refuse each other.
    b += "SELECT @propId = id, @oldVal = " + value;
    if (type) b += ", @oldType = " + std::string(s.typeColumn);
    b += " FROM " + table + current + "\n";
    b += "IF @propId IS NULL\nBEGIN\n    " + insert + "    SET @propId = SCOPE_IDENTITY()\n    SET @changed = 1\nEND\n";
    b += "ELSE IF ";
    if (type) b += "@oldType <> @type OR ";
    b += "ISNULL(@oldVal, N'') <> ISNULL(@value, N'') COLLATE Latin1_General_CS_AS\nBEGIN\n"
         "    IF @preservePIT = 1\n    BEGIN\n"
         "        UPDATE " + table + " SET modified = @time" + current + "\n"
         "        " + insert +
         "        SET @propId = SCOPE_IDENTITY()\n    END\n    ELSE\n"
         "        UPDATE " + table + " SET ";
    if (type) b += std::string(s.typeColumn) + " = @type, ";
    b += value + " = @value" + current + "\n    SET @changed = 1\nEND\n"
         "SELECT 0 AS errCode, @changed AS hasChanged, @propId AS propId, N'' AS errString\n"
         "SET NOCOUNT OFF";
    return b;
}

std::string propertyNameClaim(const std::string& table, const char* owner, const std::string& name,
                              bool ownerAddsInBulk, const std::string& indent) {
    const std::string prefix =
        owner ? "N'" + table + ":' + CAST(" + owner + " AS nvarchar(20))" : "N'" + table + "'";
    const std::string nameClaim = prefix + " + N':' + CAST(CHECKSUM(" + name + ") AS nvarchar(20))";
    std::string lines;
    if (owner && ownerAddsInBulk) lines += indent + "EXEC sp_getapplock @Resource = " + prefix + ", @LockMode = N'Exclusive'\n";
    return lines + indent + "EXEC sp_getapplock @Resource = " + nameClaim + ", @LockMode = N'Exclusive'\n";
}

bool registerPropertyInsertProcedure(const char* name, const char* params, const PropertyTableShape& shape) {
    return registerProcedureBody(name, params, propertyInsertBody(shape).c_str());
}

}  // namespace krdb
