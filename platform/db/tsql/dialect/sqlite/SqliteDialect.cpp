// The SQL of the SQLite engine; see SqliteDialect.h. The collations and the
// tsql_* helpers it names are the ones the T-SQL layer registers on every
// connection it opens (tsql/TsqlFunctions.cpp).
#include "db/tsql/dialect/sqlite/SqliteDialect.h"

#include "db/tsql/Tsql.h"
#include "db/tsql/TsqlTranslate.h"
#include "db/engine/Functions.h"

#include <cctype>
#include <strings.h>

namespace krdb {
namespace engine {

const char* SqliteDialect::name() const { return "sqlite"; }

std::string SqliteDialect::call(const std::string& function, const std::string& args) const {
    return function + "(" + args + ")";
}

std::string SqliteDialect::concat(const std::string& left, const std::string& right) const {
    return "(" + left + " || " + right + ")";
}

// A column's affinity would otherwise turn the number into a text.
std::string SqliteDialect::asNumber(const std::string& value) const { return "CAST(" + value + " AS NUMERIC)"; }

std::string SqliteDialect::addDays(const std::string& left, const std::string& right, bool subtract,
                                   bool) const {
    return call(subtract ? "tsql_sub" : "tsql_add", left + ", " + right);
}

std::string SqliteDialect::variable(const std::string& key) const { return "@" + key; }

std::string SqliteDialect::rowLimit(const std::string& count) const { return "LIMIT " + count; }

// The engine gives a scalar subquery's first row; the layer's aggregate
// refuses a second, as the server does. The derived table is named: not
// every engine takes one without a name.
std::string SqliteDialect::scalarSubquery(const std::string& query) const {
    return "(SELECT " + call("tsql_one", "tsql_v_") + " FROM (" + query + ") AS tsql_q_)";
}

// The layer's LIKE: the engine's own has no classes and folds ASCII only.
std::string SqliteDialect::like(const std::string& text, const std::string& pattern, const std::string& escape,
                                bool caseSensitive, const std::string*) const {
    return call(caseSensitive ? "tsql_like_cs" : "tsql_like",
                text + ", " + pattern + (escape.empty() ? "" : ", " + escape));
}

std::string SqliteDialect::selectedColumnName(const std::string& expression, const std::string& alias) const {
    if (alias.empty()) return expression;
    if (alias.size() < 2 || alias[0] != '"' || alias.back() != '"') return alias;
    std::string name;
    for (size_t i = 1; i + 1 < alias.size(); ++i) {
        name += alias[i];
        if (alias[i] == '"') ++i;  // a doubled quote is one
    }
    return name;
}

// A recursive one needs no word of its own.
const char* SqliteDialect::namedQueries() const { return "WITH"; }

const char* SqliteDialect::collation(Collation c) const {
    switch (c) {
        case Collation::Accent: return tsql::kAccentCollation;
        case Collation::Case: return tsql::kCaseCollation;
        case Collation::Date: return tsql::kDateCollation;
        case Collation::Text: break;
    }
    return tsql::kTextCollation;
}

Dialect::TextOrder SqliteDialect::collationOrder(const std::string& written) const {
    for (const krdb::engine::Collation& c : functions().collations())
        if (strcasecmp(c.name, written.c_str()) == 0) return c.compare;
    return nullptr;
}

std::string SqliteDialect::rowId(const std::string& qualifier) const {
    return qualifier.empty() ? "rowid" : qualifier + ".rowid";
}

std::string SqliteDialect::tempTable(const std::string& name) const { return "temp." + name; }

std::string SqliteDialect::createTempTableAs(const std::string& name, const std::string& query) const {
    return "CREATE TEMP TABLE " + name + " AS " + query;
}

std::string SqliteDialect::dropTempTable(const std::string& name) const {
    return "DROP TABLE IF EXISTS temp." + name;
}

const char* SqliteDialect::schemaName(bool connectionsOwn) const { return connectionsOwn ? "temp" : "main"; }

const char* SqliteDialect::emptyTable() const { return "DELETE FROM"; }

const char* SqliteDialect::columnType(Storage s) const {
    switch (s) {
        case Storage::Integer: return "INTEGER";
        case Storage::Real: return "REAL";
        case Storage::Blob: return "BLOB";
        case Storage::Text: break;
    }
    return "TEXT";
}

// The type keeps its name (SQLite reads any "CHAR" as text), so that
// DATALENGTH can tell one-byte from national characters.
std::string SqliteDialect::characterColumnType(const std::string& serverType) const { return serverType; }

// "INT", not "INTEGER": an INTEGER PRIMARY KEY would be the rowid,
// which takes no default.
const char* SqliteDialect::layerIdentityType() const { return "INT"; }

const char* SqliteDialect::createTableIfMissing() const { return "CREATE TABLE IF NOT EXISTS"; }

const char* SqliteDialect::identityColumn(bool reused) const {
    return reused ? "INTEGER PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
}

const char* SqliteDialect::declaredIntegerColumn() const { return "INTEGER DEFAULT 0"; }

// As declared: the engine compares names without case.
std::string SqliteDialect::declaredName(const std::string& name) const {
    // A declared name without its surrounding blanks, quoted.
    const size_t b = name.find_first_not_of(' ');
    return b == std::string::npos ? tsql::detail::quoteIdent("") : tsql::detail::quoteIdent(name.substr(b, name.find_last_not_of(' ') - b + 1));
}

// As written: the engine compares names without case, quoted or not.
std::string SqliteDialect::batchColumnName(const std::string& name) const { return tsql::detail::quoteIdent(name); }

const char* SqliteDialect::declaredTextColumn() const { return "TEXT"; }

const char* SqliteDialect::tableDefinitionQuery() const {
    return "SELECT sql FROM main.sqlite_master WHERE type = 'table' AND name = ?1";
}

bool SqliteDialect::identityNeverReused(const std::string& storedDefinition) const {
    std::string upper = storedDefinition;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return upper.find("AUTOINCREMENT") != std::string::npos;
}

std::string SqliteDialect::mainTable(const std::string& name) const { return "main." + name; }

std::string SqliteDialect::parameter(int i) const { return "?" + std::to_string(i); }

std::string SqliteDialect::upsert(const std::string& table, const std::string& columns,
                                  const std::string& values) const {
    return "INSERT OR REPLACE INTO " + table + " (" + columns + ") VALUES (" + values + ")";
}

std::string SqliteDialect::readSnapshotOpener() const { return "PRAGMA data_version"; }

const char* SqliteDialect::beginText(bool forWrite) const { return forWrite ? "BEGIN IMMEDIATE" : "BEGIN"; }

const char* SqliteDialect::readOnlyText(bool on) const {
    return on ? "PRAGMA query_only = ON" : "PRAGMA query_only = OFF";
}

const char* SqliteDialect::createTempTable() const { return "CREATE TEMP TABLE "; }

const char* SqliteDialect::caseBlindTextKey() const { return "TEXT PRIMARY KEY COLLATE NOCASE"; }

std::vector<std::string> SqliteDialect::castOnWrite(bool temp, const std::string& table,
                                                    const ColumnCasts& casts) const {
    std::string sets;
    for (const auto& c : casts)
        sets += (sets.empty() ? "" : ", ") + c.first + " = tsql_cast(" + c.first + ", '" + c.second + "')";
    const std::string bare = table.size() > 1 && table[0] == '"' ? table.substr(1, table.size() - 2) : table;
    std::vector<std::string> out;
    for (const char* ev : {"INSERT", "UPDATE"})
        out.push_back(std::string("CREATE ") + (temp ? "TEMP " : "") + "TRIGGER IF NOT EXISTS " +
                      tsql::detail::quoteIdent("tsql_cast_" + std::string(ev) + "_" + bare) + " AFTER " + ev + " ON " +
                      table + " BEGIN UPDATE " + table + " SET " + sets + " WHERE rowid = NEW.rowid; END");
    return out;
}

std::vector<std::string> SqliteDialect::countWrites(const std::string& table, const std::string& counter) const {
    std::vector<std::string> out;
    for (const char* event : {"INSERT", "UPDATE", "DELETE"})
        out.push_back("CREATE TRIGGER IF NOT EXISTS \"" + table + "_counted_" + event + "\" AFTER " + event + " ON \"" +
                      table + "\" BEGIN UPDATE \"" + counter + "\" SET version = version + 1; END");
    return out;
}

// One file, no server: nobody to tell; a reader notices by its own check.
std::vector<std::string> SqliteDialect::notifyOnWrite(const std::string&, const std::string&) const { return {}; }

std::string SqliteDialect::notifyText(const std::string&) const { return std::string(); }

const char* SqliteDialect::tempTableExistsQuery() const {
    return "SELECT 1 FROM sqlite_temp_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE";
}

const char* SqliteDialect::tableColumnsQuery() const {
    return "SELECT cid, name, type, \"notnull\", dflt_value, pk, 0 FROM pragma_table_info(?1, ?2)";
}

const char* SqliteDialect::schemaVersionQuery(bool temp) const {
    return temp ? "PRAGMA temp.schema_version" : "PRAGMA main.schema_version";
}

std::string SqliteDialect::identityCounterReset(const std::string& schema) const {
    return "DELETE FROM " + schema + ".sqlite_sequence WHERE name = ?1 COLLATE NOCASE";
}

const char* SqliteDialect::objectNumberQuery(bool temp) const {
    return temp ? "SELECT rowid FROM sqlite_temp_master WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE"
                : "SELECT rowid FROM sqlite_master WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE";
}

const char* SqliteDialect::schemaObjectsQuery() const {
    // The engine's own objects (its statistics, the indexes of key
    // constraints) start with "sqlite_" and carry no definition of ours.
    return "SELECT type, name, COALESCE(sql, '') FROM main.sqlite_master"
           " WHERE type IN ('table', 'view', 'index') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'";
}

const char* SqliteDialect::everyColumnQuery() const {
    // A row id alias (INTEGER PRIMARY KEY, the key alone) is the identity:
    // it continues after the largest id by itself. Storage by the column
    // type's affinity; hidden 2 and 3 are generated columns.
    return "SELECT m.name, p.name,"
           " CASE WHEN p.hidden IN (2, 3) THEN 'computed'"
           " WHEN p.pk = 1 AND upper(p.type) = 'INTEGER' AND"
           " (SELECT count(*) FROM pragma_table_info(m.name) k WHERE k.pk > 0) = 1 THEN 'identity' ELSE '' END,"
           " CASE WHEN upper(p.type) LIKE '%INT%' THEN 'integer'"
           " WHEN upper(p.type) LIKE '%CHAR%' OR upper(p.type) LIKE '%CLOB%' OR upper(p.type) LIKE '%TEXT%' THEN 'text'"
           " WHEN upper(p.type) LIKE '%BLOB%' OR p.type = '' THEN 'blob' ELSE 'real' END,"
           " p.pk"
           " FROM main.sqlite_master m, pragma_table_xinfo(m.name) p"
           " WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY m.name, p.cid";
}

std::string SqliteDialect::dropView(const std::string& quotedName) const {
    return "DROP VIEW IF EXISTS main." + quotedName;
}

std::string SqliteDialect::createView(const std::string&, const std::string& storedDefinition) const {
    return storedDefinition;  // kept as the whole CREATE VIEW statement
}

const Dialect& sqliteDialect() {
    static const SqliteDialect d;
    return d;
}

}  // namespace engine
}  // namespace krdb
