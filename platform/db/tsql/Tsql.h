// Stand-in for the server's SQL dialect on SQLite: the one translation step
// between the T-SQL texts the library sends (conditions, set lists, whole
// statements, batches, procedure bodies) and SQLite, plus the SQL functions
// and the collation that give SQLite the server's meaning.
//
// Every rule is general (applied to tokens and expressions outside string
// literals); no statement text is ever recognised as a whole. An unsupported
// construct raises tsql::Error naming it.
#pragma once
#include "db/engine/Engine.h"
#include "db/engine/Values.h"
#include "db/engine/FunctionContext.h"

namespace krdb {
namespace engine {
class Dialect;
}
}  // namespace krdb

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>


namespace tsql {

class CachedStatement;

// Collation of every text column: ignores case (ASCII and Latin-1 letters)
// and trailing blanks, as the server's default collation does.
constexpr const char* kTextCollation = "KRNOCASE";
// Accent- and case-insensitive collation (the server's _CI_AI ones).
constexpr const char* kAccentCollation = "KRNOACCENT";
// Case-sensitive collation (the server's _CS and binary ones): by code.
constexpr const char* kCaseCollation = "KRCASE";
// Date and time columns of tables a batch creates: compared as points in time.
constexpr const char* kDateCollation = "KRDATE";

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Adds (or replaces) a database scalar function written in C++, called from
// SQL as dbo.<name>(...) or [dbo].[name](...); names are case-blind. nArgs < 0
// accepts any number of arguments. Process-wide, in the function registry
// (db/engine/Functions.h): every connection sees it, also one opened before
// it was registered. A function
// of the same name in the database's function catalogue (defineFunction,
// CREATE FUNCTION) takes precedence, so a stand-in registered here never
// shadows a real one. A tsql::Error thrown by fn becomes a runtime error of
// the statement. The second form receives the calling statement's
// connection (tsql::FunctionContext), so the function reads tables inside the
// caller's transaction; a function of the first form answers from its
// arguments alone, and may be called where nothing may reach the database
// yet.
// serverText, where given, makes the function in a database whose engine
// cannot call fn (krdb::engine::DboFunction::serverText): calls whose
// arguments hold no column are worked out by fn before their statement;
// those over columns call what serverText made, and fail naming the
// function where there is none.
void registerScalarFunction(const std::string& name, int nArgs,
                            std::function<Value(const std::vector<Value>&)> fn,
                            const std::string& serverText = std::string());
void registerScalarFunction(const std::string& name, int nArgs,
                            std::function<Value(FunctionContext, const std::vector<Value>&)> fn,
                            const std::string& serverText = std::string());

// Translates a condition or expression fragment (what follows WHERE, an
// ORDER BY list) into the SQL of the process's engine (its dialect,
// krdb::engine::current()); the translation is kept by its text. Throws
// tsql::Error for a construct it refuses, and when the engine setting names
// no engine.
std::string translateFragment(const std::string& tsql);
// The same for the given dialect, translated anew each time (only the
// process's engine's translations are kept).
std::string translateFragment(const std::string& tsql, const krdb::engine::Dialect& dialect);
// Translates a set list ("a = 1, b = N'x'"): each item an assignment, where
// a fragment's "a = 1" is a comparison (which an engine may write otherwise).
std::string translateSetList(const std::string& tsql);

// Translates one whole statement (SELECT/INSERT/UPDATE/DELETE, with TOP n,
// table hints, N'' literals, ...) into the SQL of the process's engine,
// kept as translateFragment keeps it; the second form as its second form.
std::string translateStatement(const std::string& tsql);
std::string translateStatement(const std::string& tsql, const krdb::engine::Dialect& dialect);

// Runs a batch: one or more T-SQL statements with variables, control flow,
// temp tables, cursors, EXEC of catalogued procedures and so on. Named
// parameters (without the '@') are preset variables. The rows of the
// result set(s) the batch produces are appended to out (the first result
// set's column names). Returns 0, or a nonzero code with err set:
//   1 = the batch used a construct this runner does not support (err names it)
//   2 = an SQL error from the engine (err holds its message)
//   3 = a runtime error of the batch (e.g. a scalar subquery with several rows)
// Constraint failures are reported with the engine's extended code
// (engine::code) in engineCode when the caller passes a pointer.
// With rest, a batch whose last statement is a SELECT that cannot fail on a
// later row, followed by nothing that does anything, may leave that result
// on its statement instead of reading it: rest then holds the statement on
// the result's first row (out holds the rows before it and, as without
// rest, the first result's column names). The caller reads the rows from it
// (the statement's column calls, then step) and reads them all before anything
// else that could change them runs on the connection. rest stays empty
// when the result was read into out.
int runBatch(DbConnection* db, const std::string& batch,
             const std::vector<std::pair<std::string, Value>>& params, ResultSet& out,
             std::string& err, int* engineCode = nullptr, CachedStatement* rest = nullptr);

}  // namespace tsql

namespace tsql {

// The procedure catalog: stored procedures live inside the database, in the
// table krdb_procedure (name, params, body); ensureProcedureCatalog creates
// the function catalogue (below) too. params is the declaration list
// as the server writes it ("@clientId int, @name nvarchar(255) = N''");
// body is a batch in the dialect runBatch accepts.
constexpr const char* kProcedureTable = "krdb_procedure";
// One row (id 1): a version that triggers move on every write of the
// procedure or function catalogue; a connection keeps the definitions it
// parsed while the version stays.
constexpr const char* kCatalogVersionTable = "krdb_catalog_version";
void ensureProcedureCatalog(DbConnection* db);
// Creates or replaces a procedure. Throws tsql::Error on a malformed params list.
void defineProcedure(DbConnection* db, const std::string& name, const std::string& params,
                     const std::string& body);
bool procedureExists(DbConnection* db, const std::string& name);
// Where the engine runs procedure bodies itself (Dialect::procedureRoutine):
// makes every catalogued body's routine again, from the catalogue's rows
// (after they were copied in from another database), or drops it where the
// body stays with the layer. Nothing elsewhere.
void remakeProcedureRoutines(DbConnection* db);
// Why a body stays with the layer where the engine runs bodies itself
// (empty: it runs as the engine's routine), worked out from its texts.
std::string procedureRoutineWhy(const std::string& params, const std::string& body);
// Where each catalogued body runs, by name: where the engine runs bodies
// itself, why empty for one it runs (writes: one that changes data), the
// reason for one the layer runs; none where the engine runs none.
struct ProcedurePlace {
    std::string name, why;
    bool writes = false;
};
std::vector<ProcedurePlace> procedurePlaces(DbConnection* db);
// Runs a catalogued procedure with positional arguments (missing trailing
// arguments take their declared defaults, or NULL). Same results as runBatch;
// an unknown procedure yields 3 with "Could not find stored procedure '<name>'".
// With rest, the body's last result may be left on its statement exactly as
// runBatch leaves a batch's (same conditions, same duties of the caller).
int execProcedure(DbConnection* db, const std::string& name, const std::vector<Value>& args,
                  ResultSet& out, std::string& err, int* engineCode = nullptr,
                  CachedStatement* rest = nullptr);
// A procedure's name as a call finds it: without its schema and brackets
// (name), and that in lower case (key). A caller that calls one procedure
// again and again works it out once and calls with it.
struct ProcedureName {
    std::string name;
    std::string key;
};
ProcedureName procedureName(const std::string& rawName);
int execProcedure(DbConnection* db, const ProcedureName& proc, const std::vector<Value>& args, ResultSet& out,
                  std::string& err, int* engineCode = nullptr, CachedStatement* rest = nullptr);

// The function catalogue: scalar functions written in the dialect, stored in
// the database (table krdb_function: name, params, returns, body) as the
// server keeps CREATE FUNCTION. body is "BEGIN ... RETURN <expr> END"; it
// runs on the connection (and so in the transaction) of the statement that
// calls dbo.<name>(...), with the parameters as variables; the RETURN value
// is converted to the returns type. Throws tsql::Error on a malformed
// params list or type.
constexpr const char* kFunctionTable = "krdb_function";
// The keys sp_getapplock claimed (Dialect::claimsTable), a row per key,
// written only where writers run side by side.
constexpr const char* kClaimTable = "krdb_claim";
// The resources this thread claimed (sp_getapplock, krdb::claimForTransaction)
// where writers run side by side, whether granted or refused, since the
// last take: a write that lost a conflict takes them to claim first when
// it runs again (DBtran::setClaimsFirst), and an outermost transaction's
// start drops what an earlier one left.
void noteClaim(const std::string& resource);
std::vector<std::string> takeNotedClaims();
// The thread's next procedure call from outside any body is its open
// transaction's last statement, committed right after it where its answer
// says so (krdb::DBtran::commitWithNextCall): a body the engine runs itself
// sends the COMMIT behind the call (Dialect::procedureCall's verdict).
// verdict: the answer's column that decides with the return code; null or
// empty, the return code alone. Taken by that call, whether or not it could
// use it (only a call on db, the transaction's connection, uses it: nullopt
// for any other); dropped by the transaction's end.
void commitWithNextCall(const char* verdict, const DbConnection* db);
void dropCommitWithNextCall();
std::optional<std::string> takeCommitWithNextCall(const DbConnection* db);
void defineFunction(DbConnection* db, const std::string& name, const std::string& params,
                    const std::string& returns, const std::string& body);
bool functionExists(DbConnection* db, const std::string& name);

// Ends the connection's session as the server does when a pooled
// connection is reset: its #temp tables are dropped and @@IDENTITY is
// forgotten. (Closing the connection ends it too.)
void endSession(DbConnection* db);

// Parses a values clause as the library formats it ("12,N'O''Brien','x',-3")
// back into values: integers, decimals, 'text' and N'text' with doubled quotes,
// NULL. Throws tsql::Error on malformed input.
std::vector<Value> parseValuesClause(const std::string& clause);

}  // namespace tsql
