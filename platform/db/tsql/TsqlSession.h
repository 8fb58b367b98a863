// What the server keeps per connection (its "session") and this layer keeps
// per SQLite connection: the last identity value, the #temp tables created
// at the top level of a batch, what is known of tables' columns and
// identity, and the tables kept for reuse (table variables' tables, #temp
// tables of ended sessions). Internal.
#pragma once
#include "db/tsql/Tsql.h"

#include "db/engine/Engine.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tsql {
class CachedStatement;
namespace detail {

// Columns of a table and its identity column.
struct TableInfo {
    std::vector<std::string> columns;  // quoted, in order
    std::vector<std::string> types;    // SQLite's declared types, upper case
    int identity = -1;                 // index in columns, or -1
    bool nativeIdentity = false;       // a rowid alias with AUTOINCREMENT
    bool committed = false;            // read while the schema was the committed one of its versions
    bool temp = false;                 // a table of the connection's temporary schema
    int key = -1;                      // index in columns of the one column of the primary key, or -1
};

// The table of a table variable, kept on the connection after its scope
// ended so that the next DECLARE of the same variable with the same columns
// takes it instead of creating one: creating or dropping a table changes the
// schema, which makes SQLite prepare every statement of the connection again.
struct PooledTable {
    std::string name;     // SQLite name, unquoted ("@key_<n>")
    std::string key;      // the variable's name, lower case
    std::string columns;  // its column definitions as declared
    bool busy = false;    // taken by a running scope
    // Where the engine counts the connection's rollbacks: the count when the
    // table was emptied on being given back (-1: not known emptied). While
    // the count stays, nothing undid that emptying or the table's creation.
    int64_t emptiedAt = -1;
};

struct Session : krdb::engine::DriverConnection::LayerState {
    bool hasIdentity = false;
    int64_t lastIdentity = 0;     // @@IDENTITY
    uint64_t identityCount = 0;   // identity values generated so far
    // Quoted names of the session's #temp tables -> the CREATE TABLE text
    // that made each (empty when made otherwise, e.g. by SELECT ... INTO).
    std::map<std::string, std::string> temps;
    // Those of them known to be there now, where the engine counts its
    // rollbacks: the count when each was made or shown again. While it
    // stays and no DROP ran since, the session's end hides the table with
    // the connection's next exchange (its statement cannot fail then)
    // rather than in one of its own.
    std::map<std::string, int64_t> standing;
    // Table variables' tables kept for reuse, most recently given back first.
    static constexpr size_t kPooledTables = 32;
    std::list<PooledTable> tablePool;
    // #temp tables of ended sessions kept, emptied, instead of dropped
    // (lower-case bare names -> the CREATE TABLE text that made each). The
    // database's temp.tsql_hidden says which are hidden now (a rolled-back
    // CREATE hides one again). Where the engine counts its rollbacks, this
    // is what temp.tsql_hidden holds (names and texts) while hiddenExact,
    // kept over sessions: only this layer writes that table, and the
    // connection's temporary schema is its own. A change of it made in a
    // transaction (hiddenPending) stands while the count stays
    // (hiddenUndo); once it moved, the table is read again. Elsewhere a
    // table named here may be hidden, one not named here never is, and the
    // texts are read from the table.
    static constexpr size_t kHiddenTemps = 16;
    // The session makes temp.tsql_hidden (empty: a connection's temporary
    // schema starts empty), so what it knows of it starts exact.
    std::map<std::string, std::string> hidden;
    bool hiddenExact = true;
    bool hiddenPending = false;
    int64_t hiddenUndo = 0;
    bool hiddenTable = false;  // temp.tsql_hidden exists (made once, outside any transaction)
    // What is known of tables' columns, for the schema versions below.
    // SQLite takes a version back when it rolls a schema change back, so a
    // version read inside a transaction may name another schema later; an
    // entry read while the versions were the committed ones (those last read
    // at a session's end, outside any transaction) is kept over sessions;
    // the others are read again at each look-up and end with the session.
    // Where the connection counts its own schema changes (a count a rollback
    // moves on too, never back), a temporary table's entry stands while the
    // count stays; a change of main's version drops main's entries alone.
    // There every entry stands while the count and main's version stay (the
    // count moves with a rollback of the connection's own change too), and
    // main's version, which moves with other connections' changes (an
    // upgrade's or an operator's), is asked of the engine once per batch:
    // at the first look-up while runners run on the connection, and again
    // after the connection's own change. Another connection's change made
    // while a batch runs is seen from the next batch on.
    std::map<std::string, TableInfo> tables;
    int64_t schemaMain = -1, schemaTemp = -1;
    int runners = 0;        // runners alive on the connection (a batch and what it calls)
    bool mainRead = false;  // main's version read in the running batch
    uint64_t mainReads = 0;  // times a look-up asked the engine for main's version
    int64_t committedMain = -1, committedTemp = -1;
    // Function catalogue cache: lower-case name -> (params, returns, body);
    // an empty returns means "not in the catalogue". Every entry was read
    // from committed data at the catalogue's version functionsVersion
    // (kNoCatalogVersion: the database keeps no such count) and serves while
    // the version a call finds is that one (catalogueFunctionsServe in
    // TsqlCatalog.cpp); once it moved, every entry goes. A call inside a
    // write transaction that finds another version reads the catalogue for
    // itself alone: what the transaction sees may be its own change, which
    // may yet be rolled back.
    struct Fn {
        std::string params, returns, body;
        std::string name;  // as it was created: the errors of a call name it so
    };
    static constexpr int64_t kNoCatalogVersion = -1;
    std::map<std::string, Fn> functions;
    bool functionsKept = false;  // functionsVersion says what the entries were read at
    int64_t functionsVersion = 0;
    // The catalogue's version as a read of it last found it (any read: a
    // procedure's check sent along with its body's first statement, or a
    // function call's own), and what tells when it stands without a
    // statement (knownCatalogVersion in TsqlCatalog.cpp): no row of the
    // connection changed (an own change of the catalogue changes one) and
    // no rollback since; then, where the engine keeps a data version, that
    // version unchanged (it moves with every commit of any connection);
    // elsewhere (a server) the same run of the outermost runner, with no
    // COMMIT TRAN since (runEpoch).
    struct CatalogKnown {
        bool known = false;
        int64_t version = 0;
        int64_t changes = 0;
        int64_t rollbacks = 0;
        bool byData = false;  // data holds the engine's data version
        unsigned data = 0;
        bool inTransaction = false;
        // Read outside a write transaction of this connection: the
        // committed count, which alone a procedure's kept plan goes by.
        bool committed = false;
        uint64_t epoch = 0;
    };
    CatalogKnown catalogKnown;
    // Moves when an outermost runner starts and when a COMMIT TRAN ends the
    // connection's transaction.
    uint64_t runEpoch = 0;
    // @@FETCH_STATUS: the last fetch of any cursor on the connection, also
    // one in a called procedure.
    int fetchStatus = -1;
    // The transaction BEGIN TRAN opened, as the server keeps it for the
    // session from one batch to the next: trancount its nesting (@@TRANCOUNT
    // without a transaction the library opened around it), held by the
    // savepoint tsql_tran (opened: that savepoint opened the connection's
    // transaction); its name; the savepoints SAVE TRAN took, oldest first
    // (the i-th held by tsql_save<i>); doomed: an error inside TRY made it
    // uncommittable (XACT_STATE() -1), so only a whole rollback ends it.
    int trancount = 0;
    bool opened = false;
    // SET XACT_ABORT ON: every error ends the batch and rolls the
    // transaction back (inside TRY it makes it uncommittable).
    bool xactAbort = false;
    std::string tranName;
    std::vector<std::string> saves;
    bool doomed = false;
    // Statements of several steps running, whose savepoint opened the
    // connection's transaction (Runner::atomically): no transaction of
    // anyone's, so it counts nothing in @@TRANCOUNT.
    int statementOpens = 0;
    // A procedure called on no transaction runs as one unit in a
    // transaction the layer opened for the call (its writes decided
    // together): no one's, so it counts nothing in @@TRANCOUNT either.
    bool unit = false;
    // Key violations met in the unit: on its first run, each may be a key
    // another writer added since its snapshot (the unit then runs again,
    // and finds that key); on a later run, one is the body's own.
    int unitKeyViolations = 0;
    // TRY blocks being run on the connection (in the batch and the
    // procedures it calls): an error inside one goes to its CATCH block.
    int tries = 0;
};

// The session of a connection; created on first use, ended when the
// connection closes.
Session& session(DbConnection* db);

// The session of a connection when it has one already (none is created).
Session* sessionIfAny(DbConnection* db);

// Records an identity value generated on the connection.
void noteIdentity(DbConnection* db, int64_t v);

// Columns and identity of a table (an SQLite name as it appears in SQL:
// quoted or bare). Throws Error when there is no such table.
const TableInfo& tableInfo(DbConnection* db, const std::string& table);

// Where the connection counts its own schema changes, whether the running
// batch has yet to read main's schema version (its first table look-up
// would ask the engine for it). A statement that reads it along with other
// work hands it to noteMainVersion, which the batch's look-ups then go by
// as by a version they read themselves.
bool wantsMainVersion(DbConnection* db);
void noteMainVersion(DbConnection* db, int64_t main);
// The read of main's schema version: the query a look-up asks it by, and
// the one a statement sends along (on its own, or as a subquery beside
// another read), so that what noteMainVersion is handed is what the
// look-up would have read.
const char* mainVersionQuery(DbConnection* db);

// Name of the schema ("temp" or "main") a table (quoted or bare) lives in.
std::string schemaOf(DbConnection* db, const std::string& table);

// Runs a scalar function defined in the database's function catalogue;
// false when the catalogue has no function of that name.
bool callCatalogFunction(DbConnection* db, const std::string& name, const std::vector<Value>& args, Value& out);

// Calls a dbo.<name> scalar function as the SQL function that statements
// call it through does: the catalogue's first, then one registered in C++.
// Throws Error with the message the calling statement fails with.
Value callScalarFunction(DbConnection* db, const std::string& name, const std::vector<Value>& args);

// The key a function's name is known by in the catalogue's cache and the
// registry: lower case, without schema or brackets.
std::string functionKey(const std::string& name);
// Whether the connection's session already knows, without reading the
// catalogue, that no function of the catalogue has the name of that key.
bool catalogFunctionKnownAbsent(DbConnection* db, const std::string& key);
// Where a call of a dbo. function on db would read the catalogue's version
// in an exchange of its own (an engine without a data version, the version
// not known in this run), prepares that read in st, to go along with a
// statement about to run (Statement::stepThenRead), with main's schema
// version in the same statement when mainToo; false, st untouched,
// otherwise. catalogueVersionSentAlong takes its answer once the statement
// ran, so that the call then knows the version without an exchange.
bool catalogueVersionToSendAlong(DbConnection* db, bool mainToo, CachedStatement& st);
void catalogueVersionSentAlong(DbConnection* db, CachedStatement& st);
// Whether calling the dbo. function of that key on db reaches nothing on the
// connection: the catalogue is known to have no function of that name, and
// the one registered in C++ answers from its arguments alone (registered
// without the connection). False whenever that is not known.
bool callComputesOnly(DbConnection* db, const std::string& key);

// Next identity value of a table whose identity is generated by this layer
// (state in <schema>.tsql_identity; seed first, then last + increment).
int64_t nextIdentity(DbConnection* db, const std::string& schema, const std::string& table, int64_t seed,
                     int64_t increment);

// Sets the last generated identity value of a table.
void setIdentityState(DbConnection* db, const std::string& schema, const std::string& table, int64_t last);

// Whether the session-level #temp table bare ("#name") is one an ended
// session left hidden: to every statement it does not exist.
bool hiddenTemp(DbConnection* db, const std::string& bare);

// Whether a table an ended session left may be hidden now (false: none is).
bool anyHiddenTemp(DbConnection* db);

// CREATE TABLE #t (createText) at the top level of a batch while #t is
// hidden: with the same definition the kept table is shown again, emptied,
// and true returned (the CREATE is not run); otherwise the kept table is
// dropped and false returned. False when #t is not hidden.
bool reuseHiddenTemp(DbConnection* db, const std::string& quoted, const std::string& createText);

// The session-level #temp table quoted (as Session::temps names it) is
// there now: made, or shown again. tempsMayBeGone: a DROP ran, any of
// them may be gone.
void tempStanding(DbConnection* db, const std::string& quoted);
void tempsMayBeGone(DbConnection* db);

// Removes the generated-identity state of a table (TRUNCATE, CREATE, DROP).
// With ensureState the state table is created first, so that no insert has
// to change the schema while it runs.
void resetIdentity(DbConnection* db, const std::string& table, bool ensureState = false);

}  // namespace detail
}  // namespace tsql
