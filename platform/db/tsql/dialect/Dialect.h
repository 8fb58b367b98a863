// The SQL an engine speaks: every text the database layer writes that is
// not the same on every engine (DDL from a declaration, upserts, identity,
// temporary tables, parameter spelling, catalogue queries, and the choices
// the T-SQL translator makes as it writes an expression) comes from here.
// One object per engine, made once; stateless, so any thread may ask it.
//
// What stays out: what every engine the layer knows writes alike (names
// quoted with double quotes, text literals with doubled quotes, COLLATE,
// CASE, EXISTS, IN, BETWEEN, UNION, RETURNING, row_number() OVER ()). The
// translator asks once per text it writes, while it translates; a
// translation is kept, so nothing here is asked per executed row.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tsql {
struct Value;
}

namespace krdb {
namespace engine {

class Dialect {
public:
    virtual ~Dialect() = default;
    // The engine's name, as Engine::name spells it.
    virtual const char* name() const = 0;

    // --- expressions -----------------------------------------------------

    // A call of a function by the layer's name for it, with its arguments
    // already written ("a, b"; empty for none). The names are the layer's
    // helpers (tsql_cast, tsql_add, tsql_like, ...) and the plain functions
    // the translator asks for by their common name (ifnull, coalesce,
    // nullif, iif, count, sum, min, max, abs, sign, upper, lower, ltrim,
    // rtrim, char, unicode); an engine answers with its own spelling.
    virtual std::string call(const std::string& function, const std::string& args) const = 0;
    // A call of a dbo. function (name as written, without "dbo."; arguments
    // already written). By default the layer's helper tsql_call, which runs
    // the function's body in the host.
    virtual std::string dboCall(const std::string& name, const std::string& args) const {
        std::string quoted = "'";
        for (char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        return call("tsql_call", quoted + "'" + (args.empty() ? "" : ", " + args));
    }
    // Whether a statement on this engine can call a function whose body is
    // in the host (a builtin, a dbo. function registered in C++). Where it
    // cannot, the batch runner works out a dbo. call whose arguments hold no
    // column before the statement runs and binds its value; a call over
    // columns needs the function made in the database (its server text).
    virtual bool callsHostFunctions() const { return true; }
    // Two texts joined (the server's '+' between two texts), as one operand.
    virtual std::string concat(const std::string& left, const std::string& right) const = 0;
    // A number compared with a column: the value made a number, so that the
    // column's value is compared as a number and not as a text.
    virtual std::string asNumber(const std::string& value) const = 0;
    // The column's side of that comparison (and of IN or BETWEEN with a
    // number): the column as the engine compares it with a number. An engine
    // that has no comparison of a text with a number reads the column as the
    // layer's tsql_num does (a numeric text its number).
    virtual std::string numberComparedColumn(const std::string& column) const = 0;
    // Whether the engine's own '+' and '-' read a text operand beside a
    // number as a number (a column's text, whose type the translator does
    // not know). Where it does not, such an operation is the layer's
    // tsql_add or tsql_sub, which decide from the values' types.
    virtual bool arithmeticConvertsText() const = 0;
    // The right operand of '/' and '%' as written: where the engine answers
    // NULL for a zero divisor, a call that refuses one in the server's words
    // (tsql_divisor); an engine that fails the division itself takes it as it is.
    virtual std::string divisor(const std::string& value) const { return value; }
    // A date and time value plus (or, subtract, minus) a number of days,
    // the date on the left unless dateOnRight: the date's text moved by
    // that many days, as the server adds to a datetime.
    virtual std::string addDays(const std::string& left, const std::string& right, bool subtract,
                                bool dateOnRight) const = 0;
    // A bound variable of a statement (a batch's @variable, the runner's
    // own @tsql_* values, a lifted literal), by its key: lower case,
    // without the '@'. The runner binds it by the name the engine reports.
    virtual std::string variable(const std::string& key) const = 0;
    // The clause, written after the whole query, that keeps its first
    // `count` rows (the server's TOP).
    virtual std::string rowLimit(const std::string& count) const = 0;
    // The limit clause that keeps every row (before an OFFSET).
    virtual const char* noRowLimit() const = 0;
    // A subquery used as a value, its one column named tsql_v_: more than
    // one row is the server's error (tsql::kSubqueryRowsMessage).
    virtual std::string scalarSubquery(const std::string& query) const = 0;
    // text LIKE pattern [ESCAPE escape] (escape empty: none) as the server
    // matches it: trailing blanks of the text ignored, [...] classes, case
    // ignored unless caseSensitive (a binary or case-sensitive collation).
    // literal: the pattern's text when it is a string literal, else null.
    virtual std::string like(const std::string& text, const std::string& pattern, const std::string& escape,
                             bool caseSensitive, const std::string* literal) const = 0;
    // Whether the layer's LIKE helper (tsql_like) reads a class's range by
    // character codes once both sides are folded to small letters (a regular
    // expression), rather than in the collation's order (by base letter,
    // digits before letters). A match worked out by the layer itself
    // (tsql/ValueExpression) is then taken only where both readings answer
    // alike, and otherwise left to the engine.
    virtual bool likeRangesByCode() const { return false; }
    // The name the engine gives a column of a select list: alias as written
    // after the item ("x", "\"x y\""; empty when it has none), expression
    // the item as the translator wrote it. Empty when this cannot say: a
    // row the layer would make itself is then left to the engine, whose
    // names a caller reads.
    virtual std::string selectedColumnName(const std::string& expression, const std::string& alias) const = 0;
    // The word that opens a statement's named queries (WITH name AS (...)),
    // recursive ones among them.
    virtual const char* namedQueries() const = 0;

    // The collations the translator names, by what they compare.
    enum class Collation {
        Text,    // the server's default: case-insensitive
        Accent,  // accent- and case-insensitive
        Case,    // case-sensitive and binary ones: by code
        Date,    // date and time texts: as points in time
    };
    virtual const char* collation(Collation c) const = 0;
    // How the engine orders two texts under a collation as a statement
    // names it after COLLATE (collation()'s text, in any case where the
    // engine reads it so): < 0, 0, > 0 as the engine's comparison answers,
    // trailing blanks and all; null where the layer cannot tell that order
    // exactly. A comparison the layer works out itself
    // (tsql/ValueExpression) is taken only under such a collation.
    using TextOrder = int (*)(const char* a, size_t na, const char* b, size_t nb);
    virtual TextOrder collationOrder(const std::string& /*written*/) const { return nullptr; }
    // Whether the engine's text comparison counts trailing blanks, where
    // every collation of the layer ignores them. Then a text bound only to
    // be compared (a condition's text constant, a text key naming the row
    // to update) is bound without its trailing blanks; a stored text keeps
    // them.
    virtual bool trailingBlanksCount() const = 0;

    // --- tables and rows -------------------------------------------------

    // The engine's own id of a row, read through qualifier (a table's name
    // or alias as written in the statement); qualifier empty: the row of
    // the statement's one table.
    virtual std::string rowId(const std::string& qualifier) const = 0;
    // Whether a row keeps its row id while a statement changes rows (a
    // write that picks its rows first may name them by it); else they are
    // named by their key.
    virtual bool stableRowId() const = 0;
    // The rows of query with the first (by order) of each key's rows alone:
    // columns as the query names them, key among them.
    virtual std::string firstRowPerKey(const std::string& columns, const std::string& query, const std::string& key,
                                       const std::string& order) const = 0;
    // Whether an insert gives back its new identity through RETURNING (the
    // connection's last insert id is not that identity on this engine).
    virtual bool identityByReturning() const = 0;
    // Whether a query's WITH may hold a data change (WITH d AS (DELETE ...)
    // SELECT ...) that runs on the rows the query read: a delete handing on
    // the rows of several tables then needs no work table, whose columns
    // would need distinct names.
    virtual bool changesInWith() const { return false; }
    // A table of this connection alone (the layer's work tables), by its name.
    virtual std::string tempTable(const std::string& name) const = 0;
    // Statements that make a connection's work table from a query's rows,
    // and drop it when it is there.
    virtual std::string createTempTableAs(const std::string& name, const std::string& query) const = 0;
    virtual std::string dropTempTable(const std::string& name) const = 0;
    // The schema (as the layer's identity helper reads it) of the
    // connection's own tables, or of the database's.
    virtual const char* schemaName(bool connectionsOwn) const = 0;
    // The words before a table's name that remove all its rows (TRUNCATE TABLE).
    virtual const char* emptyTable() const = 0;

    // --- column types ----------------------------------------------------

    // How a column of the server's type is stored, by what it holds.
    enum class Storage { Integer, Real, Text, Blob };
    virtual const char* columnType(Storage s) const = 0;
    // A bound variable whose declared type the batch knows (a number):
    // where the engine infers a parameter's type from its first use, typed
    // here, so that '+' and the other operators take it as that kind.
    virtual std::string typedVariable(const std::string& key, Storage) const { return variable(key); }
    // Whether every column of a table needs a type (else a column without
    // one takes each value as it comes).
    virtual bool columnsNeedType() const { return false; }
    // A character column of the server's type (upper case, with its
    // length: "NVARCHAR(40)"), before its collation.
    virtual std::string characterColumnType(const std::string& serverType) const = 0;
    // A column whose identity the layer gives from its default (seed and
    // increment as declared): a whole number that is not the row's own id.
    virtual const char* layerIdentityType() const = 0;
    // What gives the values of a column declared IDENTITY (seed, increment)
    // in a batch, written after its type and constraints: the layer's own
    // default (layerNext, the call of tsql_identity_next, whose state the
    // layer keeps per table) or the engine's own identity, which the
    // connection's last insert id then gives back.
    virtual std::string identityGiven(const std::string& layerNext, const std::string& seed,
                                      const std::string& increment) const = 0;
    // Whether the layer keeps the identity state (identityGiven writes layerNext).
    virtual bool identityByLayer() const = 0;
    // Whether a table's column list, as the translator wrote it, declares an
    // IDENTITY column (identityGiven's text is in it).
    virtual bool declaresIdentity(const std::string& columns) const = 0;

    // --- DDL from a declaration -----------------------------------------

    // "CREATE TABLE" for a table made only when it is missing.
    virtual const char* createTableIfMissing() const = 0;
    // The type and key of an identity column the engine gives on insert:
    // reused, an id may be given again once its row is gone; else never.
    virtual const char* identityColumn(bool reused) const = 0;
    // The column type of a whole number (with its default 0) and of a text
    // of the declaration (before its collation).
    virtual const char* declaredIntegerColumn() const = 0;
    virtual const char* declaredTextColumn() const = 0;
    // A query of one row and column: the stored definition of the
    // database's table named by parameter 1.
    virtual const char* tableDefinitionQuery() const = 0;
    // Whether a stored definition (as tableDefinitionQuery reads it) gives
    // identities that are never given again.
    virtual bool identityNeverReused(const std::string& storedDefinition) const = 0;
    // The database's own schema, for a table named where a connection's own
    // table of the same name could hide it.
    virtual std::string mainTable(const std::string& name) const = 0;
    // A declared name (table, column, index) as the schema spells it, quoted.
    virtual std::string declaredName(const std::string& name) const = 0;
    // A column a batch declares (CREATE TABLE, a table variable, SELECT ...
    // INTO), or a name a T-SQL text quotes ([x], "x"), quoted. Names are case-blind in T-SQL: where the engine folds
    // an unquoted name to lower case, the column is declared folded, so that
    // a reference in any case finds it; else as written.
    virtual std::string batchColumnName(const std::string& name) const = 0;
    // Whether a table declares its references as foreign-key constraints
    // (false: the columns hold 0 for none and nothing checks them).
    virtual bool foreignKeyConstraints() const = 0;
    // A schema script written in the embedded engine's SQL (the texts
    // subsystems register, a declaration's extra column DDL) as this engine
    // runs it: rewritten by general rules, never by matching a whole text.
    // Throws std::runtime_error naming a construct it has no rule for.
    virtual std::string schemaScript(const std::string& script) const = 0;
    // Statements that make what every schema of this engine needs before its
    // tables (collations, functions a computed column calls); each safe to
    // run again. None where the engine brings them on every connection.
    virtual std::vector<std::string> schemaPrelude() const = 0;

    // --- statements the layer writes itself ------------------------------

    // Parameter i (from 1) of a statement.
    virtual std::string parameter(int i) const = 0;
    // Parameters first .. first + n - 1 as a list ("?1, ?2").
    std::string parameters(int n, int first = 1) const {
        std::string list;
        for (int i = first; i < first + n; ++i) list += (i > first ? ", " : "") + parameter(i);
        return list;
    }
    // Many rows added to table by one statement, each column's values as one
    // array parameter (parameter k + 1 the values of columns[k]; the rows a
    // caller stages together, see DBtable::insertStaged), where the engine
    // speaks to a server and a statement a row, or a copy's two exchanges,
    // would cost more than the rows: the statement's text (table and
    // columns as the schema spells them, integer[k] where the schema
    // declares columns[k] an integer), the identities given in the rows'
    // order. Empty where the engine has none.
    virtual std::string insertRowsAsArrays(const std::string& table, const std::vector<std::string>& columns,
                                           const std::vector<bool>& integer) const {
        (void)table, (void)columns, (void)integer;
        return {};
    }
    // The parameter of one column for rows values (count rows of width
    // values, row after row, each as a statement binds it; a text up to its
    // first NUL): the values of the rows' column-th place, appended to out.
    virtual void appendColumnArray(const tsql::Value* values, size_t count, size_t width, size_t column,
                                   std::string& out) const {
        (void)values, (void)count, (void)width, (void)column, (void)out;
    }
    // A row added, or replacing the row with the same key: columns and
    // values as written ("a, b", "?1, ?2"); the key is the first column.
    virtual std::string upsert(const std::string& table, const std::string& columns,
                               const std::string& values) const = 0;

    // --- Texts of the layer's own statements (not translated T-SQL) ---
    // A statement that, stepped, opens a read snapshot of the database and
    // changes nothing (the procedure catalogue pins its reads with it).
    // Empty where a statement run outside a transaction holds no snapshot
    // after it whatever runs before it (each reads in one of its own): an
    // opener would then cost an exchange with the server and pin nothing.
    virtual std::string readSnapshotOpener() const = 0;
    // The statement that begins a transaction that may write; forWrite:
    // holding the right to write from its start. Whatever two such
    // transactions do side by side, the outcome is one that running them
    // one after the other gives (else one of them fails busy).
    virtual const char* beginText(bool forWrite) const = 0;
    // The statement that begins a transaction of work that means only to
    // read. Where a transaction that may write pays for its isolation
    // (predicate locks that can refuse even a read), this one reads one
    // snapshot and never fails for a writer's sake; it is read only, so
    // that no write is decided on what it read: a write there fails
    // (engine::code::kBusyReadOnlyBegun) and the work runs again as a
    // writer. Where every transaction is isolated as a writer's anyway,
    // the begin of a transaction that takes its write lock at its first write.
    // The refusal is the engine's, told after this BEGIN ran
    // (DriverConnection::refuseWritesAfterReads); without it the same
    // snapshot, and a write in it goes ahead under it (work that cannot run
    // again, which must say when it writes).
    virtual const char* beginReadOnlyText() const = 0;
    // Makes the connection refuse (on) or allow (off) every write.
    virtual const char* readOnlyText(bool on) const = 0;

    // --- locks held until the transaction ends --------------------------
    // A statement that makes every other writer of a table (its name as
    // declaredName spells it) wait until this transaction ends, and reads
    // nothing: run before a read that a write depends on (the largest id
    // plus one), it makes two such transactions run one after the other,
    // and one that waited reads what the other wrote. Empty where a
    // transaction that writes already excludes every other writer.
    virtual std::string writersOneAtATime(const std::string& quotedTable) const = 0;
    // A query of one row and one column: 1 when the transaction has taken
    // (or already holds) the lock numbered key, held until it ends; 0 when
    // another transaction holds it. Empty where the engine has no such
    // locks: a named lock is then the host machine's (a lock file).
    virtual std::string tryNamedLock(int64_t key) const = 0;
    // One writer at a time ([Database] dOneWriter): a query of one row,
    // run on a connection outside any transaction just before it begins a
    // transaction that will write. It waits in the server's queue for the
    // writers' one lock, under the connection's busy timeout (failing busy
    // when that runs out), and answers its row once the lock is held (past
    // the transaction's end, until releaseWriterLock). Taken before BEGIN,
    // so the transaction reads everything the writer before it committed.
    // Empty where a transaction that writes already excludes every other
    // writer from its start.
    virtual std::string writerLock() const = 0;
    // Gives the writers' lock back, on the connection outside any transaction.
    virtual std::string releaseWriterLock() const = 0;
    // The writers' queue: a statement run first in a transaction that will
    // write, after its BEGIN and before anything that reads (it takes no
    // snapshot, so what the transaction reads comes after the wait), on a
    // lock of the claims' table held until the transaction ends. alone
    // false: writers hold it side by side, and wait only while one holds
    // it alone or waits to; alone true: it waits until no other writer of
    // the queue runs and keeps every other out until it ends, queued in
    // the server's order (one writer at a time, and a write that lost a
    // conflict and runs again, so that it cannot lose to the same crowd
    // once more). Under the connection's busy timeout. Empty where a
    // transaction that writes already excludes every other writer.
    virtual std::string writersQueue(bool alone) const = 0;
    // The lock of writersQueue(true) for a write that runs alone for a
    // while only: every lock its transaction then waits for, that one
    // first, is waited for at most waitMs (busy after), not the busy
    // timeout. Empty where writersQueue is.
    virtual std::string writersQueueAloneBriefly(int waitMs) const = 0;
    // A claim of a resource (sp_getapplock's) for the transaction: a
    // statement with one parameter, the resource's text, that writes a
    // row of the claims' table (claimsTable) so that of two transactions
    // claiming one key the later waits for the earlier to end, and is
    // refused (busy) when the earlier committed after the later's snapshot
    // was taken: what it read to decide may be stale. Empty where a
    // transaction that writes already excludes every other writer.
    virtual std::string claimKey() const = 0;
    // The claims' table (safe to run again): one row per resource ever
    // claimed, keyed by a 64-bit digest of its text (two texts that meet on
    // one digest only make their writers wait for each other).
    virtual std::string claimsTable() const = 0;


    // DDL.
    // What begins the creation of a table of the connection alone ("CREATE TEMP TABLE ").
    virtual const char* createTempTable() const = 0;
    // The declaration of a text key column compared without case.
    virtual const char* caseBlindTextKey() const = 0;
    // Statements (each safe to run again) that make every INSERT, UPDATE or
    // DELETE of table add 1 to the version of one of counter's rows (table
    // (id PRIMARY KEY, version)), at least once per transaction that writes
    // it: an engine may count a transaction's writes once (PostgreSQL does).
    // Which row is the engine's choice: where
    // writers run at once, each connection counts in a row of its own, so
    // that counting never makes two writers wait for or refuse each other.
    virtual std::vector<std::string> countWrites(const std::string& table, const std::string& counter) const = 0;
    // The count itself: the sum of counter's rows, which only grows with
    // each committed write.
    static std::string countQuery(const std::string& counter) {
        return "SELECT CAST(COALESCE(SUM(version), 0) AS BIGINT) FROM " + counter;
    }
    // Statements (each safe to run again) that make every write of table
    // send a notification on channel (a name of letters, digits and '_')
    // when its transaction commits; none where the engine has no
    // notifications (Connection::listen).
    virtual std::vector<std::string> notifyOnWrite(const std::string& table, const std::string& channel) const = 0;
    // The statement that sends a notification on channel when the
    // transaction it runs in commits; empty where the engine has none.
    virtual std::string notifyText(const std::string& channel) const = 0;
    // What makes every INSERT and UPDATE of table convert each of its
    // columns named in casts to its type as CAST does (tsql_cast(column,
    // 'type')), on the written row alone: statements to run in order.
    using ColumnCasts = std::vector<std::pair<std::string, std::string>>;
    virtual std::vector<std::string> castOnWrite(bool temp, const std::string& table,
                                                 const ColumnCasts& casts) const = 0;

    // Catalogue queries (parameters ?1, ?2).
    // One row when the connection has a temporary table named ?1 (case-blind).
    virtual const char* tempTableExistsQuery() const = 0;
    // The columns of table ?1 in schema ?2 ("main" or "temp"): position,
    // name, declared type, not-null flag, default text, key position, and 1
    // for a column the engine gives as an identity (0 where the query
    // cannot tell: Connection::isNativeIdentity then says).
    virtual const char* tableColumnsQuery() const = 0;
    // A number that moves whenever the schema (temp: the temporary schema) changes.
    virtual const char* schemaVersionQuery(bool temp) const = 0;
    // Forgets the engine's own identity counter of table ?1 in schema
    // ("main" or "temp"): the next value is the column's first again (no
    // row: none kept).
    virtual std::string identityCounterReset(const std::string& schema) const = 0;
    // The object number of a table or view named ?1 (temp: of the connection's own), case-blind.
    virtual const char* objectNumberQuery(bool temp) const = 0;
    // The database's own tables, views and indexes (none of the engine's
    // own): kind ('table', 'view' or 'index'), name, stored definition (a
    // view's as createView takes it back; may be empty for a table).
    virtual const char* schemaObjectsQuery() const = 0;
    // Every column of the database's own tables, by table then position:
    // table, column, what fills it ('identity': the database gives it where
    // an insert does not; 'computed': computed from the row, never written;
    // '' neither), how its values are stored ('integer', 'real', 'text' or
    // 'blob'), its position in the table's primary key (0: none).
    virtual const char* everyColumnQuery() const = 0;
    // A statement that makes the identity column of table give values after
    // the largest the column holds (rows copied in with their ids); names as
    // everyColumnQuery reads them. Empty where the engine does so by itself.
    virtual std::string identityAfterRows(const std::string& table, const std::string& column) const = 0;
    // Every object of the configuration database that belongs to a role
    // other than the session's: the schemas the session's search path names
    // (the tables' schema, tsql, dbo) and what they hold (tables, views,
    // indexes, sequences, functions, types, collations, operators), and a
    // trigger of their tables that runs another role's function. A row
    // each, its one column naming the object, its owner and the session's
    // role. Built on, such an object would run its owner's code as the
    // library's role. Empty where the engine has no roles (an embedded
    // database is its file, guarded by the file's owner and mode).
    virtual const char* objectsOfOtherRolesQuery() const = 0;
    // The checks of a database's integrity the engine offers, each a name
    // and a query that reads nothing where the check passes (a row per
    // fault found, its first column saying what).
    virtual std::vector<std::pair<std::string, std::string>> integrityChecks() const = 0;
    // A view dropped when it is there (with the views that read it, where
    // the engine would refuse otherwise), and made again from its stored
    // definition as schemaObjectsQuery reads it.
    virtual std::string dropView(const std::string& quotedName) const = 0;
    virtual std::string createView(const std::string& quotedName, const std::string& storedDefinition) const = 0;

    // --- functions written in T-SQL --------------------------------------

    // One statement of a scalar function's body as the layer compiled it.
    // sql is a translated "SELECT <value>" whose variables variable() wrote:
    // Declare var (of type, with sql its first value, or empty), Assign
    // var = sql, If sql (1 or 0) then [else otherwise], Return sql,
    // AssignRows: sql a query whose columns are set to vars row by row (the
    // last row's values stay; no row changes none).
    // A procedure's body (procedureRoutine) also has Change: sql an
    // INSERT, UPDATE or DELETE, after which the layer's :tsql_rowcount is
    // the rows it changed and, where identityTable is set (an INSERT whose
    // identity the body reads), :tsql_scope_identity the identity the
    // engine gave its last row (kept as it was when no row went in); and
    // Rows: sql a query whose rows are a result of the call, after which
    // :tsql_rowcount is their number; and Fail: the body raises an error
    // there (THROW), which ends the call with what it did undone, so that
    // the caller runs the body itself for the error's number and text.
    struct RoutineStep {
        enum Kind { Declare, Assign, If, Return, AssignRows, Change, Rows, Fail } kind = Return;
        std::string var;  // a variable's key, as variable() takes it
        std::vector<std::string> vars;  // AssignRows: one key per column
        Storage type = Storage::Text;
        std::string sql;
        std::vector<RoutineStep> then, otherwise;
        std::string identityTable;  // Change: the INSERT's table, as sql names it
        // Assign in a procedure: leaves @@ROWCOUNT as it was (the variable
        // given its type after another step assigned it), where an
        // assignment of the body's own sets it to 1.
        bool keepsRowcount = false;
        // Assign, Declare: the value is cut to a whole number (toward zero,
        // as the server converts one) before the variable takes it.
        bool whole = false;
    };
    // The statements that make, or make again, dbo.<name> (lower case) in
    // the database from such a body, where the engine cannot call the host
    // to run it (callsHostFunctions); empty where it can.
    virtual std::vector<std::string> scalarFunction(const std::string& name,
                                                    const std::vector<std::pair<std::string, Storage>>& params,
                                                    Storage returns, const std::vector<RoutineStep>& body) const {
        (void)name, (void)params, (void)returns, (void)body;
        return {};
    }

    // --- procedure bodies run by the engine -------------------------------

    // Whether the engine can run a procedure's body itself, in one
    // exchange (procedureRoutine); where it cannot, the layer runs it.
    virtual bool runsProcedureRoutines() const { return false; }
    // The name of the routine a procedure's body becomes (name lower case):
    // writes tells the engine a call of it changes data.
    virtual std::string procedureRoutineName(const std::string& name, bool writes) const {
        (void)name, (void)writes;
        return {};
    }
    // The statements that make, or make again, the routine routineName
    // from a procedure's body: params (key, storage) in order; outputs,
    // the keys of the OUTPUT parameters; body, its steps (RoutineStep; a
    // RETURN's value is the return code). The routine refuses a call whose
    // first argument is not digest, and one made while the catalogue row
    // (procedureTable: name, params, body) no longer holds the texts it was
    // made from (the engine's "definition changed"). It answers
    // (set, row) pairs: each result row, as a JSON object of its columns,
    // numbered by its result from 0 (a result without rows: one row
    // numbered -2 - its number, its columns' names over NULLs); then one
    // row of set -1, a JSON array [return code, @@ROWCOUNT, outputs... in
    // order, whether the transaction has written (the call included)].
    struct RoutineSource {
        std::string procedureTable, name, params, body, digest;
    };
    virtual std::vector<std::string> procedureRoutine(const std::string& routineName, const RoutineSource& source,
                                                      const std::vector<std::pair<std::string, Storage>>& params,
                                                      const std::vector<std::string>& outputs,
                                                      const std::vector<RoutineStep>& body) const {
        (void)routineName, (void)source, (void)params, (void)outputs, (void)body;
        return {};
    }
    // The statement that calls routineName: parameter 1 the digest, 2 the
    // resources to claim (sp_getapplock's, a JSON array of texts, each
    // claimed as claimKey claims it, all before the body's first change),
    // 3 the verdict: null, or the name of the answer's column that decides
    // with the return code (empty: the return code alone) whether the
    // transaction commits with the call (the caller sends its COMMIT right
    // behind, Statement::stepThenCommit): where the return code or that
    // column's last value is not 0, the routine refuses
    // (code::kRefusedToCommit, undoing what it did); then each of params
    // in order (their storages).
    virtual std::string procedureCall(const std::string& routineName, const std::vector<Storage>& params) const {
        (void)routineName, (void)params;
        return {};
    }
    // The statements that drop every routine a procedure's body became
    // (name lower case), safe where there is none.
    virtual std::vector<std::string> dropProcedureRoutines(const std::string& name) const {
        (void)name;
        return {};
    }
};

// The SQLite engine's dialect (tsql/dialect/sqlite/SqliteDialect.cpp).
const Dialect& sqliteDialect();

}  // namespace engine
}  // namespace krdb
