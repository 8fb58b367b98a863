// The statement on the server (see PgEngine.h for how it answers the
// seam): prepared under a name, bound, run through the connection's
// ServerLink, its rows read from the whole result. Internal: nothing
// outside this folder includes it.
#pragma once
#include "db/engine/Engine.h"
#include "db/engine/Values.h"
#include "db/engine/postgres/PgLink.h"
#include "db/engine/postgres/PgStatementText.h"
#include "db/engine/postgres/PgValues.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace krdb {
namespace engine {
namespace postgres {

class PgStatement final : public Statement {
public:
    // described: the server's description of the statement prepared as
    // name, or null when it is prepared at its first run (see retype).
    // declared: the types it was prepared with (0: the server's choice);
    // flexible: the parameters declared as the value bound to them.
    PgStatement(std::shared_ptr<ServerLink> s, std::string name, std::string sql, PGresult* described,
                const std::vector<std::string>& named, std::vector<Oid> declared, std::vector<char> flexible);
    ~PgStatement() override;

    int step() override { return stepAlong(nullptr, 0); }
    // A statement and others of the same connection that only read go in
    // one pipeline: outside a transaction they run in one implicit
    // transaction, each after the one before; inside one all go in the one
    // savepoint wrap, or, as the transaction's first reads, with its pending
    // BEGIN and no wrap (see runWith). A failure of one of them undoes
    // nothing this one wrote. One that writes is kept apart from the reads
    // (see runWith), so a read's failure cannot undo the write. Each one's
    // result is kept for its first step (see stepAlong), or taken by the
    // connection when it is its identity read. One that cannot go along
    // (another connection's, one that writes or is prepared at its first
    // run) runs at its own step.
    using Statement::stepThenRead;
    int stepThenRead(Statement* const* after, size_t n) override;
    // The write goes first in the same pipeline, in a savepoint wrap of its
    // own, then this one and the reads as stepThenRead sends them: [savepoint]
    // write [release, savepoint] this ... [release]. A failure of the write
    // stops the pipeline there (the server runs nothing after it up to the
    // sync), is undone to its savepoint and answered as the write's own run
    // would answer it. Inside an open transaction only, both prepared and
    // described; otherwise the write runs to its end first, as elsewhere.
    int stepAfterWrite(Statement& write, bool& writeFailed, Statement* const* after, size_t n) override;
    // Queued on the connection with the values bound now (see
    // ServerLink::queued) where it can go in another's pipeline as it is:
    // prepared and described, no parameter to type again, no result being
    // read, the transaction usable. Otherwise it runs now.
    int stepWithNext() override;
    int stepWithWrite() override;
    int stepWithNextOrFail() override;
    // In the open transaction's savepoint wrap with its COMMIT behind
    // (ServerLink::execThenCommit); elsewhere a step.
    int stepThenCommit() override;
    void reset() override { clearResult(); }
    void clearBindings() override;
    bool readOnly() const override { return m_readOnly; }
    const char* sql() const override { return m_sql.c_str(); }
    int timesReprepared() const override { return 0; }

    int parameterCount() const override { return static_cast<int>(m_values.size()); }
    const char* parameterName(int i) const override;
    // A named parameter is found whatever its sign: the layer names the
    // lifted constants of a condition "@krw1" on every engine, and this
    // engine reads them written ":krw1" (an '@' would be the server's abs).
    int parameterIndex(const char* name) const override;
    int bindNull(int i) override;
    int bindInt64(int i, int64_t v) override;
    int bindDouble(int i, double v) override;
    int bindText(int i, const char* s, size_t n) override;
    int bindTextInPlace(int i, const char* s, size_t n) override { return bindText(i, s, n); }
    int bindBlob(int i, const void* p, size_t n) override;
    int bind(int i, const tsql::Value& v) override;
    int bindAll(int first, const tsql::Value* values, size_t n) override;
    int bindEach(const ParameterValue* bindings, size_t n) override;

    int columnCount() const override { return static_cast<int>(m_kinds.size()); }
    const char* columnName(int c) const override;
    // A computed column too has the server's type for its values: a table
    // made from a query's columns needs one for each. A type the layer has
    // no name for (a date, an interval) is read as its text, so a column of
    // text holds what the layer reads.
    const char* columnDeclaredType(int c) const override;
    ColumnType columnView(int c, ColumnView& view) override;
    ColumnType columnType(int c) override;
    int64_t columnInt64(int c) override;
    double columnDouble(int c) override;
    const char* columnText(int c, size_t& n) override;
    const void* columnBlob(int c, size_t& n) override { return columnText(c, n); }
    void column(int c, tsql::Value& into) override { valueOver(c, into); }
    void readRow(tsql::Value* into, size_t n) override;

private:
    // Whether this statement can be queued for the connection's next exchange, and queuing it.
    bool queueable() const;
    void queue(bool untilWrite, bool restsOn);
    bool inRange(int i) const { return i >= 1 && i <= parameterCount(); }
    int outOfRange() { return m_s->fail(code::kRange, "parameter index out of range"); }
    // c is a column of the row the statement stands on.
    bool onValue(int c) const;
    bool isNull(int c) const { return !onValue(c) || PQgetisnull(m_res, m_row, c); }
    // A value's text and length, false for NULL. libpq gives a NULL as an
    // empty text, so only an empty value asks which of the two it is.
    bool valueAt(int c, const char*& p, size_t& n) const;
    const char* text(int c) const { return PQgetvalue(m_res, m_row, c); }
    size_t length(int c) const { return static_cast<size_t>(PQgetlength(m_res, m_row, c)); }

    void valueOver(int c, tsql::Value& x);

    // Parameter and column types from the description (none yet: the
    // declared ones, and no columns).
    void describe();

    // The type a flexible parameter is declared with: the bound value's
    // (whole numbers as bigint, as the embedded engine keeps them); a null
    // takes the one prepared, text when none is.
    Oid boundType(size_t k) const;
    // Before a run: a statement with flexible parameters is prepared (again)
    // with them declared as the values bound now, unless it already is.
    // Where the server refuses those types and a preparation stands, that
    // one runs (the server reads each value's text as its type), and the
    // refused types are not asked again.
    int retype();

    void setNull(int k);
    void setInt(int k, int64_t v);
    void setDouble(int k, double v);
    void setText(int k, const char* s, size_t n);
    void setBlob(int k, const void* p, size_t n);
    void setValue(int k, const tsql::Value& v);

    // Prepares the text again under a new name (the types as declared) and
    // takes it in place of the old one: false when that fails.
    bool prepareAgain();

    // Takes a preparation (its name, its description, the types it was
    // declared with) in place of the one the statement had, freeing that.
    void adopt(const std::string& name, PGresult* d, std::vector<Oid> types, std::vector<char> flexible);

    // A statement prepared with flexible parameters may be prepared again
    // before it runs (retype): it never goes along in another's pipeline.
    bool needsRetype() const { return std::find(m_flexible.begin(), m_flexible.end(), 1) != m_flexible.end(); }

    int stepAlong(PgStatement* const* next, size_t n);
    // Of after, those that can go along with this one (see stepThenRead).
    std::vector<PgStatement*> readsAlong(Statement* const* after, size_t n);
    // The write stepAfterWrite sends in front of this one, while it runs,
    // and whether that write failed (this one then did not run).
    PgStatement* m_before = nullptr;
    bool m_beforeFailed = false;
    // The write's failure r, as its own run would answer it (the layer's
    // code and message on the connection).
    int beforeFailed(PGresult* r);

    void pointAtValues();
    bool sendPrepared();
    // Runs this statement and the n of next after it in one pipeline (see
    // stepThenRead), inside a transaction wrapped in the savepoint; each of
    // next keeps its result when all succeeded. This one's result, or the
    // savepoint's failure. A failure after this statement (one of next's,
    // the release's) rolls back to the savepoint, undoing reads only: this
    // one's rows stand, and each of next runs again at its own step, where
    // the failing one meets its failure.
    // A statement that writes is kept apart: inside a transaction its
    // savepoint is released before the others take one of their own,
    // outside one a sync ends its implicit transaction before they run. A
    // failure of theirs then rolls back to their savepoint alone, and the
    // write stands.
    // Reads that are the transaction's first statements go with its BEGIN
    // and no wrap (ServerLink::beginAgain): should one of them fail, the
    // transaction begins anew at the next statement; should the failure
    // come after this one's rows, those were read in a snapshot that is
    // gone, and all are sent again in the wrap (wrapped).
    //
    // Where each result stands: [savepoint] this [release, savepoint]
    // next... [release] (the sync between statements kept apart outside the
    // wrap has none).
    PGresult* runWith(PgStatement* const* next, size_t n, bool wrapped = false);
    // A statement of transaction control (see ServerLink::pendingBegin): a
    // BEGIN outside a transaction is kept to go with the first statement
    // (a BEGIN inside one is ignored, as the server ignores it), a COMMIT or
    // ROLLBACK of a transaction that ran nothing sends nothing, a COMMIT of
    // one that wrote nothing does not wait for its answer; true when it was
    // answered so.
    bool controlledHere();

    int execute(bool again = false, PgStatement* const* next = nullptr, size_t n = 0);
    void clearResult();

    std::shared_ptr<ServerLink> m_s;
    std::string m_name;
    std::string m_sql;
    PGresult* m_desc;
    bool m_readOnly;
    bool m_control;  // begins, ends or marks a transaction: never wrapped in a savepoint
    Control m_controlKind;
    unsigned long long m_preloadedAt = 0;  // the link's exchanges when its result was read ahead
    // The values it was read ahead with: bound otherwise since, it runs again.
    std::vector<std::string> m_preloadedValues;
    std::vector<char> m_preloadedNull;
    bool m_ranOnce = false;                 // executed since it was prepared
    bool m_thenCommit = false;              // this step sends the transaction's COMMIT behind it

public:
    // Makes this the connection's identity read (DriverConnection::identityRead):
    // its answer, sent along with another statement, is the link's lastId,
    // not kept.
    void serveAsIdentityRead() { m_identityRead = true; }

private:
    bool m_identityRead = false;  // see serveAsIdentityRead
    std::vector<Oid> m_declared;  // as prepared (0: the server's choice)
    std::vector<char> m_flexible;  // declared as the value bound (see retype)
    std::vector<Oid> m_refused;    // flexible types the server refused last
    std::vector<Oid> m_paramTypes;
    std::vector<tsql::Value::Type> m_bound;
    std::vector<std::string> m_paramNames;
    std::vector<std::string> m_values;
    std::vector<char> m_null;
    std::vector<int> m_formats, m_lengths;
    std::vector<const char*> m_pointers;
    std::vector<Kind> m_kinds;
    std::vector<std::string> m_scratch;  // bytea columns of the current row, decoded
    PGresult* m_res = nullptr;
    int m_rows = 0;
    int m_row = -1;
};

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
