// The embedded configuration database's schema, derived from the declared
// bindings: one table per table declaration (text columns with the server's
// case- and trailing-blank-blind collation, the identity column as the SQLite
// rowid alias, key/unique/foreign-key constraints as the declaration says),
// the procedure catalog, and the extra objects and seed rows that
// subsystems register (views, procedure bodies, functions, seed rows).
#pragma once
#include "db/layer/DBdecl.h"
#include "db/engine/Engine.h"

#include <functional>
#include <string>
#include <vector>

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

// The version of the schema this build writes. Raise it by one with every
// change to a table declaration or a schema step (a table, column, index,
// view, function, procedure body or seed row added or changed): a library
// refuses a database of a later version, and manage_config_db brings one of
// an earlier version (or of none) up to this one.
constexpr long long kSchemaVersion = 10;
// The first version whose databases have the claims' table (tsql::kClaimTable).
constexpr long long kClaimsTableSince = 3;
// The layer's own table that records it: one row, the version and when it
// was written (UTC, "YYYY-MM-DD HH:MM:SS").
constexpr const char* kSchemaVersionTable = "krdb_schema";

// The version recorded in the database, or -1 when none is (a database made
// before versions were recorded, or an empty one).
long long recordedSchemaVersion(DbConnection* db);
// Throws std::runtime_error naming the database, its version and this
// build's when the recorded version is later than kSchemaVersion: this
// build would write into a schema it does not know. Else the version.
long long refuseLaterSchema(DbConnection* db, const std::string& path);

// What createDatabase did to a database that had tables before: each list
// names the objects as the database does (a column as "table.column");
// views, functions and procedures are listed only where the build's text
// differs from the one they replaced (or there was none).
struct SchemaChanges {
    bool existed = false;         // the database had tables before
    long long fromVersion = -1;   // as recorded before (-1: none)
    std::vector<std::string> tablesAdded, columnsAdded, indexesAdded;
    std::vector<std::string> viewsReplaced, functionsReplaced, proceduresReplaced;
    bool none() const {
        return tablesAdded.empty() && columnsAdded.empty() && indexesAdded.empty() && viewsReplaced.empty() &&
               functionsReplaced.empty() && proceduresReplaced.empty();
    }
};

// Creates the configuration database at `path`, or brings an existing one
// up to this build in place, all in one transaction: the declared tables
// (with the declared columns a table lacks added, at their declared
// defaults), the procedure catalog and every registered step; views are made
// again from the build's steps (a view no step makes is kept as it was);
// seed rows are added only where missing; every row is kept. Records
// kSchemaVersion when the version differs or anything changed. Returns true,
// or false with a message naming what failed, the database then left as it
// was. A database of a later version is refused.
bool createDatabase(const std::string& path, std::string& err, SchemaChanges* changes = nullptr);

// What createDatabase does, on db inside a transaction the caller opened
// and commits or rolls back (the move to a server builds the schema and
// copies the rows in one). Names compare without case. Throws
// std::runtime_error naming what failed; before anything is made, where
// the database holds an object of another role (refuseObjectsOfOtherRoles).
void buildSchema(DbConnection* db, SchemaChanges& done);
// Throws std::runtime_error, naming each object (the first few) and its
// owner, where the configuration database on db holds an object of another
// role than the session's (Dialect::objectsOfOtherRolesQuery): a schema the
// library uses, or a table, function or other object in one. Building on it
// (a table kept, a function put into another's schema) would let that role
// run its code as the library's role. `what` names the database. Nothing
// on an engine without roles.
void refuseObjectsOfOtherRoles(DbConnection* db, const std::string& what);
// Orders names without regard to case: an engine may fold them (PostgreSQL
// keeps the schema's names in lower case), and the declarations spell them
// mixed.
struct CaseBlindName {
    bool operator()(const std::string& a, const std::string& b) const;
};
// Opens target (refusing a database of a later version), runs work on it
// inside one transaction and commits; when work throws, rolls back and
// gives the exception's text in err.
// commit false: rolled back even when work succeeds (a dry run).
bool inOneTransaction(const std::string& target, std::string& err, const std::function<void(DbConnection*)>& work,
                      bool commit = true);
// Runs every registered step, in order, on db (the schema's tables there).
// Throws std::runtime_error naming the step that failed.
void runSchemaSteps(DbConnection* db);

}  // namespace krdb

namespace krdb {
// Runs an SQL script on the configured database (fixtures, seed data),
// written in the embedded engine's SQL: another engine's dialect rewrites it
// as it rewrites the schema scripts (Dialect::schemaScript); a construct it
// has no rule for fails the run, naming it.
bool runSql(const std::string& sql, std::string& err);
// The same on db, inside a transaction the caller opened and commits or
// rolls back (manage_config_db runs the schema and every file in one).
// Throws std::runtime_error with the engine's message.
void runScript(DbConnection* db, const std::string& sql);
// Creates or replaces a stored procedure in the configured database.
bool defineProcedure(const std::string& name, const std::string& params, const std::string& body,
                     std::string& err);
// Creates or replaces a scalar function ("BEGIN ... RETURN ... END") in the
// configured database.
bool defineFunction(const std::string& name, const std::string& params, const std::string& returns,
                    const std::string& body, std::string& err);
}  // namespace krdb
