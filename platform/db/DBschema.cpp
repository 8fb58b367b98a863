// Schema of the embedded configuration database; see DBschema.h.
#include "db/DBschema.h"

#include "db/DBconnection.h"
#include "db/engine/Dialect.h"
#include "db/engine/Engine.h"
#include "db/tsql/Tsql.h"

#include <algorithm>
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
    for (int i = 0; i < d.columnCount; ++i) {
        const ColumnDecl& c = d.columns[i];
        if (i) ddl += ", ";
        ddl += sql.declaredName(c.name);
        // The database assigns the identity on every insert, also where the
        // key is wider than the identity (an id and its Orvane): the key
        // then stays unique beside it.
        if (!identity.empty() && identity == c.name) {
            ddl += std::string(" ") + sql.identityColumn(d.options.identityReused);
            continue;
        }
        switch (c.letter) {
            case 'i':
            case 'b':
            case 'x': ddl += std::string(" ") + sql.declaredIntegerColumn(); break;
            case 't': ddl += std::string(" ") + sql.declaredTextColumn(); break;
            default:
                ddl += std::string(" ") + sql.declaredTextColumn() + " COLLATE " +
                       sql.collation(engine::Dialect::Collation::Text);
                if (c.size > 0) ddl += " DEFAULT ''";
        }
    }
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

bool registerSchemaSql(int order, const char* name, const char* sql) {
    std::string text = sql;
    return registerSchemaStep(order, name, [text, name](DbConnection* db) {
        if (db->exec(db->dialect().schemaScript(text)) != krdb::engine::code::kOk)
            throw std::runtime_error(std::string(name) + ": " + db->lastError());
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

bool createDatabase(const std::string& path, std::string& err) {
    try {
        Connection c(path);
        if (c.exec("BEGIN", err) != krdb::engine::code::kOk) return false;
        for (const std::string& object : c.handle()->dialect().schemaPrelude())
            execOrThrow(c.handle(), object, "the schema's collations and functions");
        tsql::ensureProcedureCatalog(c.handle());
        for (const ObjectDecl* d : allDecls()) {
            if (d->kind != ObjectKind::Table || d->headerType == 4) continue;
            std::string ddl = tableDdl(*d);
            if (c.exec(ddl, err) != krdb::engine::code::kOk) {
                err = std::string(d->dbName) + ": " + err;
                std::string ignored;
                c.exec("ROLLBACK", ignored);
                return false;
            }
            if (d->options.identityReused) reviseIdentity(c.handle(), *d);
        }
        std::vector<SchemaStep> list;
        {
            std::lock_guard<std::mutex> lock(steps().mutex);
            list = steps().steps;
        }
        std::stable_sort(list.begin(), list.end(),
                         [](const SchemaStep& a, const SchemaStep& b) { return a.order < b.order; });
        for (auto& s : list) s.run(c.handle());
        if (c.exec("COMMIT", err) != krdb::engine::code::kOk) return false;
        return true;
    } catch (const std::exception& e) {
        err = e.what();
        return false;
    }
}

}  // namespace krdb

namespace krdb {

bool runSql(const std::string& sql, std::string& err) {
    try {
        Connection c(databasePath());
        return c.exec(sql, err) == krdb::engine::code::kOk;
    } catch (const std::exception& e) {
        err = e.what();
        return false;
    }
}

bool defineProcedure(const std::string& name, const std::string& params, const std::string& body,
                     std::string& err) {
    try {
        Connection c(databasePath());
        tsql::defineProcedure(c.handle(), name, params, body);
        return true;
    } catch (const std::exception& e) {
        err = e.what();
        return false;
    }
}

bool defineFunction(const std::string& name, const std::string& params, const std::string& returns,
                    const std::string& body, std::string& err) {
    try {
        Connection c(databasePath());
        tsql::defineFunction(c.handle(), name, params, returns, body);
        return true;
    } catch (const std::exception& e) {
        err = e.what();
        return false;
    }
}

}  // namespace krdb
