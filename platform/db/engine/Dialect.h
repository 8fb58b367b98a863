// The SQL an engine speaks: every text the database layer writes that is
// not the same on every engine (DDL from a declaration, upserts, identity,
// temporary tables, parameter spelling, catalogue queries, and the choices
// the T-SQL translator makes as it writes an expression) comes from here.
// One object per engine, made once; stateless, so any thread may ask it.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace krdb {
namespace engine {

class Dialect {
public:
    virtual ~Dialect() = default;
    // The engine's name, as Engine::name spells it.
    virtual const char* name() const = 0;

    // --- Texts of the layer's own statements (not translated T-SQL) ---
    // A statement that, stepped, opens a read snapshot of the database and
    // changes nothing (the procedure catalogue pins its reads with it).
    virtual std::string readSnapshotOpener() const = 0;
    // The statement that begins a transaction; forWrite: one that will
    // write, holding the right to write from its start.
    virtual const char* beginText(bool forWrite) const = 0;
    // Makes the connection refuse (on) or allow (off) every write.
    virtual const char* readOnlyText(bool on) const = 0;

    // Names.
    // A table of the connection's own temporary schema, qualified (quoted: its name as the SQL writes it).
    virtual std::string tempTable(const std::string& quoted) const = 0;
    // The column every table has that identifies a row within it.
    virtual const char* rowIdColumn() const = 0;

    // DDL.
    // What begins the creation of a table of the connection alone ("CREATE TEMP TABLE ").
    virtual const char* createTempTable() const = 0;
    // The declaration of a text key column compared without case.
    virtual const char* caseBlindTextKey() const = 0;
    // A text in a CREATE TABLE that marks a column as the engine's own identity.
    virtual const char* nativeIdentityMarker() const = 0;
    // What makes every INSERT and UPDATE of table convert each of its
    // columns named in casts to its type as CAST does (tsql_cast(column,
    // 'type')), on the written row alone: statements to run in order.
    using ColumnCasts = std::vector<std::pair<std::string, std::string>>;
    virtual std::vector<std::string> castOnWrite(bool temp, const std::string& table,
                                                 const ColumnCasts& casts) const = 0;

    // Writes.
    // An insert of one row that replaces the row of the same key; the key
    // is the first of columns (a list "a, b, c"), values their parameters.
    virtual std::string insertOrReplace(const std::string& table, const std::string& columns,
                                        const std::string& values) const = 0;

    // Catalogue queries (parameters ?1, ?2).
    // One row when the connection has a temporary table named ?1 (case-blind).
    virtual const char* tempTableExistsQuery() const = 0;
    // The columns of table ?1 in schema ?2 ("main" or "temp"): position,
    // name, declared type, not-null flag, default text, key position.
    virtual const char* tableColumnsQuery() const = 0;
    // A number that moves whenever the schema (temp: the temporary schema) changes.
    virtual const char* schemaVersionQuery(bool temp) const = 0;
    // Forgets the engine's own identity counter of table ?1 in schema (no row: none kept).
    virtual std::string identityCounterReset(const std::string& schema) const = 0;
    // The object number of a table or view named ?1 (temp: of the connection's own), case-blind.
    virtual const char* objectNumberQuery(bool temp) const = 0;
};

// The SQLite engine's dialect (engine/sqlite/SqliteDialect.cpp).
const Dialect& sqliteDialect();

}  // namespace engine
}  // namespace krdb
