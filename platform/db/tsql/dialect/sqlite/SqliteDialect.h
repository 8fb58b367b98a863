// The SQL of the SQLite engine (see tsql/dialect/Dialect.h): the texts the layer
// writes for it. Open for a test to derive from and change one choice.
#pragma once
#include "db/tsql/dialect/Dialect.h"

namespace krdb {
namespace engine {

class SqliteDialect : public Dialect {
public:
    const char* name() const override;
    std::string call(const std::string& function, const std::string& args) const override;
    std::string concat(const std::string& left, const std::string& right) const override;
    std::string asNumber(const std::string& value) const override;
    // The number's NUMERIC affinity makes a numeric text column's value a number.
    std::string numberComparedColumn(const std::string& column) const override { return column; }
    bool arithmeticConvertsText() const override { return true; }
    std::string divisor(const std::string& value) const override { return "tsql_divisor(" + value + ")"; }
    // tsql_add and tsql_sub move a date text by days themselves.
    std::string addDays(const std::string& left, const std::string& right, bool subtract,
                        bool dateOnRight) const override;
    std::string variable(const std::string& key) const override;
    std::string rowLimit(const std::string& count) const override;
    const char* noRowLimit() const override { return "LIMIT -1"; }
    std::string scalarSubquery(const std::string& query) const override;
    std::string like(const std::string& text, const std::string& pattern, const std::string& escape,
                     bool caseSensitive, const std::string* literal) const override;
    // A name as written, unquoted; an item without one by its text.
    std::string selectedColumnName(const std::string& expression, const std::string& alias) const override;
    const char* namedQueries() const override;
    const char* collation(Collation c) const override;
    // The layer's collations are the registry's functions, which the
    // engine calls as they are (names read without case, as it reads them).
    TextOrder collationOrder(const std::string& written) const override;
    // The layer's collations are registered with the connection: blank-blind.
    bool trailingBlanksCount() const override { return false; }
    std::string rowId(const std::string& qualifier) const override;
    bool stableRowId() const override { return true; }
    // A bare column beside min() takes the values of the row holding the minimum.
    std::string firstRowPerKey(const std::string& columns, const std::string& query, const std::string& key,
                               const std::string& order) const override {
        return "SELECT " + columns + ", min(" + order + ") FROM (" + query + ") GROUP BY " + key;
    }
    bool identityByReturning() const override { return false; }
    std::string tempTable(const std::string& name) const override;
    std::string createTempTableAs(const std::string& name, const std::string& query) const override;
    std::string dropTempTable(const std::string& name) const override;
    const char* schemaName(bool connectionsOwn) const override;
    const char* emptyTable() const override;
    const char* columnType(Storage s) const override;
    std::string characterColumnType(const std::string& serverType) const override;
    const char* layerIdentityType() const override;
    std::string identityGiven(const std::string& layerNext, const std::string&, const std::string&) const override {
        return " DEFAULT (" + layerNext + ")";
    }
    bool identityByLayer() const override { return true; }
    bool declaresIdentity(const std::string& columns) const override {
        return columns.find("tsql_identity_next") != std::string::npos;
    }
    const char* createTableIfMissing() const override;
    const char* identityColumn(bool reused) const override;
    const char* declaredIntegerColumn() const override;
    std::string declaredName(const std::string& name) const override;
    std::string batchColumnName(const std::string& name) const override;
    bool foreignKeyConstraints() const override { return true; }
    // The scripts are written in this engine's SQL: run as they are.
    std::string schemaScript(const std::string& script) const override { return script; }
    // The collations and functions come with every connection (SqliteFunctions).
    std::vector<std::string> schemaPrelude() const override { return {}; }
    const char* declaredTextColumn() const override;
    const char* tableDefinitionQuery() const override;
    bool identityNeverReused(const std::string& storedDefinition) const override;
    std::string mainTable(const std::string& name) const override;
    std::string parameter(int i) const override;
    std::string upsert(const std::string& table, const std::string& columns,
                       const std::string& values) const override;

    std::string readSnapshotOpener() const override;
    const char* beginText(bool forWrite) const override;
    // A transaction that reads and later writes fails busy when another
    // writer committed since its read: one begun to read may write.
    const char* beginReadOnlyText() const override { return "BEGIN"; }
    const char* readOnlyText(bool on) const override;
    // One writer at a time already: a write transaction holds the database's write lock.
    std::string writersOneAtATime(const std::string&) const override { return std::string(); }
    // The database is a file of this machine: its processes lock by file.
    std::string tryNamedLock(int64_t) const override { return std::string(); }
    // BEGIN IMMEDIATE already lets one writer in at a time.
    std::string writerLock() const override { return std::string(); }
    // A writer holds the file's one write lock: nothing to claim. The
    // table is made all the same, so both engines' schemas list it.
    std::string claimKey() const override { return std::string(); }
    std::string claimsTable() const override {
        return "CREATE TABLE IF NOT EXISTS krdb_claim (key INTEGER PRIMARY KEY, claims INTEGER NOT NULL)";
    }
    std::string releaseWriterLock() const override { return std::string(); }
    std::string writersQueue(bool) const override { return std::string(); }
    std::string writersQueueAloneBriefly(int) const override { return std::string(); }
    const char* createTempTable() const override;
    const char* caseBlindTextKey() const override;
    std::vector<std::string> countWrites(const std::string& table, const std::string& counter) const override;
    std::vector<std::string> notifyOnWrite(const std::string& table, const std::string& channel) const override;
    std::string notifyText(const std::string& channel) const override;
    std::vector<std::string> castOnWrite(bool temp, const std::string& table, const ColumnCasts& casts) const override;
    const char* tempTableExistsQuery() const override;
    const char* tableColumnsQuery() const override;
    const char* schemaVersionQuery(bool temp) const override;
    std::string identityCounterReset(const std::string& schema) const override;
    const char* objectNumberQuery(bool temp) const override;
    const char* schemaObjectsQuery() const override;
    const char* everyColumnQuery() const override;
    std::string identityAfterRows(const std::string&, const std::string&) const override { return ""; }
    const char* objectsOfOtherRolesQuery() const override { return ""; }
    std::vector<std::pair<std::string, std::string>> integrityChecks() const override {
        // Not foreign_key_check: the layer keeps references unenforced (0
        // stands for none), as the server does.
        return {{"integrity_check",
                 "SELECT integrity_check FROM pragma_integrity_check WHERE integrity_check <> 'ok'"}};
    }
    std::string dropView(const std::string& quotedName) const override;
    std::string createView(const std::string& quotedName, const std::string& storedDefinition) const override;
};

}  // namespace engine
}  // namespace krdb
