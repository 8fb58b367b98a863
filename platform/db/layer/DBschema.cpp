// Schema of the embedded configuration database; see DBschema.h.
#include "db/layer/DBschema.h"
#include "db/layer/DBholds.h"

#include "db/layer/DBconnection.h"
#include "db/tsql/dialect/Dialect.h"
#include "db/engine/Engine.h"
#include "db/tsql/Tsql.h"
#include "db/tsql/TsqlLexer.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <mutex>
#include "db/engine/Engine.h"
#include <stdexcept>
#include <vector>

namespace krdb {
namespace {

// A comma-separated list of declared names, each as the schema spells it.
std::string identList(const engine::Dialect& sql, const std::string& commaList) {
    std::string out, item;
    size_t start = 0;
    while (start <= commaList.size()) {
        size_t comma = commaList.find(',', start);
        if (comma == std::string::npos) comma = commaList.size();
        item = trimBlanks(commaList.substr(start, comma - start));
        if (!item.empty()) {
            if (!out.empty()) out += ", ";
            out += sql.declaredName(item);
        }
        start = comma + 1;
    }
    return out;
}

bool execOrThrow(DbConnection* db, const std::string& sql, const char* what) {
    if (db->exec(sql) == krdb::engine::code::kOk) return true;
    throw std::runtime_error(std::string(what) + ": " + db->lastError());
}

// A table whose identity may now be given again, stored by an older build
// with AUTOINCREMENT: made again from its declaration, its rows kept. Its
// indexes go with the old table; the index steps, which run later, make them
// again.
void reviseIdentity(DbConnection* db, const ObjectDecl& d) {
    const engine::Dialect& sql = db->dialect();
    std::string stored;
    {
        std::unique_ptr<krdb::engine::Statement> st;
        if (db->prepare(sql.tableDefinitionQuery(), std::strlen(sql.tableDefinitionQuery()), st) !=
            krdb::engine::code::kOk)
            return;
        st->bindText(1, d.dbName, std::strlen(d.dbName));
        size_t n = 0;
        const char* t = st->step() == krdb::engine::code::kRow ? st->columnText(0, n) : nullptr;
        if (t) stored.assign(t, n);
    }
    if (!sql.identityNeverReused(stored)) return;
    const std::string name = sql.mainTable(sql.declaredName(d.dbName));
    const std::string columns = identList(sql, d.columnList());
    const std::string keptName = "\"krdb_revise_identity\"", kept = sql.tempTable(keptName);
    execOrThrow(db, sql.dropTempTable(keptName) + "; " +
                        sql.createTempTableAs(keptName, "SELECT " + columns + " FROM " + name) + "; DROP TABLE " +
                        name + "; " + tableDdl(d) + "; INSERT INTO " + name + " (" + columns + ") SELECT " + columns +
                        " FROM " + kept + "; DROP TABLE " + kept + ";",
                d.dbName);
}

struct Steps {
    std::mutex mutex;
    std::vector<SchemaStep> steps;
};
Steps& steps() {
    static Steps s;
    return s;
}

// One column of a table declaration, as its CREATE TABLE (and an upgrade's
// ADD COLUMN) writes it.
std::string columnDdl(const engine::Dialect& sql, const ObjectDecl& d, int i) {
    const ColumnDecl& c = d.columns[i];
    std::string ddl = sql.declaredName(c.name);
    // The database assigns the identity on every insert, also where the
    // key is wider than the identity (an id and its Orvane): the key
    // then stays unique beside it.
    if (d.identity && *d.identity && strcmp(d.identity, c.name) == 0)
        return ddl + " " + sql.identityColumn(d.options.identityReused);
    switch (c.letter) {
        case 'i':
        case 'b':
        case 'x': return ddl + " " + sql.declaredIntegerColumn();
        case 't': return ddl + " " + sql.declaredTextColumn();
        default:
            ddl += std::string(" ") + sql.declaredTextColumn() + " COLLATE " +
                   sql.collation(engine::Dialect::Collation::Text);
            if (c.size > 0) ddl += " DEFAULT ''";
            return ddl;
    }
}

}  // namespace

std::string tableDdl(const ObjectDecl& d) {
    const engine::Dialect& sql = engine::current().dialect();
    std::string ddl = sql.createTableIfMissing() + (" " + sql.declaredName(d.dbName)) + " (";
    std::string identity = d.identity ? d.identity : "";
    std::vector<std::string> keys;
    for (int k = 0; k < d.keyCount; ++k) {
        std::string key = trimBlanks(d.keys[k]);
        if (d.columnIndex(key.c_str()) >= 0) keys.push_back(key);
    }
    bool identityIsKey = !identity.empty() && (keys.empty() || (keys.size() == 1 && strcasecmp(keys[0].c_str(), identity.c_str()) == 0));
    for (int i = 0; i < d.columnCount; ++i) ddl += (i ? ", " : "") + columnDdl(sql, d, i);
    if (d.options.extraDdl && *d.options.extraDdl) ddl += ", " + sql.schemaScript(d.options.extraDdl);
    if (!keys.empty() && !identityIsKey && d.options.keyIsUnique) {
        std::string list;
        for (auto& k : keys) list += (list.empty() ? "" : ", ") + sql.declaredName(k);
        ddl += (identity.empty() ? ", PRIMARY KEY (" : ", UNIQUE (") + list + ")";
    }
    if (d.options.uniqueColumns && *d.options.uniqueColumns)
        ddl += ", UNIQUE (" + identList(sql, d.options.uniqueColumns) + ")";
    for (int f = 0; sql.foreignKeyConstraints() && f < d.foreignKeyCount; ++f) {
        const ForeignKeyDecl& fk = d.foreignKeys[f];
        const ObjectDecl* ref = findDecl(fk.refTable);
        if (!ref || ref->kind != ObjectKind::Table) continue;  // reference to an object not in this schema
        ddl += ", FOREIGN KEY (" + identList(sql, fk.column) + ") REFERENCES " + sql.declaredName(ref->dbName) + " (" +
               identList(sql, fk.refColumn) + ")";
    }
    return ddl + ")";
}

bool registerSchemaStep(int order, const char* name, std::function<void(DbConnection*)> run) {
    std::lock_guard<std::mutex> lock(steps().mutex);
    steps().steps.push_back({order, name, std::move(run)});
    return true;
}

namespace {
void identitiesAfterScript(engine::DriverConnection* db, const std::string& script);
}

bool registerSchemaSql(int order, const char* name, const char* sql) {
    std::string text = sql;
    return registerSchemaStep(order, name, [text, name](DbConnection* db) {
        if (db->exec(db->dialect().schemaScript(text)) != krdb::engine::code::kOk)
            throw std::runtime_error(std::string(name) + ": " + db->lastError());
        // Seed rows given their ids (a client 2) must not be given again.
        try {
            identitiesAfterScript(db, text);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string(name) + ": " + e.what());
        }
    });
}

bool registerProcedureBody(const char* name, const char* params, const char* body) {
    std::string n = name, p = params, b = body;
    return registerSchemaStep(kSchemaProcedures, name, [n, p, b](DbConnection* db) {
        try {
            tsql::defineProcedure(db, n, p, b);
        } catch (const std::exception& e) {
            throw std::runtime_error(n + ": " + e.what());
        }
    });
}

namespace {

// Rows of a query of the layer's own, each column as text (NULL as empty).
// Throws with what on failure.
std::vector<std::vector<std::string>> textRows(DbConnection* db, const std::string& query, const char* what,
                                               const std::vector<std::string>& params = {}) {
    std::unique_ptr<engine::Statement> st;
    if (db->prepare(query.c_str(), query.size(), st) != engine::code::kOk)
        throw std::runtime_error(std::string(what) + ": " + db->lastError());
    for (size_t i = 0; i < params.size(); ++i)
        st->bindText(static_cast<int>(i + 1), params[i].c_str(), params[i].size());
    std::vector<std::vector<std::string>> rows;
    int rc;
    while ((rc = st->step()) == engine::code::kRow) {
        std::vector<std::string> row;
        for (int c = 0; c < st->columnCount(); ++c) {
            size_t n = 0;
            const char* t = st->columnText(c, n);
            row.emplace_back(t ? std::string(t, n) : std::string());
        }
        rows.push_back(std::move(row));
    }
    if (rc != engine::code::kDone) throw std::runtime_error(std::string(what) + ": " + db->lastError());
    return rows;
}

// Names compare without case (CaseBlindName).
bool sameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }
using Objects = std::map<std::string, std::string, CaseBlindName>;

// The objects an upgrade compares before and after: name -> stored text.
struct SchemaSnapshot {
    Objects tables, views, indexes, functions, procedures;
};

SchemaSnapshot snapshot(DbConnection* db) {
    SchemaSnapshot s;
    for (auto& r : textRows(db, db->dialect().schemaObjectsQuery(), "reading the schema")) {
        auto& into = r[0] == "table" ? s.tables : r[0] == "view" ? s.views : s.indexes;
        into[r[1]] = r[2];
    }
    // Asked only when there: a failing statement would end the transaction on some engines.
    if (s.tables.count(tsql::kProcedureTable))
        for (auto& r : textRows(db, std::string("SELECT \"name\", \"params\", \"body\" FROM \"") +
                                        tsql::kProcedureTable + "\"",
                                "reading the procedure catalogue"))
            s.procedures[r[0]] = r[1] + "\n" + r[2];
    if (s.tables.count(tsql::kFunctionTable))
        for (auto& r : textRows(db, std::string("SELECT \"name\", \"params\", \"returns\", \"body\" FROM \"") +
                                        tsql::kFunctionTable + "\"",
                                "reading the function catalogue"))
            s.functions[r[0]] = r[1] + "\n" + r[2] + "\n" + r[3];
    return s;
}

// What a database's tables make of it: a configuration database of any
// version holds one of the tables the build declares, the version table or
// the procedure catalogue; tables none of which is such are another
// program's (their names in others, as the database spells them).
Holds holdsOf(const Objects& tables, std::vector<std::string>* others) {
    if (tables.empty()) return Holds::Nothing;
    std::set<std::string, CaseBlindName> ours{kSchemaVersionTable, tsql::kProcedureTable};
    for (const ObjectDecl* d : allDecls())
        if (d->kind == ObjectKind::Table) ours.insert(d->dbName);
    for (auto& t : tables)
        if (ours.count(t.first)) return Holds::ConfigurationDatabase;
    if (others)
        for (auto& t : tables) others->push_back(t.first);
    return Holds::OtherTables;
}

// The text create, upgrade, move and check give for a database of another
// program's tables: the first few of them named.
std::string otherTablesText(const std::vector<std::string>& tables) {
    std::string names;
    for (size_t i = 0; i < tables.size() && i < 5; ++i) names += (i ? ", " : "") + tables[i];
    if (tables.size() > 5) names += ", ... (" + std::to_string(tables.size()) + " in all)";
    return "it holds tables (" + names + ") but no configuration database (none of the tables is one of its)";
}

// Names in after that before lacks or holds with another text.
std::vector<std::string> changed(const Objects& before, const Objects& after) {
    std::vector<std::string> out;
    for (auto& kv : after) {
        auto it = before.find(kv.first);
        if (it == before.end() || it->second != kv.second) out.push_back(kv.first);
    }
    return out;
}

// The declared columns an existing table lacks, added with their declared
// defaults (which every existing row takes).
void addMissingColumns(DbConnection* db, const ObjectDecl& d, std::vector<std::string>& added) {
    const engine::Dialect& sql = db->dialect();
    std::set<std::string> have;
    for (auto& r : textRows(db, sql.tableColumnsQuery(), d.dbName, {d.dbName, "main"})) {
        std::string name = r[1];
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        have.insert(name);
    }
    for (int i = 0; i < d.columnCount; ++i) {
        std::string name = d.columns[i].name;
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (have.count(name)) continue;
        const std::string what = std::string(d.dbName) + "." + d.columns[i].name;
        execOrThrow(db, "ALTER TABLE " + sql.declaredName(d.dbName) + " ADD COLUMN " + columnDdl(sql, d, i),
                    ("adding column " + what).c_str());
        added.push_back(what);
    }
}

std::string utcNow() {
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

void writeSchemaVersion(DbConnection* db) {
    const engine::Dialect& sql = db->dialect();
    const std::string table = quoteIdentifier(kSchemaVersionTable);
    execOrThrow(db,
                std::string(sql.createTableIfMissing()) + " " + table + " (\"version\" " +
                    sql.columnType(engine::Dialect::Storage::Integer) + " NOT NULL, \"written\" " +
                    sql.columnType(engine::Dialect::Storage::Text) + " NOT NULL)",
                kSchemaVersionTable);
    execOrThrow(db, "DELETE FROM " + table, kSchemaVersionTable);
    const std::string insert = "INSERT INTO " + table + " (\"version\", \"written\") VALUES (" + sql.parameters(2) + ")";
    std::unique_ptr<engine::Statement> st;
    const std::string written = utcNow();
    if (db->prepare(insert.c_str(), insert.size(), st) != engine::code::kOk ||
        st->bindInt64(1, kSchemaVersion) != engine::code::kOk ||
        st->bindText(2, written.c_str(), written.size()) != engine::code::kOk || st->step() != engine::code::kDone)
        throw std::runtime_error(std::string(kSchemaVersionTable) + ": " + db->lastError());
}

}  // namespace

long long recordedSchemaVersion(DbConnection* db) {
    const std::string query = std::string("SELECT \"version\" FROM ") + quoteIdentifier(kSchemaVersionTable);
    std::unique_ptr<engine::Statement> st;
    if (db->prepare(query.c_str(), query.size(), st) != engine::code::kOk) return -1;  // no such table
    long long version = -1;
    while (st->step() == engine::code::kRow) version = std::max<long long>(version, st->columnInt64(0));
    return version;
}

long long refuseLaterSchema(DbConnection* db, const std::string& path) {
    const long long version = recordedSchemaVersion(db);
    if (version > kSchemaVersion)
        throw std::runtime_error("configuration database " + path + " has schema version " + std::to_string(version) +
                                 ", later than this build's " + std::to_string(kSchemaVersion) +
                                 ": not opened, a build of that version or later is needed");
    return version;
}

void runSchemaSteps(DbConnection* db) {
    std::vector<SchemaStep> list;
    {
        std::lock_guard<std::mutex> lock(steps().mutex);
        list = steps().steps;
    }
    std::stable_sort(list.begin(), list.end(), [](const SchemaStep& a, const SchemaStep& b) { return a.order < b.order; });
    for (auto& s : list) {
        try {
            s.run(db);
        } catch (const std::exception& e) {
            const std::string what = e.what();
            throw std::runtime_error(what.compare(0, std::strlen(s.name), s.name) == 0
                                         ? what
                                         : std::string("schema step ") + s.name + ": " + what);
        }
    }
}

void refuseObjectsOfOtherRoles(DbConnection* db, const std::string& what) {
    const std::string query = db->dialect().objectsOfOtherRolesQuery();
    if (query.empty()) return;
    const auto rows = textRows(db, query, "reading the owners of the schema's objects");
    if (rows.empty()) return;
    constexpr size_t kNamed = 5;
    std::string list;
    for (size_t i = 0; i < rows.size() && i < kNamed; ++i) list += (i ? "; " : "") + rows[i][0];
    if (rows.size() > kNamed) list += "; and " + std::to_string(rows.size() - kNamed) + " more";
    throw std::runtime_error(what + " holds objects of another role: " + list +
                             ". Refused: the library would run that role's code as its own. No other role may"
                             " create in the configuration database's schemas; the objects' owner or an"
                             " administrator removes them or hands them over (ALTER ... OWNER TO) first");
}

void buildSchema(DbConnection* db, SchemaChanges& done) {
    done = SchemaChanges();
    refuseObjectsOfOtherRoles(db, "the configuration database");
    const SchemaSnapshot before = snapshot(db);
    done.existed = !before.tables.empty();
    // Another program's database is not taken for an old configuration
    // database: building the schema into it would mix the two.
    std::vector<std::string> others;
    if (holdsOf(before.tables, &others) == Holds::OtherTables) throw std::runtime_error(otherTablesText(others));
    done.fromVersion = before.tables.count(kSchemaVersionTable) ? recordedSchemaVersion(db) : -1;
    for (const std::string& object : db->dialect().schemaPrelude())
        execOrThrow(db, object, "the schema's collations and functions");
    tsql::ensureProcedureCatalog(db);
    execOrThrow(db, db->dialect().claimsTable(), tsql::kClaimTable);
    for (const ObjectDecl* d : allDecls()) {
        if (d->kind != ObjectKind::Table || d->headerType == 4) continue;
        if (before.tables.count(d->dbName)) addMissingColumns(db, *d, done.columnsAdded);
        execOrThrow(db, tableDdl(*d), d->dbName);
        if (d->options.identityReused) reviseIdentity(db, *d);
    }
    // Views are the build's: each is made again by its step. Dropped
    // first, since a step makes one only where it is missing.
    for (auto& v : before.views) execOrThrow(db, db->dialect().dropView(quoteIdentifier(v.first)), v.first.c_str());
    runSchemaSteps(db);
    // A view the build does not make (an operator's own) comes back as it was.
    SchemaSnapshot after = snapshot(db);
    for (auto& v : before.views)
        if (!after.views.count(v.first))
            execOrThrow(db, db->dialect().createView(quoteIdentifier(v.first), v.second), v.first.c_str());
    if (done.existed) {
        for (auto& t : after.tables)
            if (!before.tables.count(t.first) && !sameName(t.first, kSchemaVersionTable))
                done.tablesAdded.push_back(t.first);
        for (auto& i : after.indexes)
            if (!before.indexes.count(i.first)) done.indexesAdded.push_back(i.first);
        done.viewsReplaced = changed(before.views, after.views);
        done.functionsReplaced = changed(before.functions, after.functions);
        done.proceduresReplaced = changed(before.procedures, after.procedures);
    }
    if (done.fromVersion != kSchemaVersion || !done.none()) writeSchemaVersion(db);
}

Holds whatItHolds(DbConnection* db, std::string* why) {
    std::vector<std::string> others;
    const Holds holds = holdsOf(snapshot(db).tables, &others);
    if (why) *why = holds == Holds::OtherTables ? otherTablesText(others)
                    : holds == Holds::Nothing   ? std::string("it holds no table: no configuration database")
                                                : std::string();
    return holds;
}

bool CaseBlindName::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

bool inOneTransaction(const std::string& target, std::string& err, const std::function<void(DbConnection*)>& work,
                      bool commit) {
    std::unique_ptr<PooledConnection> c;
    try {
        c.reset(new PooledConnection(target));  // refuses a database of a later version
    } catch (const std::exception& e) {
        err = e.what();
        return false;
    }
    if (c->exec("BEGIN", err) != engine::code::kOk) return false;
    try {
        work(c->handle());
        if (!commit) {
            std::string ignored;
            c->exec("ROLLBACK", ignored);
            return true;
        }
        if (c->exec("COMMIT", err) != engine::code::kOk) throw std::runtime_error("commit: " + err);
        return true;
    } catch (const std::exception& e) {
        err = e.what();
        std::string ignored;
        c->exec("ROLLBACK", ignored);
        return false;
    }
}

bool createDatabase(const std::string& path, std::string& err, SchemaChanges* changes) {
    SchemaChanges local;
    SchemaChanges& done = changes ? *changes : local;
    done = SchemaChanges();
    return inOneTransaction(path, err, [&](DbConnection* db) { buildSchema(db, done); });
}

}  // namespace krdb

namespace krdb {

namespace {

// The tables a script inserts into (INSERT [OR ...] INTO name, REPLACE
// INTO name), lower-cased; a schema prefix is dropped.
std::set<std::string> tablesInsertedInto(const std::string& script) {
    using namespace tsql::detail;
    const std::vector<Token> t = lex(script, LexMode::Lenient);
    std::set<std::string> out;
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        if (!isWord(t[i], "INSERT") && !isWord(t[i], "REPLACE")) continue;
        size_t k = i + 1;
        if (isWord(t[i], "INSERT") && isWord(t[k], "OR") && k + 1 < t.size()) k += 2;
        if (!isWord(t[k], "INTO")) continue;
        for (++k; k < t.size() && (t[k].kind == Tok::Ident || t[k].kind == Tok::QIdent); k += 2) {
            std::string name = t[k].text;
            for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (k + 1 < t.size() && isOp(t[k + 1], ".")) continue;  // schema.table: the table follows
            out.insert(name);
            break;
        }
    }
    return out;
}

// On the embedded engine a row given its id moves the table's identity past
// it; a script's inserts must leave the same state on an engine whose
// identity is a sequence apart from the rows (PostgreSQL), or the next row
// the library adds collides with one the script wrote. Throws
// std::runtime_error naming what failed.
void identitiesAfterScript(engine::DriverConnection* db, const std::string& script) {
    const engine::Dialect& sql = db->dialect();
    const std::set<std::string> tables = tablesInsertedInto(script);
    // An engine that continues after the largest id by itself has no
    // statement for any table.
    if (tables.empty() || sql.identityAfterRows(*tables.begin(), "id").empty()) return;
    std::vector<std::pair<std::string, std::string>> identities;
    {
        std::unique_ptr<engine::Statement> st;
        if (db->prepare(sql.everyColumnQuery(), st) != engine::code::kOk || !st)
            throw std::runtime_error(std::string("reading the columns: ") + db->lastError());
        int rc;
        while ((rc = st->step()) == engine::code::kRow) {
            size_t n = 0;
            const char* fill = st->columnText(2, n);
            if (!fill || std::string(fill, n) != "identity") continue;
            const char* table = st->columnText(0, n);
            std::string name(table ? table : "", table ? n : 0);
            std::string lower = name;
            for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (!tables.count(lower)) continue;
            const char* column = st->columnText(1, n);
            identities.emplace_back(name, std::string(column ? column : "", column ? n : 0));
        }
        if (rc != engine::code::kDone) throw std::runtime_error(std::string("reading the columns: ") + db->lastError());
    }
    for (const auto& id : identities)
        if (db->exec(sql.identityAfterRows(id.first, id.second)) != engine::code::kOk)
            throw std::runtime_error("moving the identity of " + id.first + " past its rows: " + db->lastError());
}

}  // namespace

void runScript(DbConnection* db, const std::string& sql) {
    // Written in the embedded engine's SQL, as the schema scripts are:
    // the engine's dialect rewrites it as it does them.
    if (db->exec(db->dialect().schemaScript(sql)) != krdb::engine::code::kOk) throw std::runtime_error(db->lastError());
    identitiesAfterScript(db, sql);
}

// A script or a definition runs on a connection of the layer's pool, given
// back afterwards as a new session for its next user (one it leaves in a
// transaction is closed): on a server, a connection opened for each call
// costs a session each time, many times what the call does.
bool runSql(const std::string& sql, std::string& err) {
    try {
        std::unique_ptr<PooledConnection> c = acquireConnection();
        runScript(c->handle(), sql);
        releaseConnection(std::move(c));
        return true;
    } catch (const std::exception& e) {
        err = e.what();
        return false;
    }
}

bool defineProcedure(const std::string& name, const std::string& params, const std::string& body,
                     std::string& err) {
    try {
        std::unique_ptr<PooledConnection> c = acquireConnection();
        tsql::defineProcedure(c->handle(), name, params, body);
        releaseConnection(std::move(c));
        return true;
    } catch (const std::exception& e) {
        err = e.what();
        return false;
    }
}

bool defineFunction(const std::string& name, const std::string& params, const std::string& returns,
                    const std::string& body, std::string& err) {
    try {
        std::unique_ptr<PooledConnection> c = acquireConnection();
        tsql::defineFunction(c->handle(), name, params, returns, body);
        releaseConnection(std::move(c));
        return true;
    } catch (const std::exception& e) {
        err = e.what();
        return false;
    }
}

}  // namespace krdb
