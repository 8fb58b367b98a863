// The statement on the server; see PgStatement.h and, for how it answers
// the seam, PgEngine.h.
#include "db/engine/postgres/PgStatement.h"

namespace krdb {
namespace engine {
namespace postgres {

// The initializers read m_sql, not sql, because sql has already been moved from. This relies on
// the class declaring m_sql ahead of m_readOnly, m_control and m_controlKind, since members are
// initialized in declaration order. The statement takes ownership of described and frees it in
// adopt() or the destructor.
PgStatement::PgStatement(std::shared_ptr<ServerLink> s, std::string name, std::string sql, PGresult* described,
                         const std::vector<std::string>& named, std::vector<Oid> declared, std::vector<char> flexible)
    : m_s(std::move(s)), m_name(std::move(name)), m_sql(std::move(sql)), m_desc(described),
      m_readOnly(readsOnly(m_sql)), m_control(controlsTransaction(m_sql.data(), m_sql.size())),
      m_controlKind(m_control ? controlOf(m_sql.data(), m_sql.size()) : Control::Other),
      m_declared(std::move(declared)), m_flexible(std::move(flexible)) {
    // The server's count wins when there is a description; otherwise the longer of the names and
    // the declared types decides. Every per-parameter vector is then brought to this one length,
    // so a single inRange() check covers an index into any of them. Each parameter starts as NULL.
    size_t np = m_desc ? static_cast<size_t>(PQnparams(m_desc)) : std::max(named.size(), m_declared.size());
    np = std::max(np, m_flexible.size());
    m_values.resize(np);
    m_null.assign(np, 1);
    m_bound.assign(np, tsql::Value::Type::Null);
    m_formats.assign(np, 0);
    m_lengths.assign(np, 0);
    m_declared.resize(np, 0);
    m_flexible.resize(np, 0);
    m_paramNames.resize(np);
    for (size_t i = 0; i < np; ++i) {
        const bool hasName = i < named.size() && !named[i].empty();
        // A parameter without a name is called by its position, so the one at index 0 becomes
        // "$1". No stored name is therefore empty, and parameterIndex() can look at the first
        // character.
        m_paramNames[i] = hasName ? named[i] : "$" + std::to_string(i + 1);
    }
    describe();
}

PgStatement::~PgStatement() {
    clearResult();
    PQclear(m_desc);
    // Without a description nothing was prepared under m_name, so there is no name to give back to
    // the server.
    if (m_desc) m_s->deallocate(m_name);
}

// Returns an empty list when this statement still holds a result, controls the transaction, or
// finds the connection neither idle nor in a usable transaction. The caller then simply runs
// alone.
std::vector<PgStatement*> PgStatement::readsAlong(Statement* const* after, size_t n) {
    const PGTransactionStatusType status = m_s->status();
    std::vector<PgStatement*> along;
    if (!m_res && !m_control && (status == PQTRANS_IDLE || status == PQTRANS_INTRANS)) {
        for (size_t i = 0; i < n; ++i) {
            auto* next = dynamic_cast<PgStatement*>(after[i]);
            // A statement holds a single result, so one that already has rows must not be
            // overwritten, and one listed twice is sent once: a, b, a gives a, b. A null entry, or
            // a statement of another engine, fails the cast and is skipped.
            if (next && next != this && next->m_s == m_s && !next->m_res && next->m_readOnly && !next->m_control &&
                !next->needsRetype() && next != m_before && std::find(along.begin(), along.end(), next) == along.end())
                along.push_back(next);
        }
    }
    return along;
}

int PgStatement::stepThenRead(Statement* const* after, size_t n) {
    std::vector<PgStatement*> along = readsAlong(after, n);
    return stepAlong(along.data(), along.size());
}

int PgStatement::stepAfterWrite(Statement& write, bool& writeFailed, Statement* const* after, size_t n) {
    writeFailed = false;
    auto* w = dynamic_cast<PgStatement*>(&write);
    // Both statements must be ready to send exactly as they stand, because nothing can be prepared
    // again in the middle of a pipeline. This one must hold no result either, so that stepAlong()
    // goes on to execute() and does not hand out older rows.
    if (!w || w == this || w->m_s != m_s || w->m_control || !w->m_desc || w->needsRetype() || w->m_res ||
        m_control || !m_desc || needsRetype() || m_res || m_s->lost || m_s->status() != PQTRANS_INTRANS)
        return Statement::stepAfterWrite(write, writeFailed, after, n);
    if (StatementObserver* o = statementObserver()) o->running(w->m_sql.c_str(), w->parameterCount());
    // Set before readsAlong(), which leaves this statement out of the reads, and kept until
    // stepAlong() returns, since execute() and runWith() find the write through it.
    m_before = w;
    std::vector<PgStatement*> along = readsAlong(after, n);
    const int rc = stepAlong(along.data(), along.size());
    m_before = nullptr;
    // The flag is handed to the caller and lowered again; left raised, it would make the next run
    // with companions look like another failed write.
    writeFailed = m_beforeFailed;
    m_beforeFailed = false;
    return rc;
}

// Takes over r and frees it on both paths. A return of kOk means the write has now run by itself
// and this statement must still be run; otherwise m_beforeFailed is set and the returned code is
// the write's error.
int PgStatement::beforeFailed(PGresult* r) {
    PgStatement& w = *m_before;
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    // The SQLSTATE alone is not enough, since 0A000 covers any unsupported feature, so the message
    // is compared too. The 39 is the length of that text, which makes this a prefix test.
    if (state && std::strcmp(state, "0A000") == 0 && primary &&
        std::strncmp(primary, "cached plan must not change result type", 39) == 0 &&
        m_s->status() != PQTRANS_INERROR) {
        // Its table changed columns since it was prepared: run alone, as
        // its own step would run it (prepared again), and this one after.
        PQclear(r);
        // Cleared so that the coming run of this statement does not send the write a second time;
        // w keeps the reference needed here.
        m_before = nullptr;
        // A write may return rows of its own. They are stepped over, because only its completion
        // matters to the caller.
        int rc = w.step();
        while (rc == code::kRow) rc = w.step();
        if (rc != code::kDone) {
            m_beforeFailed = true;
            return rc;
        }
        w.clearResult();
        return code::kOk;  // this one still to run
    }
    m_beforeFailed = true;
    // The code is taken while r is still alive, and m_ranOnce is read before it is set below, so
    // failFrom() learns whether this was the write's first run.
    const int rc = m_s->failFrom(r, !w.m_ranOnce);
    w.m_ranOnce = true;
    PQclear(r);
    m_s->noteTransaction(true);
    return rc;
}

bool PgStatement::queueable() const {
    const PGTransactionStatusType status = m_s->status();
    return !m_s->lost && m_desc && !needsRetype() && !m_control && !m_res &&
           (status == PQTRANS_IDLE || status == PQTRANS_INTRANS);
}

// Copies the name and everything bound, so the caller may bind this statement again before the
// connection sends the queued run. Adding to the end keeps runs in the order they were queued.
void PgStatement::queue(bool untilWrite, bool restsOn) {
    if (StatementObserver* o = statementObserver()) o->running(m_sql.c_str(), parameterCount());
    ServerLink::Queued q;
    q.name = m_name;
    q.values = m_values;
    q.null = m_null;
    q.lengths = m_lengths;
    q.formats = m_formats;
    q.inside = m_s->status() == PQTRANS_INTRANS;
    q.untilWrite = untilWrite;
    q.restsOn = restsOn;
    m_s->queued.push_back(std::move(q));
    m_s->clearError();
}

int PgStatement::stepWithNext() {
    if (!queueable()) return Statement::stepWithNext();
    queue(false, false);
    // Done is answered before the server has seen the statement, so a failure of the queued run
    // cannot show in this return value.
    return code::kDone;
}

int PgStatement::stepThenCommit() {
    // execute() reads the flag only on its plain path, where it goes to execPrepared(). It is
    // lowered after the step so that a later run does not carry a COMMIT by accident.
    m_thenCommit = true;
    const int rc = step();
    m_thenCommit = false;
    return rc;
}

int PgStatement::stepWithWrite() {
    if (m_s->status() != PQTRANS_INTRANS || !queueable()) return Statement::stepWithWrite();
    queue(true, true);
    return code::kDone;
}

int PgStatement::stepWithNextOrFail() {
    if (m_s->status() != PQTRANS_INTRANS || !queueable()) return Statement::stepWithNextOrFail();
    queue(false, true);
    return code::kDone;
}

void PgStatement::clearBindings() {
    // Only the null marks and bound types change. The old text stays in m_values but is not sent,
    // because pointAtValues() gives a null pointer for such a parameter.
    for (size_t i = 0; i < m_values.size(); ++i) setNull(static_cast<int>(i));
}

const char* PgStatement::parameterName(int i) const {
    return i >= 1 && i <= parameterCount() ? m_paramNames[i - 1].c_str() : nullptr;
}

// Positions count from 1, so 0 means not found, which inRange() then refuses if it is passed on to
// a bind. If a name occurs twice, the first one is returned.
int PgStatement::parameterIndex(const char* name) const {
    if (!name || !*name) return 0;
    for (size_t i = 0; i < m_paramNames.size(); ++i) {
        const std::string& p = m_paramNames[i];
        if (p == name || (p[0] == ':' && (name[0] == '@' || name[0] == ':') && std::strcmp(p.c_str() + 1, name + 1) == 0))
            return static_cast<int>(i) + 1;
    }
    return 0;
}

int PgStatement::bindNull(int i) {
    if (!inRange(i)) return outOfRange();
    setNull(i - 1);
    return code::kOk;
}

int PgStatement::bindInt64(int i, int64_t v) {
    if (!inRange(i)) return outOfRange();
    setInt(i - 1, v);
    return code::kOk;
}

int PgStatement::bindDouble(int i, double v) {
    if (!inRange(i)) return outOfRange();
    setDouble(i - 1, v);
    return code::kOk;
}

int PgStatement::bindText(int i, const char* s, size_t n) {
    if (!inRange(i)) return outOfRange();
    setText(i - 1, s, n);
    return code::kOk;
}

int PgStatement::bindBlob(int i, const void* p, size_t n) {
    if (!inRange(i)) return outOfRange();
    setBlob(i - 1, p, n);
    return code::kOk;
}

int PgStatement::bind(int i, const tsql::Value& v) {
    if (!inRange(i)) return outOfRange();
    setValue(i - 1, v);
    return code::kOk;
}

// Stops at the first index out of range and keeps what was bound before it. With three parameters,
// first 2 and three values, parameters 2 and 3 are bound and index 4 gives the range error.
int PgStatement::bindAll(int first, const tsql::Value* values, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        const int i = first + static_cast<int>(k);
        if (!inRange(i)) return outOfRange();
        setValue(i - 1, values[k]);
    }
    return code::kOk;
}

int PgStatement::bindEach(const ParameterValue* bindings, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        if (!inRange(bindings[k].index)) return outOfRange();
        // The value pointer is followed without a test, so each entry must point to a value, a
        // NULL being passed as a value of type Null.
        setValue(bindings[k].index - 1, *bindings[k].value);
    }
    return code::kOk;
}

const char* PgStatement::columnName(int c) const {
    // Without a description columnCount() is 0, so every index is refused here and PQfname never
    // sees a null result.
    return c >= 0 && c < columnCount() ? PQfname(m_desc, c) : nullptr;
}

const char* PgStatement::columnDeclaredType(int c) const {
    if (c < 0 || c >= columnCount()) return nullptr;
    const char* name = typeName(PQftype(m_desc, c));
    return name ? name : "text";
}

ColumnType PgStatement::columnView(int c, ColumnView& view) {
    // Every column of every row read into a table's row comes here:
    // texts and integers, most of them, without a second null test.
    if (m_kinds.size() > static_cast<size_t>(c) &&
        (m_kinds[c] == Kind::Text || m_kinds[c] == Kind::Integer)) {
        const char* p = nullptr;
        size_t n = 0;
        // For NULL the view is left as it was, so a caller must look at the returned type before
        // reading any of its fields.
        if (!valueAt(c, p, n)) return ColumnType::Null;
        if (m_kinds[c] == Kind::Integer) {
            view.i = parseInt(p, n);
            return ColumnType::Integer;
        }
        view.p = p;
        view.n = n;
        return ColumnType::Text;
    }
    // The remaining kinds go through the general readers. A blob's pointer leads into m_scratch
    // and lasts until that column is decoded again; a text's leads into the result and lasts until
    // clearResult().
    const ColumnType type = columnType(c);
    switch (type) {
        case ColumnType::Integer: view.i = columnInt64(c); break;
        case ColumnType::Real: view.r = columnDouble(c); break;
        case ColumnType::Text: view.p = columnText(c, view.n); break;
        case ColumnType::Blob: view.p = static_cast<const char*>(columnBlob(c, view.n)); break;
        case ColumnType::Null: break;
    }
    return type;
}

ColumnType PgStatement::columnType(int c) {
    // isNull() is also true when there is no current row or no such column, so past this line c is
    // a proper index into m_kinds.
    if (isNull(c)) return ColumnType::Null;
    switch (m_kinds[c]) {
        case Kind::Integer:
        case Kind::Bool: return ColumnType::Integer;
        case Kind::Real: return ColumnType::Real;
        case Kind::Numeric: {
            int64_t v;
            // A numeric is judged value by value, so the same column may be Integer in one row and
            // Real in the next.
            return integral(text(c), length(c), v) ? ColumnType::Integer : ColumnType::Real;
        }
        case Kind::Bytea: return ColumnType::Blob;
        case Kind::Text: break;
    }
    return ColumnType::Text;
}

int64_t PgStatement::columnInt64(int c) {
    if (m_kinds.size() > static_cast<size_t>(c) && m_kinds[c] == Kind::Integer) {
        const char* p = nullptr;
        size_t n = 0;
        return valueAt(c, p, n) ? parseInt(p, n) : 0;
    }
    if (isNull(c)) return 0;
    // The server writes a boolean as t or f in text form, so the first character decides.
    if (m_kinds[c] == Kind::Bool) return text(c)[0] == 't';
    if (m_kinds[c] == Kind::Real || m_kinds[c] == Kind::Numeric) {
        int64_t v;
        if (m_kinds[c] == Kind::Numeric && integral(text(c), length(c), v)) return v;
        // The cast cuts toward zero: a real of 2.7 reads as 2 and one of -2.7 as -2.
        return static_cast<int64_t>(std::strtod(text(c), nullptr));
    }
    // A text read as a number: its leading number after blanks, as the
    // embedded engine reads one.
    return std::strtoll(text(c), nullptr, 10);
}

double PgStatement::columnDouble(int c) {
    if (isNull(c)) return 0;
    if (m_kinds[c] == Kind::Bool) return text(c)[0] == 't';
    // Reads the leading number of whatever text is there: "3.5 kg" gives 3.5, and a text that
    // starts with no number gives 0.
    return std::strtod(text(c), nullptr);
}

const char* PgStatement::columnText(int c, size_t& n) {
    if (isNull(c)) {
        n = 0;
        return nullptr;
    }
    if (m_kinds[c] == Kind::Bool) {
        n = 1;
        // Matches the 1 or 0 that columnInt64() gives for the same value, instead of the server's
        // t or f.
        return text(c)[0] == 't' ? "1" : "0";
    }
    if (m_kinds[c] == Kind::Bytea) {
        // Each column has its own buffer, so the bytes of two bytea columns in one row can be held
        // at the same time. Reading the same column again overwrites them. columnBlob() comes
        // through here too.
        unhex(text(c), length(c), m_scratch[c]);
        n = m_scratch[c].size();
        return m_scratch[c].c_str();
    }
    n = length(c);
    return text(c);
}

void PgStatement::readRow(tsql::Value* into, size_t n) {
    // An n beyond the column count is harmless: onValue() refuses the extra columns and their
    // values become Null.
    for (size_t c = 0; c < n; ++c) valueOver(static_cast<int>(c), into[c]);
}

bool PgStatement::onValue(int c) const {
    // The unsigned comparison covers both ends at once. An m_row of -1, before the first row,
    // turns into the largest unsigned number and fails just as a row past the end does; the cast
    // of c does the same for a negative column.
    return m_res && static_cast<unsigned>(m_row) < static_cast<unsigned>(m_rows) &&
           static_cast<size_t>(c) < m_kinds.size();
}

bool PgStatement::valueAt(int c, const char*& p, size_t& n) const {
    if (!onValue(c)) return false;
    // For a NULL n ends up 0 and p keeps what it held; when there is no current row neither is
    // written. Callers use them only after a true return.
    n = static_cast<size_t>(PQgetlength(m_res, m_row, c));
    if (n == 0 && PQgetisnull(m_res, m_row, c)) return false;
    p = PQgetvalue(m_res, m_row, c);
    return true;
}

void PgStatement::valueOver(int c, tsql::Value& x) {
    if (isNull(c)) {
        // Only the type changes; the number and the string keep their earlier contents, so a value
        // read over many rows keeps its string storage.
        x.type = tsql::Value::Type::Null;
        return;
    }
    const char* p = text(c);
    const size_t n = length(c);
    switch (m_kinds[c]) {
        case Kind::Integer:
            x.type = tsql::Value::Type::Integer;
            x.i = parseInt(p, n);
            return;
        case Kind::Bool:
            x.type = tsql::Value::Type::Integer;
            x.i = p[0] == 't';
            return;
        case Kind::Numeric:
            // On success integral() has already put the number in x.i. Otherwise the value goes on
            // to be read as a real below.
            if (integral(p, n, x.i)) {
                x.type = tsql::Value::Type::Integer;
                return;
            }
            [[fallthrough]];
        case Kind::Real:
            x.type = tsql::Value::Type::Real;
            x.r = std::strtod(p, nullptr);
            return;
        case Kind::Bytea:
            x.type = tsql::Value::Type::Blob;
            unhex(p, n, x.s);
            return;
        case Kind::Text:
            x.type = tsql::Value::Type::Text;
            x.s.resize(n);
            tsql::copyText(&x.s[0], p, n);
            return;
    }
}

// Runs at construction and again from adopt(), since a new preparation can bring other parameter
// and column types. The values, null marks, bound types and declared types must already have their
// full length.
void PgStatement::describe() {
    const size_t np = m_values.size();
    m_paramTypes.resize(np);
    for (size_t i = 0; i < np; ++i)
        m_paramTypes[i] = m_desc && static_cast<int>(i) < PQnparams(m_desc) ? PQparamtype(m_desc, static_cast<int>(i))
                                                                             : m_declared[i];
    const int nc = m_desc ? PQnfields(m_desc) : 0;
    m_kinds.resize(nc);
    for (int c = 0; c < nc; ++c) m_kinds[c] = kindOf(PQftype(m_desc, c));
    m_scratch.resize(nc);
    // A text bound before the types were known goes as bytes to a bytea.
    for (size_t k = 0; k < np; ++k)
        if (!m_null[k] && m_bound[k] == tsql::Value::Type::Text) m_formats[k] = m_paramTypes[k] == kByteaOid ? 1 : 0;
}

Oid PgStatement::boundType(size_t k) const {
    switch (m_bound[k]) {
        case tsql::Value::Type::Integer: return kInt8Oid;
        case tsql::Value::Type::Real: return kFloat8Oid;
        case tsql::Value::Type::Text: return kTextOid;
        case tsql::Value::Type::Blob: return kByteaOid;
        case tsql::Value::Type::Null: break;
    }
    return m_desc && m_paramTypes[k] ? m_paramTypes[k] : kTextOid;
}

int PgStatement::retype() {
    if (std::find(m_flexible.begin(), m_flexible.end(), 1) == m_flexible.end()) return code::kOk;
    std::vector<Oid> want = m_declared;
    for (size_t k = 0; k < m_flexible.size(); ++k)
        if (m_flexible[k]) want[k] = boundType(k);
    // If a parameter was declared bigint and is now bound to 2.5, want holds float8 and differs,
    // so the text is prepared again; another whole number would have matched and stopped here. The
    // test of m_desc comes first because a statement never prepared has to be prepared even when
    // the types agree.
    if (m_desc && (want == m_declared || want == m_refused)) return code::kOk;
    // A fresh name from the link's counter lets the old preparation stand until the new one has
    // succeeded.
    const std::string name = "appmgr_s" + std::to_string(++m_s->named);
    std::vector<char> flexible = m_flexible;
    std::vector<Oid> types = want;
    bool parsed = false;
    // types and flexible are copies handed over by reference, so a refusal leaves the statement's
    // own m_declared and m_flexible untouched.
    PGresult* d = m_s->prepareDescribed(name, m_sql, types, flexible, parsed);
    if (PQresultStatus(d) != PGRES_COMMAND_OK) {
        const int rc = m_s->failFrom(d);
        PQclear(d);
        if (parsed) m_s->deallocate(name);
        m_s->noteTransaction(true);
        if (!m_desc) return rc;
        // Only the latest refused set is remembered. Types refused before it are tried again when
        // they come back, and adopt() forgets the set altogether.
        m_refused = want;
        return code::kOk;
    }
    adopt(name, d, std::move(types), std::move(flexible));
    return code::kOk;
}

void PgStatement::setNull(int k) {
    m_null[k] = 1;
    m_bound[k] = tsql::Value::Type::Null;
}

void PgStatement::setInt(int k, int64_t v) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion
    // cannot run out of room. to_chars writes no terminator, hence the end pointer in the assign.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    m_values[k].assign(buf, r.ptr);
    m_null[k] = 0;
    // Must go back to text, since an earlier blob may have left the parameter binary. m_lengths is
    // not touched because libpq ignores lengths for text parameters.
    m_formats[k] = 0;
    m_bound[k] = tsql::Value::Type::Integer;
}

void PgStatement::setDouble(int k, double v) {
    // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308;
    // 0.1 goes out as "0.1".
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back the same
    m_values[k].assign(buf, r.ptr);
    m_null[k] = 0;
    m_formats[k] = 0;
    m_bound[k] = tsql::Value::Type::Real;
}

void PgStatement::setText(int k, const char* s, size_t n) {
    // The text ends at its first zero byte, as libpq would read a text parameter anyway: "ab", a
    // zero and "cd", five bytes in all, are bound as "ab" with length 2. The length is taken after
    // this cut, so the binary form sends the same bytes.
    const void* nul = std::memchr(s, 0, n);
    m_values[k].assign(s, nul ? static_cast<size_t>(static_cast<const char*>(nul) - s) : n);
    m_null[k] = 0;
    // A bytea parameter takes a text's bytes as they are (its text form
    // would read backslashes as escapes).
    m_formats[k] = m_paramTypes[k] == kByteaOid ? 1 : 0;
    m_lengths[k] = static_cast<int>(m_values[k].size());
    m_bound[k] = tsql::Value::Type::Text;
}

void PgStatement::setBlob(int k, const void* p, size_t n) {
    m_values[k].assign(static_cast<const char*>(p), n);
    m_null[k] = 0;
    // Always binary, so zero bytes survive and nothing is read as an escape. libpq then needs the
    // length, as it cannot look for a terminator.
    m_formats[k] = 1;
    m_lengths[k] = static_cast<int>(n);
    m_bound[k] = tsql::Value::Type::Blob;
}

void PgStatement::setValue(int k, const tsql::Value& v) {
    switch (v.type) {
        case tsql::Value::Type::Null: setNull(k); return;
        case tsql::Value::Type::Integer: setInt(k, v.i); return;
        case tsql::Value::Type::Real: setDouble(k, v.r); return;
        case tsql::Value::Type::Text: setText(k, v.s.data(), v.s.size()); return;
        case tsql::Value::Type::Blob: setBlob(k, v.s.data(), v.s.size()); return;
    }
}

bool PgStatement::prepareAgain() {
    const std::string name = "appmgr_s" + std::to_string(++m_s->named);
    std::vector<char> flexible = m_flexible;
    std::vector<Oid> types = m_declared;
    bool parsed = false;
    PGresult* d = m_s->prepareDescribed(name, m_sql, types, flexible, parsed);
    if (PQresultStatus(d) != PGRES_COMMAND_OK) {
        // The error of this attempt is dropped. execute() still holds the server's first refusal
        // and reports that one.
        PQclear(d);
        if (parsed) m_s->deallocate(name);
        return false;
    }
    adopt(name, d, std::move(types), std::move(flexible));
    return true;
}

void PgStatement::adopt(const std::string& name, PGresult* d, std::vector<Oid> types, std::vector<char> flexible) {
    if (m_desc) {
        PQclear(m_desc);
        // Has to come before m_name is replaced, or the new preparation would be the one given up.
        m_s->deallocate(m_name);
    }
    m_name = name;
    m_desc = d;
    // Parameters are looked up by their index in m_values, so both lists are brought to that
    // length whatever came in; 0 stands for no declared type and not flexible.
    types.resize(m_values.size(), 0);
    flexible.resize(m_values.size(), 0);
    m_declared = std::move(types);
    m_flexible = std::move(flexible);
    m_refused.clear();
    describe();
}

// Three states meet here: no result means run it, a result with m_row at -1 was read ahead, and
// any other m_row moves on by one. A result of two rows answers row, row, done, and is freed with
// the done. The companions in next matter only when a run takes place.
int PgStatement::stepAlong(PgStatement* const* next, size_t n) {
    if (m_res && m_row < 0) {
        // Read ahead in the exchange of the statement before it
        // (stepThenRead): its answer while nothing else reached the
        // server since, nothing is queued to reach it before this one
        // would (Statement::stepWithNext, asked for after it went: a write
        // it did not see) and it is bound as it went, else it runs now.
        if (m_preloadedAt == m_s->exchanges && !m_s->queuedBeforeReads() && m_preloadedValues == m_values &&
            m_preloadedNull == m_null) {
            // The link is told of this result only now, when it is taken up, because runWith()
            // just stored it.
            m_s->succeeded(m_res, m_readOnly);
            m_row = 0;
            if (m_row < m_rows) return code::kRow;
            clearResult();
            return code::kDone;
        }
        // The kept rows no longer fit, for instance read with 7 bound while 8 is bound now, so
        // they are dropped and the code below runs the statement afresh.
        clearResult();
    }
    if (!m_res) {
        const int rc = execute(false, next, n);
        if (rc != code::kOk) return rc;
        m_row = 0;
    } else {
        ++m_row;
    }
    if (m_row < m_rows) return code::kRow;
    clearResult();  // the next step runs it again
    return code::kDone;
}

// The pointers lead into the strings of m_values, and any later bind may move those, so this must
// be called again right before each send. A null pointer means NULL to libpq, while an empty
// string keeps a real pointer and stays an empty text.
void PgStatement::pointAtValues() {
    const size_t np = m_values.size();
    m_pointers.resize(np);
    for (size_t k = 0; k < np; ++k) m_pointers[k] = m_null[k] ? nullptr : m_values[k].c_str();
}

bool PgStatement::sendPrepared() {
    // pointAtValues() must have run first. The final 0 asks for results in text form, which is
    // what all the column readers parse.
    return PQsendQueryPrepared(m_s->conn, m_name.c_str(), static_cast<int>(m_values.size()), m_pointers.data(),
                               m_lengths.data(), m_formats.data(), 0);
}

PGresult* PgStatement::runWith(PgStatement* const* next, size_t n, bool wrapped) {
    if (StatementObserver* o = statementObserver())
        for (size_t i = 0; i < n; ++i) o->running(next[i]->m_sql.c_str(), next[i]->parameterCount());
    for (size_t i = 0; i < n; ++i) next[i]->pointAtValues();
    PgStatement* const before = m_before;  // a write sent in front (stepAfterWrite)
    if (before) before->pointAtValues();
    const bool apart = !m_readOnly;
    // Work the layer queued inside the transaction goes in the wrap with
    // these reads, so they are not the transaction's unwrapped first.
    const bool first = !before && !apart && !wrapped && m_s->beginPending() && !m_s->queuedInside();
    const bool guarded = m_s->guards() && !first;
    // Copied before the exchange, because beginAgain() is given this text after the pending BEGIN
    // has gone out.
    const std::string begin = first ? m_s->pendingBegin : std::string();
    // The write in front, its release and the savepoint after it.
    const size_t lead = before && guarded ? 3 : 0;
    // Slots in a savepoint wrap: a read has the savepoint at 0, itself at 1 and next from 2. A
    // write has its release at 2 and the second savepoint at 3, so next starts at 4. With a write
    // in front, slots 0 to 3 are savepoint, write, release, savepoint, and this one stands at 4.
    const size_t mine = guarded ? 1 + lead : 0;                   // this statement's
    const size_t ownEnd = guarded && apart ? mine + 1 : mine;     // the last whose failure is this one's
    const size_t theirs = guarded ? (apart ? mine + 3 : mine + 1) : 1;  // next's first
    // The last slot is for the closing release when there is a wrap. A wrapped read with two
    // companions needs 2 + 2 + 1 = 5 slots; without a wrap it needs 1 + 2 = 3.
    std::vector<PGresult*> results(theirs + n + (guarded ? 1 : 0), nullptr);
    ReadsOnly only(*m_s, !apart && !before);
    m_s->pipeline(
        results,
        [&](const ServerLink::Units& units) {
            // The order of sending must match the slots worked out above, as results are told
            // apart by position alone. The separation after a write is requested right after that
            // write, before anything that must not share its fate.
            if (lead && (!before->sendPrepared() || !units.apart())) return false;
            if (!sendPrepared() || (apart && !units.apart())) return false;
            for (size_t i = 0; i < n; ++i)
                if (!next[i]->sendPrepared()) return false;
            return true;
        },
        guarded);
    if (lead) {
        // The write in front (after its savepoint): should either fail, the
        // server ran nothing after it; undone to its savepoint, its failure
        // is the answer, and this one has not run.
        const size_t at = ServerLink::succeeded(results[0]) ? 1 : 0;
        if (!ServerLink::succeeded(results[at])) {
            PGresult* out = results[at];
            // Taken out of the list first, so that the clean-up loop does not free the result
            // being returned. The same is done for this statement's own result at the end.
            results[at] = nullptr;
            for (PGresult* r : results)
                if (r) PQclear(r);
            if (m_s->status() == PQTRANS_INERROR) m_s->undoGuarded();
            m_beforeFailed = true;
            return out;
        }
        m_s->succeeded(results[1], false);  // its count of changes, the transaction written
        before->m_ranOnce = true;
        m_before = nullptr;  // done: a run of this one again (a plan prepared anew) sends it no more
    }
    bool all = true;
    for (const PGresult* r : results) all = all && ServerLink::succeeded(r);
    // The order of the tests matters: after any failure among first reads beginAgain() is called,
    // and only then is it asked whether this one had its rows. If it had none, its own failure is
    // reported below. The repeat passes wrapped as true, which keeps first false, so it happens
    // once at most.
    if (!all && first && m_s->beginAgain(begin) && ServerLink::succeeded(results[mine])) {
        for (PGresult* r : results)
            if (r) PQclear(r);
        return runWith(next, n, true);
    }
    // A single failure anywhere keeps all the companions from getting a result, so each of them
    // runs at its own step.
    for (size_t i = 0; all && i < n; ++i) {
        PgStatement& s = *next[i];
        PGresult*& r = results[theirs + i];
        // The answer goes to the link for execute() to pick up, and counts only as one row of one
        // column. Its result stays in the list and is freed with the rest.
        if (s.m_identityRead) {
            m_s->identityCame = PQntuples(r) == 1 && PQnfields(r) == 1;
            m_s->identityNull = m_s->identityCame && PQgetisnull(r, 0, 0);
            if (m_s->identityCame && !m_s->identityNull)
                m_s->identityValue = parseInt(PQgetvalue(r, 0, 0), static_cast<size_t>(PQgetlength(r, 0, 0)));
            continue;
        }
        s.clearResult();
        s.m_res = r;
        s.m_rows = PQntuples(r);
        // Marks the rows as read ahead for stepAlong(). Setting r to null below passes ownership
        // to s, so the clean-up loop skips it.
        s.m_row = -1;
        s.m_preloadedAt = m_s->exchanges;
        s.m_preloadedValues = s.m_values;
        s.m_preloadedNull = s.m_null;
        r = nullptr;
    }
    // This statement's answer: the first failure among its own, else its result.
    size_t outcome = mine;
    for (size_t i = 0; i <= ownEnd; ++i) {
        if (!ServerLink::succeeded(results[i])) {
            outcome = i;
            break;
        }
    }
    PGresult* out = results[outcome];
    results[outcome] = nullptr;
    for (PGresult* r : results)
        if (r) PQclear(r);
    // With outcome 0 the savepoint itself failed, so there is nothing to roll back to. When only a
    // companion failed, outcome is still this statement's slot and its rows are returned after the
    // undo.
    if (guarded && outcome > 0 && !all && m_s->status() == PQTRANS_INERROR) m_s->undoGuarded();
    return out;
}

// A false return leaves the statement to execute(), which then sends it.
bool PgStatement::controlledHere() {
    switch (m_controlKind) {
        case Control::Begin:
            if (m_s->realStatus() != PQTRANS_IDLE) return false;
            if (m_s->pendingBegin.empty()) m_s->beginLater(m_sql);
            m_s->clearError();  // a second BEGIN: ignored
            return true;
        case Control::Commit:
            if (m_s->beginPending()) {
                m_s->endUnsent();
                return true;
            }
            return m_s->commitUnwaited();
        case Control::Rollback:
            if (!m_s->beginPending()) return false;
            m_s->endUnsent();
            return true;
        case Control::Other: break;
    }
    return false;
}

int PgStatement::execute(bool again, PgStatement* const* next, size_t n) {
    // Comes before anything uses the name or the types, since it may replace both. These early
    // returns rely on kOk being zero.
    if (const int rc = retype()) return rc;
    const size_t np = m_values.size();
    if (m_s->endedAlong) return m_s->endAlong(m_control ? m_controlKind : Control::Other);
    // No result is stored in this case, so m_rows stays 0 and stepAlong() answers done.
    if (m_control && controlledHere()) return code::kOk;
    if (m_s->readerBegun && !m_readOnly && !m_control && changesData(m_sql.data(), m_sql.size()))
        if (const int rc = m_s->beforeWrite(m_sql.data(), m_sql.size())) return rc;
    if (StatementObserver* o = statementObserver()) o->running(m_sql.c_str(), static_cast<int>(np));
    if (m_control && m_s->locksHeld && m_controlKind != Control::Begin && m_controlKind != Control::Other) {
        // The transaction's end lets the locks taken ahead of it go in the
        // same exchange (ServerLink::run).
        clearResult();
        m_ranOnce = true;
        return m_s->run(m_sql.c_str());
    }
    pointAtValues();
    PGresult* r = nullptr;
    if (n || m_before) {
        r = runWith(next, n);
        if (m_beforeFailed) {
            // Lowered before beforeFailed() runs, which raises it again only if the write really
            // failed; the test after the call depends on that.
            m_beforeFailed = false;
            const int rc = beforeFailed(r);
            if (m_beforeFailed || rc != code::kOk) return rc;
            return execute(again, next, n);  // the write ran alone: now this one
        }
    } else if (m_control && m_s->beginPending()) {
        std::vector<PGresult*> results(1, nullptr);  // the BEGIN goes first
        m_s->pipeline(results, [&](const ServerLink::Units&) { return sendPrepared(); });
        r = results[0];
    } else if (m_control) {
        // Tested both before and after m_s->exchanged(), so a loss already known stops the COMMIT
        // early and one that turns up there still stops it.
        if (m_controlKind == Control::Commit && m_s->lostWrite != code::kOk) return m_s->refuseCommit();
        if (m_controlKind == Control::Commit) m_s->dropUntilWrite();
        m_s->exchanged();
        // What the transaction rests on, sent just now, may have failed.
        if (m_controlKind == Control::Commit && m_s->lostWrite != code::kOk) return m_s->refuseCommit();
        r = PQexecPrepared(m_s->conn, m_name.c_str(), static_cast<int>(np), m_pointers.data(), m_lengths.data(),
                           m_formats.data(), 0);
    } else {
        r = m_s->execPrepared(m_name.c_str(), static_cast<int>(np), m_pointers.data(), m_lengths.data(),
                              m_formats.data(), m_readOnly, m_thenCommit);
    }
    // libpq reports a null result as a fatal error, so a run that brought nothing back takes the
    // failure path too; that is why the fields are read only when r is set.
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
        // A table the statement reads changed its columns since it was
        // prepared: the server refuses the kept plan (0A000, "cached plan
        // must not change result type"); prepared again from its text and
        // run once more, as the embedded engine does. The failure undid
        // nothing but the statement (its savepoint in a transaction).
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        // again allows a single repeat, so a plan refused twice is reported as an error.
        // prepareAgain() stands last because it changes the statement and must run only when all
        // the other conditions hold.
        if (!again && !m_control && state && std::strcmp(state, "0A000") == 0 && primary &&
            std::strncmp(primary, "cached plan must not change result type", 39) == 0 &&
            m_s->status() != PQTRANS_INERROR && prepareAgain()) {
            PQclear(r);
            return execute(true, next, n);
        }
        // Only on its first run: the embedded engine finds such an error
        // when it prepares the statement, or, for a statement kept from
        // an earlier run, when it runs it again.
        int rc = m_s->failFrom(r, !m_ranOnce);
        if (m_s->alongInDoubt && code::primary(rc) == code::kConnectionLost) rc = m_s->failInDoubt();
        m_s->alongInDoubt = false;
        m_ranOnce = true;
        PQclear(r);
        m_s->noteTransaction(true);
        return rc;
    }
    m_s->succeeded(r, m_readOnly);
    if (m_s->identityCame) {
        // Read right after this statement: what lastInsertId would ask now.
        m_s->identityCame = false;
        m_s->lastIdStale = false;
        // A NULL answer leaves lastId at its earlier value, though it no longer counts as stale.
        if (!m_s->identityNull) m_s->lastId = m_s->identityValue;
    }
    m_ranOnce = true;
    // The statement now owns r. m_row is still -1, which stepAlong() would take for rows read
    // ahead, so it sets the row to 0 as soon as this returns.
    m_res = r;
    m_rows = PQntuples(r);
    return code::kOk;
}

// Can be called at any time, also without a result. Text pointers handed out from the result end
// here, and the next step runs the statement again with the values still bound.
void PgStatement::clearResult() {
    if (m_res) PQclear(m_res);
    m_res = nullptr;
    m_rows = 0;
    m_row = -1;
}

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
