// The embedded configuration database's schema, derived from the declared
// bindings: one table per table declaration (text columns with the server's
// case- and trailing-blank-blind collation, the identity column as the SQLite
// rowid alias, key/unique/foreign-key constraints as the declaration says),
// the procedure catalog, and the extra objects and seed rows that
// subsystems register (views, procedure bodies, functions, seed rows).
#pragma once
#include "db/DBdecl.h"
#include "db/engine/Engine.h"

#include <functional>
#include <string>

namespace krdb {

// The CREATE TABLE statement of a table declaration.
std::string tableDdl(const ObjectDecl& d);

// A schema step run, in ascending `order` (then registration order), after
// the declared tables exist: extra DDL, procedure bodies, seed rows.
struct SchemaStep {
    int order;
    const char* name;
    std::function<void(DbConnection*)> run;  // throws std::exception on failure
};
// The bands of `order`: objects that others depend on run first.
enum SchemaOrder : int {
    kSchemaTables = 10,      // tables no binding declares (referenced ones)
    kSchemaIndexes = 15,     // secondary indexes over the tables
    kSchemaViews = 20,       // views and functions over the tables
    kSchemaProcedures = 30,  // T-SQL procedure bodies
    kSchemaSeedRows = 40,    // rows every installation starts with
};
// Registers a step; returns true so it can initialise a static.
bool registerSchemaStep(int order, const char* name, std::function<void(DbConnection*)> run);
// Convenience: a step that runs one SQL script.
bool registerSchemaSql(int order, const char* name, const char* sql);
// Convenience: a step (band kSchemaProcedures) that stores the T-SQL body of
// procedure `name` with its parameter list in the procedure catalogue, where
// a procedure binding's openCursor finds it.
bool registerProcedureBody(const char* name, const char* params, const char* body);

// Creates (or completes) the configuration database at `path`: every
// declared table, the procedure catalog and every registered step. Returns
// true, or false with a message.
bool createDatabase(const std::string& path, std::string& err);

}  // namespace krdb

namespace krdb {
// Runs an SQL script on the configured database (fixtures, seed data).
bool runSql(const std::string& sql, std::string& err);
// Creates or replaces a stored procedure in the configured database.
bool defineProcedure(const std::string& name, const std::string& params, const std::string& body,
                     std::string& err);
// Creates or replaces a scalar function ("BEGIN ... RETURN ... END") in the
// configured database.
bool defineFunction(const std::string& name, const std::string& params, const std::string& returns,
                    const std::string& body, std::string& err);
}  // namespace krdb
