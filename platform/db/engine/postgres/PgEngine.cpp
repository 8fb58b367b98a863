// The PostgreSQL engine's connection and statement on libpq; see PgEngine.h.
#include "db/engine/postgres/PgEngine.h"

#include "db/engine/Values.h"
#include "db/engine/postgres/PgText.h"
#include "util/Settings.h"
#include "util/SettingsCatalog.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <string>
#include <strings.h>
#include <vector>

namespace krdb {
namespace engine {
namespace postgres {
namespace {

// Type ids of the server's built-in types (fixed by the server, the same in
// every release).
constexpr Oid kBoolOid = 16, kByteaOid = 17, kCharOid = 18, kNameOid = 19, kInt8Oid = 20, kInt2Oid = 21,
              kInt4Oid = 23, kTextOid = 25, kOidOid = 26, kFloat4Oid = 700, kFloat8Oid = 701, kBpcharOid = 1042,
              kVarcharOid = 1043, kNumericOid = 1700;

// How a column's text (results come as text) becomes a value.
enum class Kind : unsigned char { Integer, Bool, Real, Numeric, Text, Bytea };

Kind kindOf(Oid t) {
    switch (t) {
        case kInt2Oid:
        case kInt4Oid:
        case kInt8Oid:
        case kOidOid: return Kind::Integer;
        case kBoolOid: return Kind::Bool;
        case kFloat4Oid:
        case kFloat8Oid: return Kind::Real;
        case kNumericOid: return Kind::Numeric;
        case kByteaOid: return Kind::Bytea;
        default: return Kind::Text;
    }
}

// The declared type of a column of a table, for the built-in types a
// configuration table uses; null for the others.
const char* typeName(Oid t) {
    switch (t) {
        case kBoolOid: return "boolean";
        case kByteaOid: return "bytea";
        case kCharOid: return "\"char\"";
        case kNameOid: return "name";
        case kInt8Oid: return "bigint";
        case kInt2Oid: return "smallint";
        case kInt4Oid: return "integer";
        case kTextOid: return "text";
        case kOidOid: return "oid";
        case kFloat4Oid: return "real";
        case kFloat8Oid: return "double precision";
        case kBpcharOid: return "character";
        case kVarcharOid: return "character varying";
        case kNumericOid: return "numeric";
        default: return nullptr;
    }
}

// SQLSTATE to the layer's codes. A unique violation is the primary key's
// when the constraint has the server's default name for one (<table>_pkey).
int codeOf(const char* state, const char* constraint) {
    auto is = [&](const char* s) { return std::strncmp(state, s, 5) == 0; };
    auto cls = [&](const char* c) { return state[0] == c[0] && state[1] == c[1]; };
    if (is("23505")) {
        const size_t n = constraint ? std::strlen(constraint) : 0;
        return n >= 5 && std::strcmp(constraint + n - 5, "_pkey") == 0 ? code::kConstraintPrimaryKey
                                                                       : code::kConstraintUnique;
    }
    if (is("23502")) return code::kConstraintNotNull;
    if (is("23514")) return code::kConstraintCheck;
    if (is("23503")) return code::kConstraintForeignKey;
    if (cls("23")) return code::kConstraint;
    // Another transaction changed what this one read: as a read snapshot too
    // old to write from on the embedded engine.
    if (is("40001")) return code::kBusySnapshot;
    if (is("40P01") || is("55P03")) return code::kBusy;  // deadlock, lock timeout
    if (is("57014")) return code::kInterrupt;                           // query canceled
    if (is("25006")) return code::kReadOnly;
    if (is("53200")) return code::kNoMemory;
    if (is("53100")) return code::kIoError;  // disk full
    if (cls("08") || is("57P01") || is("57P02") || is("57P03")) return code::kConnectionLost;  // the server went away
    if (is("22001") || cls("54")) return code::kTooBig;
    if (cls("22")) return code::kMismatch;  // a value of the wrong form for its type
    if (is("XX001") || is("XX002")) return code::kCorrupt;
    if (is("XX000")) return code::kInternal;
    return code::kError;
}

// A libpq message on one line (it spans several, with a tab before hints).
std::string oneLine(const char* m) {
    std::string s = m ? m : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    for (char& c : s)
        if (c == '\n' || c == '\t') c = ' ';
    return s;
}

// ---- the statement text, read as the server reads it ----------------------

// When s[i] opens a quoted text, a quoted name, a dollar-quoted text or a
// comment: the index just past it (or n when it runs to the end); else i.
size_t pastQuoteOrComment(const char* s, size_t n, size_t i) {
    const char c = s[i];
    if (c == '\'' || c == '"') {
        // E'...' escapes with backslashes; everything else doubles the quote.
        const bool escapes = c == '\'' && i > 0 && (s[i - 1] == 'E' || s[i - 1] == 'e') &&
                             (i == 1 || !isWordChar(s[i - 2]));
        for (size_t j = i + 1; j < n; ++j) {
            if (escapes && s[j] == '\\') {
                ++j;
            } else if (s[j] == c) {
                if (j + 1 < n && s[j + 1] == c) ++j;
                else return j + 1;
            }
        }
        return n;
    }
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
        const void* eol = std::memchr(s + i, '\n', n - i);
        return eol ? static_cast<size_t>(static_cast<const char*>(eol) - s) + 1 : n;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {  // comments nest
        int depth = 0;
        for (size_t j = i; j + 1 < n; ++j) {
            if (s[j] == '/' && s[j + 1] == '*') ++depth, ++j;
            else if (s[j] == '*' && s[j + 1] == '/' && --depth == 0) return j + 2;
            else if (s[j] == '*' && s[j + 1] == '/') ++j;
        }
        return n;
    }
    if (c == '$' && (i == 0 || !isWordChar(s[i - 1]))) {  // $tag$ ... $tag$ (not $1)
        size_t j = i + 1;
        if (j < n && s[j] >= '0' && s[j] <= '9') return i;
        while (j < n && isWordChar(s[j])) ++j;
        if (j >= n || s[j] != '$') return i;
        const std::string tag(s + i, j + 1 - i);
        for (size_t k = j + 1; k + tag.size() <= n; ++k)
            if (std::memcmp(s + k, tag.data(), tag.size()) == 0) return k + tag.size();
        return n;
    }
    return i;
}

// Calls f(word) for each word outside quotes and comments, in order, and
// sets end to where the first statement ends (its ';', or n); f answering
// false stops the walk there.
template <class F>
void walkWords(const char* s, size_t n, F f, size_t* end = nullptr) {
    size_t i = 0;
    while (i < n) {
        const size_t past = pastQuoteOrComment(s, n, i);
        if (past != i) {
            i = past;
            continue;
        }
        if (s[i] == ';') break;
        if (startsWord(s[i])) {
            size_t j = i;
            while (j < n && isWordChar(s[j])) ++j;
            if (!f(std::string(s + i, j - i))) {
                i = n;
                break;
            }
            i = j;
            continue;
        }
        ++i;
    }
    if (end) *end = i < n ? i : n;
}

// Whether the first statement of s writes nothing (see PgEngine.h).
bool readsOnly(const std::string& s) {
    bool first = true, reads = false;
    walkWords(s.data(), s.size(), [&](const std::string& w) {
        auto is = [&](const char* k) { return strcasecmp(w.c_str(), k) == 0; };
        if (first) {
            first = false;
            reads = is("select") || is("values") || is("show") || is("table") || is("with");
            return reads;
        }
        if (is("insert") || is("update") || is("delete") || is("merge") || is("into")) reads = false;
        return reads;
    });
    return reads;
}

// Whether the first statement of s begins, ends or marks a transaction
// (BEGIN, COMMIT, SAVEPOINT ...): one the engine never wraps in a savepoint.
bool controlsTransaction(const char* s, size_t n) {
    static const char* const kControl[] = {"begin",   "start",   "commit",  "end",    "rollback",
                                           "abort",   "savepoint", "release", "prepare"};
    bool is = false;
    walkWords(s, n, [&](const std::string& w) {
        for (const char* k : kControl) is = is || strcasecmp(w.c_str(), k) == 0;
        return false;
    });
    return is;
}

bool isBlank(const char* s, size_t n) {
    for (size_t i = 0; i < n;) {
        const size_t past = pastQuoteOrComment(s, n, i);
        if (past != i && (s[i] == '-' || s[i] == '/')) {
            i = past;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(s[i])) && s[i] != ';') return false;
        ++i;
    }
    return true;
}

// The layer's named parameters (":name", as the dialect writes a variable)
// numbered as the server reads parameters: each name becomes $n, the same
// name the same n, numbered after the highest $n the text writes itself.
// A ':' counts only before a name's first letter and after neither a name
// nor another ':' ("x::int" is a cast, "a[lo:hi]" a slice). names gets the
// name (with its ':') of each number, empty for a $n written as such.
std::string numberNamed(const std::string& text, std::vector<std::string>& names) {
    const char* s = text.data();
    const size_t n = text.size();
    // First pass: the highest $n written, and whether anything is named.
    int highest = 0;
    bool any = false;
    for (size_t i = 0; i < n;) {
        const size_t past = pastQuoteOrComment(s, n, i);
        if (past != i) {
            i = past;
            continue;
        }
        if (s[i] == '$' && (i == 0 || !isWordChar(s[i - 1]))) {
            size_t j = i + 1;
            int v = 0;
            while (j < n && s[j] >= '0' && s[j] <= '9') v = v * 10 + (s[j++] - '0');
            if (v > highest) highest = v;
            i = j > i + 1 ? j : i + 1;
            continue;
        }
        if (variableAt(s, n, i)) any = true;
        ++i;
    }
    names.assign(static_cast<size_t>(highest), std::string());
    if (!any) return text;
    std::string out;
    out.reserve(n + 8);
    for (size_t i = 0; i < n;) {
        const size_t past = pastQuoteOrComment(s, n, i);
        if (past != i) {
            out.append(s + i, past - i);
            i = past;
            continue;
        }
        if (!variableAt(s, n, i)) {
            out += s[i++];
            continue;
        }
        size_t j = i + 1;
        while (j < n && isWordChar(s[j])) ++j;
        const std::string name(s + i, j - i);
        size_t k = 0;
        while (k < names.size() && strcasecmp(names[k].c_str(), name.c_str()) != 0) ++k;
        if (k == names.size()) names.push_back(name);
        out += "$" + std::to_string(k + 1);
        i = j;
    }
    return out;
}

// A savepoint's name is written into the statement as it is: plain names only.
bool plainName(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name)
        if (!isWordChar(c) || static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Command tags that write nothing (for exec, which has no statement object).
bool tagReadsOnly(const char* tag) {
    static const char* const kReads[] = {"SELECT", "SHOW", "BEGIN", "START", "SAVEPOINT", "RELEASE", "ROLLBACK",
                                         "COMMIT", "SET", "RESET", "DEALLOCATE", "PREPARE", "FETCH", "DECLARE",
                                         "CLOSE", "EXPLAIN", "LISTEN", "UNLISTEN", "DISCARD"};
    for (const char* r : kReads) {
        const size_t k = std::strlen(r);
        if (std::strncmp(tag, r, k) == 0 && (tag[k] == ' ' || tag[k] == 0)) return true;
    }
    return false;
}

// Command tags of statements that change a schema (a DO block may).
bool tagChangesSchema(const char* tag) {
    for (const char* w : {"CREATE", "DROP", "ALTER", "DO"}) {
        const size_t k = std::strlen(w);
        if (std::strncmp(tag, w, k) == 0 && (tag[k] == ' ' || tag[k] == 0)) return true;
    }
    return false;
}

bool tagCountsChanges(const char* tag) {
    return std::strncmp(tag, "INSERT ", 7) == 0 || std::strncmp(tag, "UPDATE ", 7) == 0 ||
           std::strncmp(tag, "DELETE ", 7) == 0 || std::strncmp(tag, "MERGE ", 6) == 0;
}

int64_t parseInt(const char* p, size_t n) {
    // An integer column's text, read for every such value of every row:
    // up to 18 digits (and a sign) cannot overflow, so need no checks.
    const size_t sign = n > 0 && p[0] == '-' ? 1 : 0;
    if (n > sign && n - sign <= 18) {
        int64_t v = 0;
        size_t k = sign;
        for (; k < n; ++k) {
            const unsigned d = static_cast<unsigned>(p[k] - '0');
            if (d > 9) break;
            v = v * 10 + static_cast<int64_t>(d);
        }
        if (k == n) return sign ? -v : v;
    }
    int64_t v = 0;
    std::from_chars(p, p + n, v);
    return v;
}

// bytea's text form "\x0a1b..." to its bytes, written over out.
void unhex(const char* p, size_t n, std::string& out) {
    auto nib = [](char c) -> int {
        return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    };
    if (n < 2 || p[0] != '\\' || p[1] != 'x') {  // not hex: taken as it is
        out.assign(p, n);
        return;
    }
    out.resize((n - 2) / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(nib(p[2 + 2 * i]) << 4 | nib(p[3 + 2 * i]));
}

// A numeric's text as Integer when it has no fraction and fits.
bool integral(const char* p, size_t n, int64_t& v) {
    for (size_t i = 0; i < n; ++i)
        if (!(p[i] >= '0' && p[i] <= '9') && !(i == 0 && p[i] == '-')) return false;
    const auto r = std::from_chars(p, p + n, v);
    return r.ec == std::errc() && r.ptr == p + n;
}

// ---- the session a connection and its statements share ------------------

// Exchanges with the server over every connection of the process (see
// Engine::roundTrips): one for each time a call sent work and waited for
// the answer. Relaxed: a count to read between operations, no ordering.
std::atomic<unsigned long long> g_roundTrips{0};

// What a statement of transaction control does to the transaction (see
// ServerLink::pendingBegin): opens it, ends it whole (commits or rolls
// back), or something else (a savepoint, ROLLBACK TO, COMMIT PREPARED).
enum class Control : unsigned char { Other, Begin, Commit, Rollback };
Control controlOf(const char* s, size_t n) {
    std::string first, second;
    walkWords(s, n, [&](const std::string& w) {
        if (first.empty()) {
            first = w;
            return true;
        }
        second = w;
        return false;
    });
    auto is = [](const std::string& w, const char* k) { return strcasecmp(w.c_str(), k) == 0; };
    if (is(first, "begin") || (is(first, "start") && is(second, "transaction"))) return Control::Begin;
    const bool whole = !is(second, "to") && !is(second, "prepared");
    if ((is(first, "commit") || is(first, "end")) && whole) return Control::Commit;
    if ((is(first, "rollback") || is(first, "abort")) && whole) return Control::Rollback;
    return Control::Other;
}

// The server connection and what the layer asks of it between calls. Held
// by the connection and each of its statements, so a statement that
// outlives its connection object still finds it (the server connection
// closes with the last of them).
struct ServerLink {
    PGconn* conn = nullptr;
    int code = code::kOk;
    std::string message = "not an error";
    int64_t changes = 0, totalChanges = 0;
    int64_t lastId = 0;
    bool lastIdStale = false;  // an insert ran since lastId was asked for
    // The identity read sent along with the statement that runs now came
    // back (PgStatement::runWith): taken as lastId once that statement's
    // own answer is noted (null: lastval() had none, as when it fails).
    bool identityCame = false, identityNull = false;
    int64_t identityValue = 0;
    bool wrote = false;        // the open transaction has written
    bool ran = false;          // something ran in the open transaction
    int64_t schemaChanges = 0;     // schema changes this connection made or rolled back
    bool changedSchemaInTransaction = false;  // the open transaction changed a schema
    int64_t rollbacks = 0;  // DriverConnection::rollbackCount
    bool committed = false;  // the open transaction's COMMIT worked (its end is no rollback)
    std::vector<std::string> savepoints;  // taken through savepoint(), oldest first
    bool savepointOpened = false;         // the first of them opened the transaction
    int busyMs = -1;                      // as lock_timeout was last set (-1: never)
    bool busyInTransaction = false;       // set inside the open transaction: a rollback undoes it
    std::vector<std::string> toDeallocate;  // statement names a failed transaction kept from freeing
    unsigned long long named = 0;
    bool lost = false;  // a call answered kConnectionLost
    // A BEGIN asked for while no transaction was open, not yet sent: it goes
    // to the server with the first statement of the transaction, in the same
    // exchange (a pipeline, or in front of a text). A COMMIT or ROLLBACK
    // while it is still pending ends a transaction that ran nothing: nothing
    // is sent. The text is the BEGIN as asked (with its isolation level).
    std::string pendingBegin;
    // Exchanges on this connection: a result read ahead (PgStatement's
    // preload) stands only while no other exchange came between.
    unsigned long long exchanges = 0;
    // The savepoint wrap's two statements (see guards), prepared on the
    // server once per connection: sent as texts, the server parsed and
    // planned both again for every statement of a transaction (some 40 % of
    // what the wrap costs it). They are prepared in the pipeline of the
    // first statement wrapped, so preparing them costs no exchange of its
    // own; a prepared statement outlives a rollback (whole or to a
    // savepoint). Their names (appmgr_guard<n>_...) never meet a
    // statement's (appmgr_s<n>). A DISCARD ALL or DEALLOCATE the connection
    // ran may have freed them: the next wrap prepares them again under new
    // names, as a name freed or not cannot be told apart from here.
    bool guardReady = false;
    unsigned guardNames = 0;  // the names' number, one more each time they are prepared
    std::string guardTake, guardRelease;

    ~ServerLink() {
        if (conn) PQfinish(conn);
    }

    // A COMMIT sent and not waited for (see commitNow), in a pipeline of
    // its own that the connection is still in: a pipeline may be sent
    // behind it (its answer is read first, see pipeline); anything else
    // reads its answer first (settle).
    bool commitInFlight = false;

    // Every exchange with the server starts here.
    void exchanged() {
        settle();
        counted();
    }
    void counted() {
        ++exchanges;
        g_roundTrips.fetch_add(1, std::memory_order_relaxed);
    }
    // Reads the answer of a COMMIT not waited for and leaves its pipeline.
    void settle() {
        if (!commitInFlight) return;
        readUnwaitedCommit();
        PQexitPipelineMode(conn);
    }
    // The unwaited COMMIT's result and the null after it, then its sync.
    // Its outcome changes nothing (see commitNow): it is only read.
    void readUnwaitedCommit() {
        commitInFlight = false;
        while (PGresult* r = PQgetResult(conn)) PQclear(r);
        readSync();
    }
    // Reads a pipeline's results up to and with its sync.
    void readSync() {
        while (PGresult* r = PQgetResult(conn)) {
            const bool synced = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (synced) break;
        }
    }
    // The server's state of the transaction; a BEGIN still pending counts as
    // an open transaction, as the layer asked for one. A COMMIT not waited
    // for has ended the transaction as far as the layer is concerned.
    PGTransactionStatusType realStatus() const {
        return commitInFlight ? PQTRANS_IDLE : PQtransactionStatus(conn);
    }
    PGTransactionStatusType status() const {
        const PGTransactionStatusType s = realStatus();
        return s == PQTRANS_IDLE && !pendingBegin.empty() ? PQTRANS_INTRANS : s;
    }
    bool beginPending() const { return !pendingBegin.empty() && realStatus() == PQTRANS_IDLE; }
    // The pending BEGIN, taken to be sent now (empty when none is pending).
    std::string takeBegin() {
        std::string b;
        if (beginPending()) b.swap(pendingBegin);
        pendingBegin.clear();
        return b;
    }
    // A BEGIN kept to go with the first statement (see pendingBegin): the
    // transaction starts with nothing run in it.
    void beginLater(const std::string& text) {
        noteTransaction(true);
        pendingBegin = text;
        clearError();
    }
    // A COMMIT or ROLLBACK of a transaction whose BEGIN was never sent:
    // nothing ran in it, so there is nothing to end on the server.
    int endUnsent() {
        pendingBegin.clear();
        clearError();
        noteTransaction(true);
        return code::kOk;
    }
    // The last call answered no error.
    void clearError() {
        code = code::kOk;
        message = "not an error";
    }
    bool usable() const {
        const PGTransactionStatusType s = status();
        return s == PQTRANS_IDLE || s == PQTRANS_INTRANS;
    }

    int fail(int c, std::string m) {
        // Once lost, never trusted again: a server that ended the session
        // (57P01) may still look connected until the socket is read.
        if (code::primary(c) == code::kConnectionLost) lost = true;
        code = c;
        message = std::move(m);
        return c;
    }
    // The failure a result (or its absence) reports. running: the result of
    // running a prepared statement, where a syntax error or access rule
    // violation (an unknown or taken name) is one the server finds in a DDL
    // statement only when it runs it (the embedded engine when it prepares).
    int failFrom(const PGresult* r, bool running = false) {
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        if (!state) {  // the client's own: the connection broke, memory ran out
            const int c = PQstatus(conn) == CONNECTION_BAD ? code::kConnectionLost : code::kError;
            return fail(c, oneLine(r ? PQresultErrorMessage(r) : PQerrorMessage(conn)));
        }
        const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
        // A scalar subquery gave several rows: the server's own words, as
        // the embedded engine's check reports them.
        if (std::strcmp(state, "21000") == 0) return fail(code::kError, tsql::kSubqueryRowsMessage);
        // A division by zero: the server's own words.
        if (std::strcmp(state, "22012") == 0) return fail(codeOf(state, nullptr), "Divide by zero error encountered.");
        // A unique violation's text names its constraint only: the table it
        // guards is named after it, as the not-null violation's text does,
        // so the layer can say which object refused the row.
        std::string text = primary ? primary : "error";
        const char* table = PQresultErrorField(r, PG_DIAG_TABLE_NAME);
        if (std::strcmp(state, "23505") == 0 && table && text.find(" of relation ") == std::string::npos)
            text += std::string(" of relation \"") + table + "\"";
        // The layer's own functions raise their failures (SQLSTATE KR...)
        // in the words callers are to see: those stand alone.
        if (state[0] == 'K' && state[1] == 'R') return fail(codeOf(state, nullptr), text);
        const bool inStatement = running && state[0] == '4' && state[1] == '2';
        const int c =
            inStatement ? code::kErrorInStatement : codeOf(state, PQresultErrorField(r, PG_DIAG_CONSTRAINT_NAME));
        // A builtin's RAISE without a state of its own: its text alone too.
        if (std::strcmp(state, "P0001") == 0) return fail(c, text);
        // A text that is not valid UTF-8 (a name or value as the caller gave
        // it): the server refuses it where the embedded engine stores the
        // bytes as they are. Said as what it is, never with the value (it
        // may be a secret).
        if (std::strcmp(state, "22021") == 0 || std::strcmp(state, "22P05") == 0)
            return fail(c, "a text given to the configuration database is not valid UTF-8, which the database "
                           "server does not take: " + text + " (SQLSTATE " + state + ")");
        return fail(c, text + " (SQLSTATE " + state + ")");
    }
    // After a command that worked: the counts, and the transaction's state.
    void succeeded(const PGresult* r, bool readOnly) {
        clearError();
        const char* tag = PQcmdStatus(const_cast<PGresult*>(r));
        // A query's tag (most results: every read, the catalogue's version
        // sent along with a call) is none of those looked for below.
        if (tag && std::strncmp(tag, "SELECT ", 7) == 0) tag = nullptr;
        if (tag && tagCountsChanges(tag)) {
            changes = parseInt(PQcmdTuples(const_cast<PGresult*>(r)), std::strlen(PQcmdTuples(const_cast<PGresult*>(r))));
            totalChanges += changes;
        }
        if (tag && (std::strncmp(tag, "INSERT ", 7) == 0 || std::strncmp(tag, "MERGE ", 6) == 0)) lastIdStale = true;
        if (tag && (std::strcmp(tag, "DISCARD ALL") == 0 || std::strncmp(tag, "DEALLOCATE", 10) == 0))
            guardReady = false;  // the wrap's statements may be gone (see guardReady)
        if (tag && tagChangesSchema(tag)) {
            ++schemaChanges;
            changedSchemaInTransaction = true;
        } else if (tag && changedSchemaInTransaction && std::strncmp(tag, "ROLLBACK", 8) == 0) {
            ++schemaChanges;  // the change undone is a change too
        }
        // ROLLBACK, ROLLBACK TO, and a COMMIT the server answered by rolling back.
        if (tag && std::strncmp(tag, "ROLLBACK", 8) == 0) ++rollbacks;
        else if (tag && std::strcmp(tag, "COMMIT") == 0) committed = true;
        noteTransaction(readOnly);
    }
    void noteTransaction(bool readOnly) {
        if (realStatus() == PQTRANS_IDLE) {
            // A transaction that ran something and ended without its COMMIT
            // working (a failed COMMIT, a failure that ended it) was undone.
            if (ran && !committed) ++rollbacks;
            committed = false;
            wrote = ran = false;
            changedSchemaInTransaction = false;
            savepoints.clear();
            savepointOpened = false;
            busyInTransaction = false;
        } else {
            ran = true;
            if (!readOnly) wrote = true;
        }
    }

    // The savepoint each statement run inside an open transaction is
    // wrapped in: a failed statement is undone alone and the transaction
    // goes on, as on the embedded engine (the server would otherwise refuse
    // everything until the whole transaction is rolled back).
    bool guards() const { return status() == PQTRANS_INTRANS; }
    void undoGuarded() { quietly("ROLLBACK TO SAVEPOINT appmgr_stmt; RELEASE SAVEPOINT appmgr_stmt"); }

    // What a pipeline's send is handed: apart() makes what it queued so far
    // a unit of its own, which stands or fails without what follows. In
    // the savepoint wrap their savepoint is released and the rest take one
    // of their own; outside it a sync ends their implicit transaction.
    struct Units {
        ServerLink& link;
        const bool guarded;
        bool apart() const { return guarded ? link.sendRelease() && link.sendTake() : PQpipelineSync(link.conn); }
    };

    // Sends what send queued as a pipeline and reads each query's result
    // into results (one per query, in order; a query after a failed one
    // answers PGRES_PIPELINE_ABORTED). False when the connection failed.
    // A pending BEGIN goes first, in the same pipeline, and then, for a
    // guarded pipeline, the preparation of the wrap's statements where the
    // connection has none yet; should either fail, its failure stands in
    // results[0] (the queries after it were not run). A guarded pipeline is
    // the wrap's: its savepoint goes before what send queues (its result
    // first in results) and its release after (last), and only this sends
    // them, so a wrap is never sent unprepared nor left open.
    // Behind a COMMIT not waited for, the pipeline is sent before that
    // COMMIT's answer is read: the server runs both in the order sent, and
    // the exchange pays no wait of its own for the COMMIT.
    template <typename Send>
    bool pipeline(std::vector<PGresult*>& results, Send send, bool guarded = false) {
        const bool behindCommit = commitInFlight;
        counted();
        if (!behindCommit && !PQenterPipelineMode(conn)) return false;
        const std::string begin = takeBegin();
        const bool prepareGuard = guarded && !guardReady;
        if (prepareGuard) {
            const std::string n = "appmgr_guard" + std::to_string(++guardNames);
            guardTake = n + "_savepoint";
            guardRelease = n + "_release";
        }
        const bool sent = (begin.empty() || sendPlain(begin.c_str())) &&
                          (!prepareGuard || (PQsendPrepare(conn, guardTake.c_str(), "SAVEPOINT appmgr_stmt", 0, nullptr) &&
                                             PQsendPrepare(conn, guardRelease.c_str(), "RELEASE SAVEPOINT appmgr_stmt",
                                                           0, nullptr))) &&
                          (!guarded || sendTake()) && send(Units{*this, guarded}) && (!guarded || sendRelease()) &&
                          PQpipelineSync(conn);
        if (behindCommit) readUnwaitedCommit();
        if (sent) {
            // What went ahead of the caller's queries: the first failure
            // stands for them in results[0].
            PGresult* failure = nullptr;
            auto ahead = [&] {
                PGresult* first = nullptr;
                while (PGresult* r = PQgetResult(conn)) {
                    if (!first) first = r;
                    else PQclear(r);
                }
                const bool ok = succeeded(first);
                if (ok || failure) PQclear(first);
                else failure = first;
                return ok;
            };
            if (!begin.empty()) ahead();
            if (prepareGuard) {
                const bool took = ahead();
                const bool released = ahead();  // read whatever the first met
                guardReady = took && released;
            }
            if (failure && results.empty()) {
                PQclear(failure);
            } else if (failure) {
                if (results[0]) PQclear(results[0]);
                results[0] = failure;
            }
            // Each query's result and the null that ends it, then the sync.
            // A sync send put between two queries (its own implicit
            // transaction for those before it) answers between their results.
            for (PGresult*& slot : results) {
                bool synced = false;
                for (;;) {
                    PGresult* r = PQgetResult(conn);
                    if (!r) {
                        if (synced && !slot) {
                            synced = false;
                            continue;
                        }
                        break;
                    }
                    if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
                        PQclear(r);
                        synced = true;
                        continue;
                    }
                    if (!slot) slot = r;
                    else PQclear(r);
                }
            }
            readSync();
        }
        PQexitPipelineMode(conn);
        return sent;
    }
    bool sendPlain(const char* sql) { return PQsendQueryParams(conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0); }
    static bool succeeded(const PGresult* r) {
        return r && (PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK);
    }
    // Of a guarded pipeline's results (savepoint first, release last): the
    // first that failed, else the one at index want; the others are cleared.
    // A failure after the savepoint rolls back to it.
    PGresult* guardedOutcome(std::vector<PGresult*>& results, size_t want, bool guarded) {
        PGresult* out = nullptr;
        size_t at = want;
        for (size_t i = 0; i < results.size(); ++i) {
            if (!succeeded(results[i])) {
                at = i;
                break;
            }
        }
        out = results[at];
        results[at] = nullptr;
        for (PGresult* r : results)
            if (r) PQclear(r);
        if (guarded && at > 0 && !succeeded(out) && status() == PQTRANS_INERROR) undoGuarded();
        return out;
    }

    // Runs a prepared statement with its parameters, wrapped in the
    // savepoint when a transaction is open: savepoint, statement and release
    // go in one round trip (a pipeline); a failure costs a second one, which
    // rolls back to the savepoint. Returns the statement's result (the
    // caller clears it), or null when the connection failed.
    PGresult* execPrepared(const char* name, int n, const char* const* values, const int* lengths,
                           const int* formats) {
        auto statement = [&](const Units&) { return PQsendQueryPrepared(conn, name, n, values, lengths, formats, 0); };
        if (!guards()) {
            if (!commitInFlight) {
                exchanged();
                return PQexecPrepared(conn, name, n, values, lengths, formats, 0);
            }
            // Behind an unwaited COMMIT: a pipeline of its own (see pipeline).
            std::vector<PGresult*> results(1, nullptr);
            pipeline(results, statement);
            return results[0];
        }
        std::vector<PGresult*> results(3, nullptr);  // savepoint, statement, release
        pipeline(results, statement, true);
        return guardedOutcome(results, 1, true);
    }

    // Parses text as the statement name and describes it in one round trip;
    // inside an open transaction wrapped in the savepoint, so a statement
    // that does not parse (a missing table, a syntax error) leaves the
    // transaction going, as on the embedded engine. Returns the description,
    // or the failure (the caller clears it); null when the connection failed.
    // parsed tells whether the server holds the statement afterwards.
    //
    // The server infers each parameter's type from where it stands. One
    // whose place says nothing (`SELECT $1`, `$1 IS NULL`) it cannot type
    // (42P18): such a parameter is a text, as the embedded engine takes a
    // value whose place gives it no type. One whose places disagree (a text
    // column and a bigint one, `$1 IS NULL` before an overloaded function)
    // it refuses as ambiguous (42P08): such a parameter is marked in
    // flexible, to be declared as the value bound to it (PgStatement), and
    // is declared text here, or bigint where a text is refused, so that the
    // statement is described before it runs. types holds the types declared
    // (0: the server's choice) and gets those added; the statement is
    // parsed again for each parameter so declared.
    PGresult* prepareDescribed(const std::string& name, const std::string& text, std::vector<Oid>& types,
                               std::vector<char>& flexible, bool& parsed) {
        std::vector<size_t> guessed;  // flexible parameters declared text here, not yet bigint
        for (;;) {
            PGresult* out = prepareDescribedAs(name, text, types, parsed);
            bool ambiguous = false;
            const size_t k = undecidedParameter(out, ambiguous);
            if (k == 0 || k > 65535 || (k <= types.size() && types[k - 1] != 0)) {
                if (succeeded(out) || guessed.empty()) return out;
                // A text refused where the places want a number: whole numbers.
                PQclear(out);
                for (size_t g : guessed) types[g] = kInt8Oid;
                guessed.clear();
                continue;
            }
            PQclear(out);
            if (types.size() < k) types.resize(k, 0);
            types[k - 1] = kTextOid;
            if (ambiguous) {
                if (flexible.size() < k) flexible.resize(k, 0);
                flexible[k - 1] = 1;
                guessed.push_back(k - 1);
            }
        }
    }
    // The parameter (from 1) a failure says the server could not type, or
    // 0; ambiguous when its places disagree (42P08, whichever its words).
    static size_t undecidedParameter(const PGresult* r, bool& ambiguous) {
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        const char* message = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        if (!state || !message) return 0;
        ambiguous = std::strcmp(state, "42P08") == 0;
        if (!ambiguous && std::strcmp(state, "42P18") != 0) return 0;
        const char* dollar = std::strrchr(message, '$');
        return dollar ? static_cast<size_t>(std::strtoul(dollar + 1, nullptr, 10)) : 0;
    }
    PGresult* prepareDescribedAs(const std::string& name, const std::string& text, const std::vector<Oid>& types,
                                 bool& parsed) {
        const bool guarded = guards();
        std::vector<PGresult*> results(guarded ? 4 : 2, nullptr);
        pipeline(
            results,
            [&](const Units&) {
                return PQsendPrepare(conn, name.c_str(), text.c_str(), static_cast<int>(types.size()),
                                     types.empty() ? nullptr : types.data()) &&
                       PQsendDescribePrepared(conn, name.c_str());
            },
            guarded);
        // A prepared statement outlives a rollback to the savepoint.
        parsed = succeeded(results[guarded ? 1 : 0]);
        return guardedOutcome(results, guarded ? 2 : 1, guarded);
    }

    // Runs a text of one or more statements; the first failure is returned.
    // Inside an open transaction the text is wrapped in the savepoint, unless
    // it controls the transaction itself.
    // The savepoint is taken on its own first: the server parses a whole
    // text before running any of it, so one that does not parse would
    // otherwise fail with no savepoint taken and spoil the transaction.
    // A pending BEGIN goes in front: with the savepoint when there is one,
    // else in the text itself.
    int run(const char* sql, bool* sent = nullptr) {
        const bool guarded = guards() && !controlsTransaction(sql, std::strlen(sql));
        const std::string begin = takeBegin();
        if (guarded && !quietly(begin.empty() ? "SAVEPOINT appmgr_stmt" : (begin + "; SAVEPOINT appmgr_stmt").c_str()))
            return failFrom(nullptr);
        std::string text;
        if (guarded) text = std::string(sql) + "\n;RELEASE SAVEPOINT appmgr_stmt";
        else if (!begin.empty()) text = begin + ";\n" + sql;
        exchanged();
        if (!PQsendQuery(conn, text.empty() ? sql : text.c_str())) return failFrom(nullptr);
        if (sent) *sent = true;
        int rc = code::kOk;
        while (PGresult* r = PQgetResult(conn)) {
            const ExecStatusType st = PQresultStatus(r);
            if (rc == code::kOk) {
                if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY) {
                    const char* tag = PQcmdStatus(r);
                    succeeded(r, tag && tagReadsOnly(tag));
                } else {
                    rc = failFrom(r);
                }
            }
            PQclear(r);
        }
        if (rc != code::kOk && guarded && status() == PQTRANS_INERROR) undoGuarded();
        if (rc != code::kOk) noteTransaction(true);
        return rc;
    }
    // COMMIT of the open transaction. Once it was sent, a lost answer leaves
    // the outcome unknown (the server may have committed before the session
    // ended): kCommitInDoubt, so that nobody runs the work again blindly.
    //
    // A transaction that wrote nothing (and changed no schema) commits
    // without waiting for the answer. Such a COMMIT cannot be refused for
    // anything a caller could act on: under one snapshot a transaction is
    // refused only at a write of a row changed since, never at a read nor
    // at the COMMIT of a transaction that wrote nothing, and a lost
    // connection loses nothing the transaction did. The answer is read
    // with the connection's next exchange (pipeline) or before it (settle),
    // so the operation that only read returns one round trip sooner, and
    // the next one sent as a pipeline waits for no answer of the COMMIT
    // alone. The COMMIT still reaches the server at once: its locks and
    // snapshot are freed without waiting for the connection's next use.
    int commitNow() {
        if (commitUnwaited()) return code::kOk;
        bool sent = false;
        const int rc = run("COMMIT", &sent);
        if (sent && rc == code::kConnectionLost) return fail(code::kCommitInDoubt, message);
        return rc;
    }
    // True when the open transaction wrote nothing and its COMMIT went
    // without waiting for the answer (see commitNow).
    bool commitUnwaited() {
        if (wrote || changedSchemaInTransaction || lost || realStatus() != PQTRANS_INTRANS) return false;
        if (!PQenterPipelineMode(conn)) return false;  // the waited COMMIT then says what is wrong
        if (!sendPlain("COMMIT") || !PQpipelineSync(conn)) {
            PQexitPipelineMode(conn);
            return false;
        }
        ++exchanges;
        commitInFlight = true;
        clearError();
        committed = true;
        noteTransaction(true);
        return true;
    }
    // Runs a text for the engine's own bookkeeping: the layer's last error stays.
    bool quietly(const char* sql) {
        exchanged();
        PGresult* r = PQexec(conn, sql);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
        return ok;
    }

    // A statement's server-side name is freed now, or once the transaction
    // that refuses everything has ended.
    void deallocate(const std::string& name) {
        if (PQstatus(conn) != CONNECTION_OK) return;
        if (usable()) quietly(("DEALLOCATE " + name).c_str());
        else toDeallocate.push_back(name);
    }
    void deallocateKept() {
        if (toDeallocate.empty() || !usable()) return;
        std::string sql;
        for (const std::string& n : toDeallocate) sql += "DEALLOCATE " + n + ";";
        toDeallocate.clear();
        quietly(sql.c_str());
    }

    // Inside a transaction whose BEGIN is still pending, the BEGIN goes in
    // front: the setting is made inside it, as asked.
    void applyBusyTimeout() {
        const bool inside = status() != PQTRANS_IDLE;
        const std::string begin = takeBegin();
        const std::string sql = (begin.empty() ? std::string() : begin + "; ") + "SET lock_timeout = " +
                                std::to_string(busyMs <= 0 ? 1 : busyMs);
        if (!quietly(sql.c_str()) || inside) busyInTransaction = true;
    }
    // After a rollback (whole or to a savepoint) that may have undone it.
    void busyTimeoutAfterRollback() {
        if (!busyInTransaction || busyMs < 0) return;
        busyInTransaction = false;
        applyBusyTimeout();
    }

private:
    // The wrap's savepoint and its release: sent by a guarded pipeline alone.
    bool sendTake() { return PQsendQueryPrepared(conn, guardTake.c_str(), 0, nullptr, nullptr, nullptr, 0); }
    bool sendRelease() { return PQsendQueryPrepared(conn, guardRelease.c_str(), 0, nullptr, nullptr, nullptr, 0); }
};

// ---- the statement -------------------------------------------------------

class PgStatement final : public Statement {
public:
    // described: the server's description of the statement prepared as
    // name, or null when it is prepared at its first run (see retype).
    // declared: the types it was prepared with (0: the server's choice);
    // flexible: the parameters declared as the value bound to them.
    PgStatement(std::shared_ptr<ServerLink> s, std::string name, std::string sql, PGresult* described,
                const std::vector<std::string>& named, std::vector<Oid> declared, std::vector<char> flexible)
        : m_s(std::move(s)), m_name(std::move(name)), m_sql(std::move(sql)), m_desc(described),
          m_readOnly(readsOnly(m_sql)), m_control(controlsTransaction(m_sql.data(), m_sql.size())),
          m_controlKind(m_control ? controlOf(m_sql.data(), m_sql.size()) : Control::Other),
          m_declared(std::move(declared)), m_flexible(std::move(flexible)) {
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
            m_paramNames[i] = hasName ? named[i] : "$" + std::to_string(i + 1);
        }
        describe();
    }
    ~PgStatement() override {
        clearResult();
        PQclear(m_desc);
        if (m_desc) m_s->deallocate(m_name);
    }

    int step() override { return stepAlong(nullptr); }
    // A statement and another of the same connection that only reads go in
    // one pipeline: outside a transaction they run in one implicit
    // transaction, after in it after this one; inside one both go in the
    // one savepoint wrap (a pending BEGIN in front). A failure of either
    // undoes nothing the other did. One that writes is kept apart from the
    // read (see runWith), so the read's failure cannot undo the write.
    // after's result is kept for its first step (see stepAlong), or taken
    // by the connection when after is its identity read.
    int stepThenRead(Statement& after) override {
        auto* next = dynamic_cast<PgStatement*>(&after);
        const PGTransactionStatusType status = m_s->status();
        const bool together = next && next != this && next->m_s == m_s && !m_res && !next->m_res &&
                              next->m_readOnly && !m_control && !next->m_control && !next->needsRetype() &&
                              (status == PQTRANS_IDLE || status == PQTRANS_INTRANS);
        return stepAlong(together ? next : nullptr);
    }
    void reset() override { clearResult(); }
    void clearBindings() override {
        for (size_t i = 0; i < m_values.size(); ++i) setNull(static_cast<int>(i));
    }
    bool readOnly() const override { return m_readOnly; }
    const char* sql() const override { return m_sql.c_str(); }
    int timesReprepared() const override { return 0; }

    int parameterCount() const override { return static_cast<int>(m_values.size()); }
    const char* parameterName(int i) const override {
        return i >= 1 && i <= parameterCount() ? m_paramNames[i - 1].c_str() : nullptr;
    }
    // A named parameter is found whatever its sign: the layer names the
    // lifted constants of a condition "@krw1" on every engine, and this
    // engine reads them written ":krw1" (an '@' would be the server's abs).
    int parameterIndex(const char* name) const override {
        if (!name || !*name) return 0;
        for (size_t i = 0; i < m_paramNames.size(); ++i) {
            const std::string& p = m_paramNames[i];
            if (p == name || (p[0] == ':' && (name[0] == '@' || name[0] == ':') && std::strcmp(p.c_str() + 1, name + 1) == 0))
                return static_cast<int>(i) + 1;
        }
        return 0;
    }
    int bindNull(int i) override {
        if (!inRange(i)) return outOfRange();
        setNull(i - 1);
        return code::kOk;
    }
    int bindInt64(int i, int64_t v) override {
        if (!inRange(i)) return outOfRange();
        setInt(i - 1, v);
        return code::kOk;
    }
    int bindDouble(int i, double v) override {
        if (!inRange(i)) return outOfRange();
        setDouble(i - 1, v);
        return code::kOk;
    }
    int bindText(int i, const char* s, size_t n) override {
        if (!inRange(i)) return outOfRange();
        setText(i - 1, s, n);
        return code::kOk;
    }
    int bindTextInPlace(int i, const char* s, size_t n) override { return bindText(i, s, n); }
    int bindBlob(int i, const void* p, size_t n) override {
        if (!inRange(i)) return outOfRange();
        setBlob(i - 1, p, n);
        return code::kOk;
    }
    int bind(int i, const tsql::Value& v) override {
        if (!inRange(i)) return outOfRange();
        setValue(i - 1, v);
        return code::kOk;
    }
    int bindAll(int first, const tsql::Value* values, size_t n) override {
        for (size_t k = 0; k < n; ++k) {
            const int i = first + static_cast<int>(k);
            if (!inRange(i)) return outOfRange();
            setValue(i - 1, values[k]);
        }
        return code::kOk;
    }
    int bindEach(const ParameterValue* bindings, size_t n) override {
        for (size_t k = 0; k < n; ++k) {
            if (!inRange(bindings[k].index)) return outOfRange();
            setValue(bindings[k].index - 1, *bindings[k].value);
        }
        return code::kOk;
    }

    int columnCount() const override { return static_cast<int>(m_kinds.size()); }
    const char* columnName(int c) const override {
        return c >= 0 && c < columnCount() ? PQfname(m_desc, c) : nullptr;
    }
    // A computed column too has the server's type for its values: a table
    // made from a query's columns needs one for each. A type the layer has
    // no name for (a date, an interval) is read as its text, so a column of
    // text holds what the layer reads.
    const char* columnDeclaredType(int c) const override {
        if (c < 0 || c >= columnCount()) return nullptr;
        const char* name = typeName(PQftype(m_desc, c));
        return name ? name : "text";
    }
    ColumnType columnView(int c, ColumnView& view) override {
        // Every column of every row read into a table's row comes here:
        // texts and integers, most of them, without a second null test.
        if (m_kinds.size() > static_cast<size_t>(c) &&
            (m_kinds[c] == Kind::Text || m_kinds[c] == Kind::Integer)) {
            const char* p = nullptr;
            size_t n = 0;
            if (!valueAt(c, p, n)) return ColumnType::Null;
            if (m_kinds[c] == Kind::Integer) {
                view.i = parseInt(p, n);
                return ColumnType::Integer;
            }
            view.p = p;
            view.n = n;
            return ColumnType::Text;
        }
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
    ColumnType columnType(int c) override {
        if (isNull(c)) return ColumnType::Null;
        switch (m_kinds[c]) {
            case Kind::Integer:
            case Kind::Bool: return ColumnType::Integer;
            case Kind::Real: return ColumnType::Real;
            case Kind::Numeric: {
                int64_t v;
                return integral(text(c), length(c), v) ? ColumnType::Integer : ColumnType::Real;
            }
            case Kind::Bytea: return ColumnType::Blob;
            case Kind::Text: break;
        }
        return ColumnType::Text;
    }
    int64_t columnInt64(int c) override {
        if (m_kinds.size() > static_cast<size_t>(c) && m_kinds[c] == Kind::Integer) {
            const char* p = nullptr;
            size_t n = 0;
            return valueAt(c, p, n) ? parseInt(p, n) : 0;
        }
        if (isNull(c)) return 0;
        if (m_kinds[c] == Kind::Bool) return text(c)[0] == 't';
        if (m_kinds[c] == Kind::Real || m_kinds[c] == Kind::Numeric) {
            int64_t v;
            if (m_kinds[c] == Kind::Numeric && integral(text(c), length(c), v)) return v;
            return static_cast<int64_t>(std::strtod(text(c), nullptr));
        }
        // A text read as a number: its leading number after blanks, as the
        // embedded engine reads one.
        return std::strtoll(text(c), nullptr, 10);
    }
    double columnDouble(int c) override {
        if (isNull(c)) return 0;
        if (m_kinds[c] == Kind::Bool) return text(c)[0] == 't';
        return std::strtod(text(c), nullptr);
    }
    const char* columnText(int c, size_t& n) override {
        if (isNull(c)) {
            n = 0;
            return nullptr;
        }
        if (m_kinds[c] == Kind::Bool) {
            n = 1;
            return text(c)[0] == 't' ? "1" : "0";
        }
        if (m_kinds[c] == Kind::Bytea) {
            unhex(text(c), length(c), m_scratch[c]);
            n = m_scratch[c].size();
            return m_scratch[c].c_str();
        }
        n = length(c);
        return text(c);
    }
    const void* columnBlob(int c, size_t& n) override { return columnText(c, n); }
    void column(int c, tsql::Value& into) override { valueOver(c, into); }
    void readRow(tsql::Value* into, size_t n) override {
        for (size_t c = 0; c < n; ++c) valueOver(static_cast<int>(c), into[c]);
    }

private:
    bool inRange(int i) const { return i >= 1 && i <= parameterCount(); }
    int outOfRange() { return m_s->fail(code::kRange, "parameter index out of range"); }
    // c is a column of the row the statement stands on.
    bool onValue(int c) const {
        return m_res && static_cast<unsigned>(m_row) < static_cast<unsigned>(m_rows) &&
               static_cast<size_t>(c) < m_kinds.size();
    }
    bool isNull(int c) const { return !onValue(c) || PQgetisnull(m_res, m_row, c); }
    // A value's text and length, false for NULL. libpq gives a NULL as an
    // empty text, so only an empty value asks which of the two it is.
    bool valueAt(int c, const char*& p, size_t& n) const {
        if (!onValue(c)) return false;
        n = static_cast<size_t>(PQgetlength(m_res, m_row, c));
        if (n == 0 && PQgetisnull(m_res, m_row, c)) return false;
        p = PQgetvalue(m_res, m_row, c);
        return true;
    }
    const char* text(int c) const { return PQgetvalue(m_res, m_row, c); }
    size_t length(int c) const { return static_cast<size_t>(PQgetlength(m_res, m_row, c)); }

    void valueOver(int c, tsql::Value& x) {
        if (isNull(c)) {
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

    // Parameter and column types from the description (none yet: the
    // declared ones, and no columns).
    void describe() {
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

    // The type a flexible parameter is declared with: the bound value's
    // (whole numbers as bigint, as the embedded engine keeps them); a null
    // takes the one prepared, text when none is.
    Oid boundType(size_t k) const {
        switch (m_bound[k]) {
            case tsql::Value::Type::Integer: return kInt8Oid;
            case tsql::Value::Type::Real: return kFloat8Oid;
            case tsql::Value::Type::Text: return kTextOid;
            case tsql::Value::Type::Blob: return kByteaOid;
            case tsql::Value::Type::Null: break;
        }
        return m_desc && m_paramTypes[k] ? m_paramTypes[k] : kTextOid;
    }
    // Before a run: a statement with flexible parameters is prepared (again)
    // with them declared as the values bound now, unless it already is.
    // Where the server refuses those types and a preparation stands, that
    // one runs (the server reads each value's text as its type), and the
    // refused types are not asked again.
    int retype() {
        if (std::find(m_flexible.begin(), m_flexible.end(), 1) == m_flexible.end()) return code::kOk;
        std::vector<Oid> want = m_declared;
        for (size_t k = 0; k < m_flexible.size(); ++k)
            if (m_flexible[k]) want[k] = boundType(k);
        if (m_desc && (want == m_declared || want == m_refused)) return code::kOk;
        const std::string name = "appmgr_s" + std::to_string(++m_s->named);
        std::vector<char> flexible = m_flexible;
        std::vector<Oid> types = want;
        bool parsed = false;
        PGresult* d = m_s->prepareDescribed(name, m_sql, types, flexible, parsed);
        if (PQresultStatus(d) != PGRES_COMMAND_OK) {
            const int rc = m_s->failFrom(d);
            PQclear(d);
            if (parsed) m_s->deallocate(name);
            m_s->noteTransaction(true);
            if (!m_desc) return rc;
            m_refused = want;
            return code::kOk;
        }
        adopt(name, d, std::move(types), std::move(flexible));
        return code::kOk;
    }

    void setNull(int k) {
        m_null[k] = 1;
        m_bound[k] = tsql::Value::Type::Null;
    }
    void setInt(int k, int64_t v) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        m_values[k].assign(buf, r.ptr);
        m_null[k] = 0;
        m_formats[k] = 0;
        m_bound[k] = tsql::Value::Type::Integer;
    }
    void setDouble(int k, double v) {
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back the same
        m_values[k].assign(buf, r.ptr);
        m_null[k] = 0;
        m_formats[k] = 0;
        m_bound[k] = tsql::Value::Type::Real;
    }
    void setText(int k, const char* s, size_t n) {
        const void* nul = std::memchr(s, 0, n);
        m_values[k].assign(s, nul ? static_cast<size_t>(static_cast<const char*>(nul) - s) : n);
        m_null[k] = 0;
        // A bytea parameter takes a text's bytes as they are (its text form
        // would read backslashes as escapes).
        m_formats[k] = m_paramTypes[k] == kByteaOid ? 1 : 0;
        m_lengths[k] = static_cast<int>(m_values[k].size());
        m_bound[k] = tsql::Value::Type::Text;
    }
    void setBlob(int k, const void* p, size_t n) {
        m_values[k].assign(static_cast<const char*>(p), n);
        m_null[k] = 0;
        m_formats[k] = 1;
        m_lengths[k] = static_cast<int>(n);
        m_bound[k] = tsql::Value::Type::Blob;
    }
    void setValue(int k, const tsql::Value& v) {
        switch (v.type) {
            case tsql::Value::Type::Null: setNull(k); return;
            case tsql::Value::Type::Integer: setInt(k, v.i); return;
            case tsql::Value::Type::Real: setDouble(k, v.r); return;
            case tsql::Value::Type::Text: setText(k, v.s.data(), v.s.size()); return;
            case tsql::Value::Type::Blob: setBlob(k, v.s.data(), v.s.size()); return;
        }
    }

    // Prepares the text again under a new name (the types as declared) and
    // takes it in place of the old one: false when that fails.
    bool prepareAgain() {
        const std::string name = "appmgr_s" + std::to_string(++m_s->named);
        std::vector<char> flexible = m_flexible;
        std::vector<Oid> types = m_declared;
        bool parsed = false;
        PGresult* d = m_s->prepareDescribed(name, m_sql, types, flexible, parsed);
        if (PQresultStatus(d) != PGRES_COMMAND_OK) {
            PQclear(d);
            if (parsed) m_s->deallocate(name);
            return false;
        }
        adopt(name, d, std::move(types), std::move(flexible));
        return true;
    }

    // Takes a preparation (its name, its description, the types it was
    // declared with) in place of the one the statement had, freeing that.
    void adopt(const std::string& name, PGresult* d, std::vector<Oid> types, std::vector<char> flexible) {
        if (m_desc) {
            PQclear(m_desc);
            m_s->deallocate(m_name);
        }
        m_name = name;
        m_desc = d;
        types.resize(m_values.size(), 0);
        flexible.resize(m_values.size(), 0);
        m_declared = std::move(types);
        m_flexible = std::move(flexible);
        m_refused.clear();
        describe();
    }

    // A statement prepared with flexible parameters may be prepared again
    // before it runs (retype): it never goes along in another's pipeline.
    bool needsRetype() const { return std::find(m_flexible.begin(), m_flexible.end(), 1) != m_flexible.end(); }

    int stepAlong(PgStatement* next) {
        if (m_res && m_row < 0) {
            // Read ahead in the exchange of the statement before it
            // (stepThenRead): its answer while nothing else reached the
            // server since, else it runs now.
            if (m_preloadedAt == m_s->exchanges) {
                m_s->succeeded(m_res, m_readOnly);
                m_row = 0;
                if (m_row < m_rows) return code::kRow;
                clearResult();
                return code::kDone;
            }
            clearResult();
        }
        if (!m_res) {
            const int rc = execute(false, next);
            if (rc != code::kOk) return rc;
            m_row = 0;
        } else {
            ++m_row;
        }
        if (m_row < m_rows) return code::kRow;
        clearResult();  // the next step runs it again
        return code::kDone;
    }

    void pointAtValues() {
        const size_t np = m_values.size();
        m_pointers.resize(np);
        for (size_t k = 0; k < np; ++k) m_pointers[k] = m_null[k] ? nullptr : m_values[k].c_str();
    }
    bool sendPrepared() {
        return PQsendQueryPrepared(m_s->conn, m_name.c_str(), static_cast<int>(m_values.size()), m_pointers.data(),
                                   m_lengths.data(), m_formats.data(), 0);
    }
    // Runs this statement and next in one pipeline (see stepThenRead),
    // inside a transaction wrapped in the savepoint; next keeps its result
    // when all succeeded. This one's result, or the savepoint's failure. A
    // failure after this statement (next's, the release's) rolls back to the
    // savepoint, undoing two reads: this one's rows stand, next runs again
    // at its own step and meets its failure there.
    // A statement that writes is kept apart: inside a transaction its
    // savepoint is released before next takes one of its own, outside one a
    // sync ends its implicit transaction before next runs. A failure of
    // next then rolls back to next's savepoint alone, and the write stands.
    //
    // Which result of the pipeline is which, by [in the wrap][kept apart]
    // (the sync between statements kept apart outside the wrap has none).
    struct WithSlots {
        size_t mine;    // this statement's
        size_t ownEnd;  // the last whose failure is this statement's (its savepoint, it, its own release)
        size_t theirs;  // next's
        size_t count;   // all of them
    };
    static constexpr WithSlots kWithSlots[2][2] = {
        // outside the wrap
        {{0, 0, 1, 2},   // together: this, next
         {0, 0, 1, 2}},  // apart:    this, (sync), next
        // in the wrap
        {{1, 1, 2, 4},   // together: savepoint, this, next, release
         {1, 2, 4, 6}},  // apart:    savepoint, this, release, savepoint, next, release
    };
    PGresult* runWith(PgStatement& next) {
        if (StatementObserver* o = statementObserver()) o->running(next.m_sql.c_str(), next.parameterCount());
        next.pointAtValues();
        const bool guarded = m_s->guards();
        const bool apart = !m_readOnly;
        const WithSlots& slot = kWithSlots[guarded][apart];
        std::vector<PGresult*> results(slot.count, nullptr);
        m_s->pipeline(
            results,
            [&](const ServerLink::Units& units) {
                return sendPrepared() && (!apart || units.apart()) && next.sendPrepared();
            },
            guarded);
        bool all = true;
        for (const PGresult* r : results) all = all && ServerLink::succeeded(r);
        if (all && next.m_identityRead) {
            const PGresult* r = results[slot.theirs];
            m_s->identityCame = PQntuples(r) == 1 && PQnfields(r) == 1;
            m_s->identityNull = m_s->identityCame && PQgetisnull(r, 0, 0);
            if (m_s->identityCame && !m_s->identityNull)
                m_s->identityValue = parseInt(PQgetvalue(r, 0, 0), static_cast<size_t>(PQgetlength(r, 0, 0)));
        } else if (all) {
            next.clearResult();
            next.m_res = results[slot.theirs];
            next.m_rows = PQntuples(next.m_res);
            next.m_row = -1;
            next.m_preloadedAt = m_s->exchanges;
            results[slot.theirs] = nullptr;
        }
        // This statement's answer: the first failure among its own, else its result.
        size_t outcome = slot.mine;
        for (size_t i = 0; i <= slot.ownEnd; ++i) {
            if (!ServerLink::succeeded(results[i])) {
                outcome = i;
                break;
            }
        }
        PGresult* out = results[outcome];
        results[outcome] = nullptr;
        for (PGresult* r : results)
            if (r) PQclear(r);
        if (guarded && outcome > 0 && !all && m_s->status() == PQTRANS_INERROR) m_s->undoGuarded();
        return out;
    }
    // A statement of transaction control (see ServerLink::pendingBegin): a
    // BEGIN outside a transaction is kept to go with the first statement
    // (a BEGIN inside one is ignored, as the server ignores it), a COMMIT or
    // ROLLBACK of a transaction that ran nothing sends nothing, a COMMIT of
    // one that wrote nothing does not wait for its answer; true when it was
    // answered so.
    bool controlledHere() {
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

    int execute(bool again = false, PgStatement* next = nullptr) {
        if (const int rc = retype()) return rc;
        const size_t np = m_values.size();
        if (m_control && controlledHere()) return code::kOk;
        if (StatementObserver* o = statementObserver()) o->running(m_sql.c_str(), static_cast<int>(np));
        pointAtValues();
        PGresult* r = nullptr;
        if (next) {
            r = runWith(*next);
        } else if (m_control && m_s->beginPending()) {
            std::vector<PGresult*> results(1, nullptr);  // the BEGIN goes first
            m_s->pipeline(results, [&](const ServerLink::Units&) { return sendPrepared(); });
            r = results[0];
        } else if (m_control) {
            m_s->exchanged();
            r = PQexecPrepared(m_s->conn, m_name.c_str(), static_cast<int>(np), m_pointers.data(), m_lengths.data(),
                               m_formats.data(), 0);
        } else {
            r = m_s->execPrepared(m_name.c_str(), static_cast<int>(np), m_pointers.data(), m_lengths.data(),
                                  m_formats.data());
        }
        const ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
            // A table the statement reads changed its columns since it was
            // prepared: the server refuses the kept plan (0A000, "cached plan
            // must not change result type"); prepared again from its text and
            // run once more, as the embedded engine does. The failure undid
            // nothing but the statement (its savepoint in a transaction).
            const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
            const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
            if (!again && !m_control && state && std::strcmp(state, "0A000") == 0 && primary &&
                std::strncmp(primary, "cached plan must not change result type", 39) == 0 &&
                m_s->status() != PQTRANS_INERROR && prepareAgain()) {
                PQclear(r);
                return execute(true, next);
            }
            // Only on its first run: the embedded engine finds such an error
            // when it prepares the statement, or, for a statement kept from
            // an earlier run, when it runs it again.
            const int rc = m_s->failFrom(r, !m_ranOnce);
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
            if (!m_s->identityNull) m_s->lastId = m_s->identityValue;
        }
        m_ranOnce = true;
        m_res = r;
        m_rows = PQntuples(r);
        return code::kOk;
    }
    void clearResult() {
        if (m_res) PQclear(m_res);
        m_res = nullptr;
        m_rows = 0;
        m_row = -1;
    }

    std::shared_ptr<ServerLink> m_s;
    std::string m_name;
    std::string m_sql;
    PGresult* m_desc;
    bool m_readOnly;
    bool m_control;  // begins, ends or marks a transaction: never wrapped in a savepoint
    Control m_controlKind;
    unsigned long long m_preloadedAt = 0;  // the link's exchanges when its result was read ahead
    bool m_ranOnce = false;                 // executed since it was prepared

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

// ---- rows in bulk ---------------------------------------------------------

// The server's copy protocol (COPY ... FROM STDIN, text format): rows go as
// lines of tab-separated texts in large pieces, with no statement (and no
// limit on parameters) per row. Inside a transaction it is wrapped in the
// savepoint appmgr_stmt as a statement is: a failed copy undoes itself alone.
// Two exchanges in all: the copy's start (with a pending BEGIN and the
// savepoint), and its rows with its end (with the savepoint's release).
class PgBulkInsert final : public BulkInsert {
public:
    PgBulkInsert(std::shared_ptr<ServerLink> s, bool guarded) : m_s(std::move(s)), m_guarded(guarded) {}
    ~PgBulkInsert() override {
        if (!m_open) return;
        // Dropped unfinished: the server is told to refuse the copy.
        PQputCopyEnd(m_s->conn, "the rows were abandoned");
        while (PGresult* r = PQgetResult(m_s->conn)) PQclear(r);
        if (m_guarded && m_s->status() == PQTRANS_INERROR) m_s->undoGuarded();
        m_s->noteTransaction(true);
    }
    int add(const tsql::Value* row, size_t n) override {
        if (!m_open) return m_s->fail(code::kMisuse, "the copy has ended");
        for (size_t c = 0; c < n; ++c) {
            if (c) m_buf += '\t';
            append(row[c]);
        }
        m_buf += '\n';
        return m_buf.size() >= kPiece ? send() : code::kOk;
    }
    int finish() override {
        if (!m_open) return m_s->fail(code::kMisuse, "the copy has ended");
        int rc = send();
        m_open = false;
        m_s->counted();  // the end of the copy waits for the server's answer
        if (rc != code::kOk) {
            PQputCopyEnd(m_s->conn, "the rows could not be sent");
        } else if (PQputCopyEnd(m_s->conn, nullptr) != 1) {
            rc = m_s->failFrom(nullptr);
        }
        // The copy's answer, then (in the wrap) the release's, sent with it.
        bool first = true;
        while (PGresult* r = PQgetResult(m_s->conn)) {
            if (rc == code::kOk) {
                if (PQresultStatus(r) == PGRES_COMMAND_OK) m_s->succeeded(r, !first);
                else rc = m_s->failFrom(r);
            }
            first = false;
            PQclear(r);
        }
        if (m_guarded && rc != code::kOk && m_s->status() == PQTRANS_INERROR) m_s->undoGuarded();
        if (rc != code::kOk) m_s->noteTransaction(true);
        return rc;
    }

private:
    static constexpr size_t kPiece = 1 << 18;
    int send() {
        if (m_buf.empty()) return code::kOk;
        if (PQputCopyData(m_s->conn, m_buf.data(), static_cast<int>(m_buf.size())) != 1) return m_s->failFrom(nullptr);
        m_buf.clear();
        return code::kOk;
    }
    // A value as the text format writes it: \N for NULL, a blob as bytea's
    // hex, a text up to its first NUL (as it is bound) with backslash, tab,
    // newline and carriage return escaped.
    void append(const tsql::Value& v) {
        switch (v.type) {
            case tsql::Value::Type::Null: m_buf += "\\N"; return;
            case tsql::Value::Type::Integer: m_buf += std::to_string(v.i); return;
            case tsql::Value::Type::Real: {
                if (std::isnan(v.r)) {
                    m_buf += "NaN";
                } else if (std::isinf(v.r)) {
                    m_buf += v.r > 0 ? "Infinity" : "-Infinity";
                } else {
                    char t[32];
                    std::snprintf(t, sizeof t, "%.17g", v.r);
                    m_buf += t;
                }
                return;
            }
            case tsql::Value::Type::Blob: {
                static const char hex[] = "0123456789abcdef";
                m_buf += "\\\\x";
                for (unsigned char ch : v.s) {
                    m_buf += hex[ch >> 4];
                    m_buf += hex[ch & 15];
                }
                return;
            }
            case tsql::Value::Type::Text:
                for (char ch : v.s) {
                    switch (ch) {
                        case '\0': return;
                        case '\\': m_buf += "\\\\"; break;
                        case '\t': m_buf += "\\t"; break;
                        case '\n': m_buf += "\\n"; break;
                        case '\r': m_buf += "\\r"; break;
                        default: m_buf += ch;
                    }
                }
                return;
        }
    }

    std::shared_ptr<ServerLink> m_s;
    const bool m_guarded;
    bool m_open = true;
    std::string m_buf;
};

// ---- the connection ------------------------------------------------------

class PgConnection final : public DriverConnection {
    // A preparation refused for its types: no operator or function for
    // them (42883), none that is the best (42725, `$1 * $2` of two lifted
    // constants), or types that cannot be matched (42804).
    static bool mismatchedTypes(const PGresult* r) {
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        return state && (std::strcmp(state, "42883") == 0 || std::strcmp(state, "42725") == 0 ||
                         std::strcmp(state, "42804") == 0);
    }

public:
    explicit PgConnection(std::shared_ptr<ServerLink> s) : m_s(std::move(s)) {}

    int prepare(const char* sql, size_t n, std::unique_ptr<Statement>& out, bool) override {
        out.reset();
        size_t end = n;
        walkWords(sql, n, [](const std::string&) { return true; }, &end);
        if (isBlank(sql, end)) return m_s->fail(code::kMisuse, "no statement to prepare");
        m_s->deallocateKept();
        std::vector<std::string> named;
        const std::string text = numberNamed(std::string(sql, end), named);
        const std::string name = "appmgr_s" + std::to_string(++m_s->named);
        bool parsed = false;
        std::vector<Oid> types;
        std::vector<char> flexible;
        PGresult* d = m_s->prepareDescribed(name, text, types, flexible, parsed);
        if (PQresultStatus(d) != PGRES_COMMAND_OK && !parsed && flexible.empty() && !named.empty() &&
            mismatchedTypes(d)) {
            // The server typed a parameter from its first place (a text, as
            // an argument of an overloaded function) and another place
            // refuses that type (`bigint = text`): every parameter is then
            // declared as the value bound to it, at the first run.
            flexible.assign(named.size(), 1);
        }
        if (PQresultStatus(d) != PGRES_COMMAND_OK && !parsed && !flexible.empty()) {
            // No declaration the server takes before the values are known:
            // prepared at the first run, with them (retype).
            PQclear(d);
            m_s->clearError();
            out.reset(new PgStatement(m_s, name, text, nullptr, named, std::vector<Oid>(), std::move(flexible)));
            return code::kOk;
        }
        if (PQresultStatus(d) != PGRES_COMMAND_OK) {
            const int rc = m_s->failFrom(d);
            PQclear(d);
            if (parsed) m_s->deallocate(name);
            m_s->noteTransaction(true);
            return rc;
        }
        m_s->clearError();
        out.reset(new PgStatement(m_s, name, text, d, named, std::move(types), std::move(flexible)));
        return code::kOk;
    }
    int exec(const char* sql) override {
        if (StatementObserver* o = statementObserver()) o->running(sql, 0);
        return m_s->run(sql);
    }

    int begin() override {
        if (m_s->status() != PQTRANS_IDLE)
            return m_s->fail(code::kError, "cannot start a transaction within a transaction");
        if (!m_s->usable()) return m_s->run("BEGIN");  // answers what is wrong with the connection
        m_s->beginLater("BEGIN");
        return code::kOk;
    }
    int commit() override {
        switch (m_s->status()) {
            case PQTRANS_IDLE: return m_s->fail(code::kError, "cannot commit: no transaction is active");
            case PQTRANS_INERROR:
                // The server would answer COMMIT by rolling back; the caller
                // learns that its work is lost and rolls back itself.
                return m_s->fail(code::kError,
                                 "cannot commit: a statement of this transaction failed; it can only be rolled back");
            default: break;
        }
        if (m_s->beginPending()) return m_s->endUnsent();
        return m_s->commitNow();
    }
    int rollback() override {
        if (m_s->status() == PQTRANS_IDLE) return m_s->fail(code::kError, "cannot roll back: no transaction is active");
        if (m_s->beginPending()) return m_s->endUnsent();
        const bool undoesTimeout = m_s->busyInTransaction;
        const int rc = m_s->run("ROLLBACK");
        if (rc == code::kOk && undoesTimeout) {
            m_s->busyInTransaction = true;
            m_s->busyTimeoutAfterRollback();
        }
        return rc;
    }
    int savepoint(const std::string& name) override {
        if (!plainName(name)) return badName(name);
        const bool opens = m_s->status() == PQTRANS_IDLE;
        const int rc = m_s->run(((opens ? "BEGIN; SAVEPOINT " : "SAVEPOINT ") + quoted(name)).c_str());
        if (rc != code::kOk) {
            if (opens && m_s->status() != PQTRANS_IDLE) m_s->quietly("ROLLBACK");
            m_s->noteTransaction(true);
            return rc;
        }
        if (opens) m_s->savepointOpened = true;
        m_s->savepoints.push_back(name);
        return rc;
    }
    int release(const std::string& name) override {
        if (!plainName(name)) return badName(name);
        const int rc = m_s->run(("RELEASE SAVEPOINT " + quoted(name)).c_str());
        if (rc != code::kOk) return rc;
        const size_t at = find(name);
        if (at == npos) return rc;
        m_s->savepoints.resize(at);
        // Releasing the savepoint that opened the transaction commits it.
        if (m_s->savepoints.empty() && m_s->savepointOpened) return m_s->commitNow();
        return rc;
    }
    int rollbackTo(const std::string& name) override {
        if (!plainName(name)) return badName(name);
        const int rc = m_s->run(("ROLLBACK TO SAVEPOINT " + quoted(name)).c_str());
        if (rc != code::kOk) return rc;
        const size_t at = find(name);
        if (at != npos) m_s->savepoints.resize(at + 1);
        m_s->busyTimeoutAfterRollback();
        return rc;
    }
    bool inTransaction() const override { return m_s->status() != PQTRANS_IDLE; }
    bool inWriteTransaction() const override { return inTransaction() && m_s->wrote; }
    bool holdsReadSnapshot() const override { return inTransaction() && m_s->ran; }

    int64_t changes() const override { return m_s->changes; }
    int64_t totalChanges() const override { return m_s->totalChanges; }
    int64_t lastInsertId() const override {
        ServerLink& s = *m_s;
        if (!s.lastIdStale || !s.usable()) return s.lastId;
        s.lastIdStale = false;
        // lastval() fails when no sequence was used yet in this session; in
        // a transaction that failure must not spoil it, hence the savepoint.
        const bool inside = s.realStatus() == PQTRANS_INTRANS;
        s.exchanged();
        if (!PQsendQuery(s.conn, inside ? "SAVEPOINT appmgr_lastval; SELECT lastval(); RELEASE appmgr_lastval"
                                        : "SELECT lastval()"))
            return s.lastId;
        bool failed = false;
        while (PGresult* r = PQgetResult(s.conn)) {
            if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
                s.lastId = parseInt(PQgetvalue(r, 0, 0), static_cast<size_t>(PQgetlength(r, 0, 0)));
            else if (PQresultStatus(r) != PGRES_COMMAND_OK)
                failed = true;
            PQclear(r);
        }
        if (failed && inside) s.quietly("ROLLBACK TO SAVEPOINT appmgr_lastval; RELEASE appmgr_lastval");
        return s.lastId;
    }
    bool readsIdentityAlong() const override { return true; }
    Statement* identityRead() override {
        if (m_identityTried || !m_s->usable()) return m_identityRead.get();
        m_identityTried = true;
        // lastval() fails where the session used no sequence yet (an insert
        // of no rows first): the insert stands all the same (see runWith),
        // and lastInsertId then asks as it would have.
        const int code = m_s->code;
        const std::string message = m_s->message;
        static const char kSql[] = "SELECT lastval()";
        std::unique_ptr<Statement> st;
        if (prepare(kSql, sizeof kSql - 1, st, true) == code::kOk) {
            m_identityRead.reset(static_cast<PgStatement*>(st.release()));
            m_identityRead->serveAsIdentityRead();
        }
        m_s->code = code;  // the caller's last error stays
        m_s->message = message;
        return m_identityRead.get();
    }
    bool dataVersion(unsigned&) override { return false; }
    int listen(const std::string& channel) override {
        if (!plainName(channel)) return badName(channel);
        return m_s->run(("LISTEN " + channel).c_str());
    }
    int takeNotifications(int waitMs, std::vector<std::string>& channels) override {
        channels.clear();
        m_s->settle();
        PGconn* c = m_s->conn;
        auto drain = [&] {
            while (PGnotify* n = PQnotifies(c)) {
                channels.emplace_back(n->relname);
                PQfreemem(n);
            }
        };
        auto lost = [&] { return m_s->fail(code::kConnectionLost, oneLine(PQerrorMessage(c))); };
        if (PQstatus(c) != CONNECTION_OK || !PQconsumeInput(c)) return lost();
        drain();
        if (!channels.empty() || waitMs <= 0) return code::kOk;
        pollfd p{PQsocket(c), POLLIN, 0};
        if (p.fd < 0) return lost();
        if (poll(&p, 1, waitMs) > 0) {
            if (!PQconsumeInput(c)) return lost();
            drain();
        }
        return code::kOk;
    }
    bool schemaChangeCount(int64_t& n) const override {
        n = m_s->schemaChanges;
        return true;
    }
    bool rollbackCount(int64_t& n) const override {
        n = m_s->rollbacks;
        return true;
    }
    bool lost() const override { return m_s->lost || PQstatus(m_s->conn) == CONNECTION_BAD; }
    int lastErrorCode() const override { return m_s->code; }
    const char* lastError() const override { return m_s->message.c_str(); }
    void setBusyTimeout(int ms) override {
        m_s->busyMs = ms;
        m_s->applyBusyTimeout();
    }
    int bulkInsert(const std::string& table, const std::vector<std::string>& columns,
                   std::unique_ptr<BulkInsert>& out) override {
        out.reset();
        if (!m_s->usable()) return m_s->run("SELECT 1");  // answers what is wrong with the connection
        auto name = [](const std::string& n) {
            std::string q = "\"";
            for (char c : n) q += c == '"' ? std::string("\"\"") : std::string(1, c);
            return q + "\"";
        };
        std::string sql = "COPY " + name(table) + " (";
        for (size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + name(columns[i]);
        sql += ") FROM STDIN";
        // One text, one exchange up to the copy's start: a pending BEGIN, the
        // savepoint of the wrap, the copy, and the wrap's release, which the
        // server runs once the copy has ended (its answer comes with the
        // copy's, see PgBulkInsert::finish). A failure skips the rest of the
        // text, so the release never runs after a failed copy.
        const bool guarded = m_s->guards();
        const std::string begin = m_s->takeBegin();
        std::string text = begin.empty() ? std::string() : begin + ";\n";
        if (guarded) text += "SAVEPOINT appmgr_stmt;\n" + sql + ";\nRELEASE SAVEPOINT appmgr_stmt";
        else text += sql;
        m_s->exchanged();
        if (!PQsendQuery(m_s->conn, text.c_str())) return m_s->failFrom(nullptr);
        int rc = code::kOk;
        bool copying = false;
        while (PGresult* r = PQgetResult(m_s->conn)) {
            const ExecStatusType st = PQresultStatus(r);
            if (st == PGRES_COPY_IN) {
                PQclear(r);
                copying = rc == code::kOk;
                break;
            }
            if (rc == code::kOk && st != PGRES_COMMAND_OK) rc = m_s->failFrom(r);
            else if (rc == code::kOk) m_s->succeeded(r, true);
            PQclear(r);
        }
        if (!copying) {
            if (rc == code::kOk) rc = m_s->failFrom(nullptr);
            while (PGresult* more = PQgetResult(m_s->conn)) PQclear(more);
            if (guarded && m_s->status() == PQTRANS_INERROR) m_s->undoGuarded();
            m_s->noteTransaction(true);
            return rc;
        }
        m_s->clearError();
        out.reset(new PgBulkInsert(m_s, guarded));
        return code::kOk;
    }
    bool isNativeIdentity(const std::string& schema, const std::string& table, const std::string& column) override {
        if (!m_s->usable()) return false;
        // Names are compared as the server folds unquoted ones (to lower case).
        static const char kSql[] =
            "SELECT 1 FROM information_schema.columns WHERE is_identity = 'YES' AND table_schema = CASE $1::text"
            " WHEN 'main' THEN current_schema()"
            " WHEN 'temp' THEN (SELECT nspname FROM pg_catalog.pg_namespace WHERE oid = pg_catalog.pg_my_temp_schema())"
            " ELSE $1::text END AND lower(table_name) = lower($2::text) AND lower(column_name) = lower($3::text)";
        const char* values[] = {schema.c_str(), table.c_str(), column.c_str()};
        m_s->exchanged();
        PGresult* r = PQexecParams(m_s->conn, kSql, 3, nullptr, values, nullptr, nullptr, 0);
        const bool has = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
        PQclear(r);
        return has;
    }
    const Engine& owningEngine() const override { return postgres::engine(); }

private:
    static constexpr size_t npos = static_cast<size_t>(-1);
    // The newest savepoint of that name taken through savepoint().
    size_t find(const std::string& name) const {
        const std::vector<std::string>& v = m_s->savepoints;
        for (size_t i = v.size(); i-- > 0;)
            if (strcasecmp(v[i].c_str(), name.c_str()) == 0) return i;
        return npos;
    }
    // A plain name quoted, so that a reserved word ("outer") serves as well,
    // and folded as the server folds it unquoted (the embedded engine
    // compares savepoint names without regard to case).
    static std::string quoted(const std::string& name) {
        std::string q = "\"";
        for (char c : name) q += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return q + "\"";
    }
    int badName(const std::string& name) {
        return m_s->fail(code::kMisuse, "'" + name + "' is not a plain savepoint name");
    }

    std::shared_ptr<ServerLink> m_s;
    std::unique_ptr<PgStatement> m_identityRead;  // see identityRead
    bool m_identityTried = false;
};

void dropNotice(void*, const char*) {}

// Where a connection string points, for the message of a failed open:
// its hosts, ports and database as given (never its other options).
std::string whereOf(PQconninfoOption* opts) {
    std::string host, port, db;
    for (PQconninfoOption* o = opts; o && o->keyword; ++o) {
        if (!o->val) continue;
        if (std::strcmp(o->keyword, "host") == 0 || (std::strcmp(o->keyword, "hostaddr") == 0 && host.empty()))
            host = o->val;
        else if (std::strcmp(o->keyword, "port") == 0)
            port = o->val;
        else if (std::strcmp(o->keyword, "dbname") == 0)
            db = o->val;
    }
    return "host " + (host.empty() ? std::string("(default)") : host) + ", port " +
           (port.empty() ? std::string("(default)") : port) + ", database " +
           (db.empty() ? std::string("(default)") : db);
}

// Whether a failed open was the server refusing the session for good: the
// database missing (3D000), the role or its password refused (class 28), no
// right to connect (class 42), a password it asked for that the client does
// not have. Such a server was reached, and running the
// work again cannot help; a server that was not reached, or one that turns
// sessions away for now (starting up, shutting down, too many clients), is
// unreachable. libpq keeps no SQLSTATE of a failed open and gives the
// server's words in the server's language: when its message holds an answer
// of the server (set out by libpq as "<severity>:  <text>"), the open is
// made once more with libpq told to give the SQLSTATE instead. Should that
// one succeed, conn is open after all.
bool refusedForGood(PGconn* conn) {
    // The server asked for a password and none was at hand (no password file entry).
    if (PQconnectionNeedsPassword(conn)) return true;
    const char* message = PQerrorMessage(conn);
    if (!message || !std::strstr(message, ":  ")) return false;
    const PGVerbosity was = PQsetErrorVerbosity(conn, PQERRORS_SQLSTATE);
    PQreset(conn);
    PQsetErrorVerbosity(conn, was);
    if (PQstatus(conn) == CONNECTION_OK) return false;
    const std::string again = PQerrorMessage(conn);
    const size_t at = again.rfind(":  ");
    if (at == std::string::npos || again.size() < at + 8) return false;
    const std::string state = again.substr(at + 3, 5);
    return state == "3D000" || state.compare(0, 2, "28") == 0 || state.compare(0, 2, "42") == 0;
}

// Seconds an open waits for a server when the connection string names no
// connect_timeout (README, [Database] sPgConnInfo).
constexpr const char* kDefaultConnectTimeout = "10";

// The connection string target gives (empty: [Database] sPgConnInfo),
// refused when it is none or holds a password; where: the place it names;
// bounded (when asked): whether it (or the environment) names a connect_timeout.
std::string checkedConninfo(const std::string& target, std::string& where, bool* bounded = nullptr) {
    const platform::Setting& setting = platform::settings::kPgConnInfo;
    const std::string named = std::string("[") + setting.section + "] " + setting.name;
    std::string conninfo = target;
    if (conninfo.find_first_not_of(" \t\r\n") == std::string::npos) platform::Settings::getString(setting, conninfo);
    if (conninfo.find_first_not_of(" \t\r\n") == std::string::npos)
        throw std::runtime_error(named + " is not set: no PostgreSQL server to open");
    // The text is never repeated in a message: it may hold a secret.
    char* parseError = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &parseError);
    if (!opts) {
        PQfreemem(parseError);
        throw std::runtime_error(named + " is not a valid libpq connection string or URI");
    }
    for (PQconninfoOption* o = opts; o->keyword; ++o) {
        if (o->val && *o->val &&
            (std::strcmp(o->keyword, "password") == 0 || std::strcmp(o->keyword, "sslpassword") == 0)) {
            // The keyword lives in the options: its text is taken before they are freed.
            const std::string which = o->keyword;
            PQconninfoFree(opts);
            throw std::runtime_error(named + " holds a password (" + which +
                                     "), which the settings must not: give it in a password file "
                                     "(PGPASSFILE or passfile=) or a service file");
        }
    }
    where = whereOf(opts);
    if (bounded) {
        // Without a bound, an open against a server that takes the
        // connection and never answers waits for ever: a string (or the
        // environment) that names none gets the default bound.
        *bounded = std::getenv("PGCONNECT_TIMEOUT") != nullptr;
        for (PQconninfoOption* o = opts; o->keyword && !*bounded; ++o)
            *bounded = std::strcmp(o->keyword, "connect_timeout") == 0 && o->val && *o->val;
    }
    PQconninfoFree(opts);
    return conninfo;
}

// A connection to the server's maintenance database (postgres, else
// template1) with everything else of conninfo kept; null when neither
// takes the session.
PGconn* maintenanceConnection(const std::string& conninfo) {
    for (const char* db : {"postgres", "template1"}) {
        const char* keys[] = {"dbname", "dbname", "client_encoding", "fallback_application_name", nullptr};
        const char* values[] = {conninfo.c_str(), db, "UTF8", "appmgrdb", nullptr};
        PGconn* c = PQconnectdbParams(keys, values, 1);
        if (c && PQstatus(c) == CONNECTION_OK) {
            PQsetNoticeProcessor(c, dropNotice, nullptr);
            return c;
        }
        if (c) PQfinish(c);
    }
    return nullptr;
}

// The database conninfo names: its dbname, else PGDATABASE, else (as libpq
// does) the role's name, asked of the server on c.
std::string databaseNamed(const std::string& conninfo, PGconn* c) {
    std::string db;
    if (PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), nullptr)) {
        for (PQconninfoOption* o = opts; o->keyword; ++o)
            if (std::strcmp(o->keyword, "dbname") == 0 && o->val) db = o->val;
        PQconninfoFree(opts);
    }
    if (db.empty())
        if (const char* e = std::getenv("PGDATABASE")) db = e;
    if (db.empty()) db = PQuser(c) ? PQuser(c) : "";
    return db;
}

class PgEngine final : public Engine {
public:
    const char* name() const override { return "postgresql"; }
    std::unique_ptr<DriverConnection> open(const std::string& target) const override {
        std::string where;
        bool bounded = false;
        const std::string conninfo = checkedConninfo(target, where, &bounded);

        const char* keys[] = {"dbname", "client_encoding", "fallback_application_name",
                              bounded ? nullptr : "connect_timeout", nullptr};
        const char* values[] = {conninfo.c_str(), "UTF8", "appmgrdb", bounded ? nullptr : kDefaultConnectTimeout,
                                nullptr};
        auto s = std::make_shared<ServerLink>();
        s->conn = PQconnectdbParams(keys, values, 1);
        if (!s->conn) throw std::runtime_error("cannot open the configuration database on PostgreSQL: out of memory");
        if (PQstatus(s->conn) != CONNECTION_OK) {
            const std::string why =
                "cannot open the configuration database on PostgreSQL (" + where + "): " + oneLine(PQerrorMessage(s->conn));
            if (refusedForGood(s->conn)) throw std::runtime_error(why);
            if (PQstatus(s->conn) != CONNECTION_OK) throw Unreachable(why);
        }
        if (PQserverVersion(s->conn) < 150000)
            throw std::runtime_error("cannot open the configuration database on PostgreSQL (" + where +
                                     "): the server is older than PostgreSQL 15");
        PQsetNoticeProcessor(s->conn, dropNotice, nullptr);
        // The text forms the statement reads results in, and texts read as
        // the library writes them: a backslash in a quoted text is a
        // backslash, whatever the role, the database or the connection
        // string's options set (every LIKE pattern and quoted value relies
        // on it).
        // The search path names the library's own schemas only: the schemas
        // the configured path names (the tables' schema first; public when
        // it names none), never "$user" (a schema named like the role, made
        // by anyone allowed to create schemas, would take over the tables'
        // unqualified names), then tsql and dbo, and the connection's own
        // tables (pg_temp) last, so that an unqualified name finds the
        // database's table even where a temporary one has its name (the
        // dialect's mainTable relies on it); a path that names pg_temp
        // itself keeps it where it stands.
        if (!s->quietly("SET bytea_output = hex; SET extra_float_digits = 1; SET standard_conforming_strings = on;"
                        " WITH p AS (SELECT pg_catalog.btrim(x) AS e, n FROM pg_catalog.unnest(pg_catalog.string_to_array("
                        "pg_catalog.current_setting('search_path'), ',')) WITH ORDINALITY AS u(x, n)),"
                        " k AS (SELECT e, n, pg_catalog.lower(pg_catalog.btrim(e, '\"')) AS b FROM p"
                        " WHERE e <> '' AND pg_catalog.btrim(e, '\"') <> '$user')"
                        " SELECT pg_catalog.set_config('search_path', pg_catalog.array_to_string("
                        " CASE WHEN EXISTS (SELECT 1 FROM k WHERE b NOT IN ('tsql', 'dbo', 'pg_temp', 'pg_catalog'))"
                        " THEN ARRAY[]::text[] ELSE ARRAY['public'] END"
                        " || ARRAY(SELECT e FROM k ORDER BY n)"
                        " || ARRAY(SELECT w FROM pg_catalog.unnest(ARRAY['tsql', 'dbo', 'pg_temp']) WITH ORDINALITY AS"
                        " v(w, m) WHERE w NOT IN (SELECT b FROM k) ORDER BY m), ', '), false)")) {
            if (PQstatus(s->conn) == CONNECTION_BAD)
                throw Unreachable("cannot open the configuration database on PostgreSQL (" + where +
                                  "): " + oneLine(PQerrorMessage(s->conn)));
            throw std::runtime_error("cannot open the configuration database on PostgreSQL (" + where +
                                     "): " + oneLine(PQerrorMessage(s->conn)));
        }
        return std::unique_ptr<DriverConnection>(new PgConnection(std::move(s)));
    }
    std::unique_ptr<DriverConnection> openReadOnly(const std::string& target) const override {
        std::unique_ptr<DriverConnection> c = open(target);
        if (c->exec("SET default_transaction_read_only = on") != code::kOk)
            throw std::runtime_error(std::string("cannot open the configuration database on PostgreSQL to read: ") +
                                     c->lastError());
        return c;
    }
    bool makeDatabase(const std::string& target) const override {
        std::string where;
        const std::string conninfo = checkedConninfo(target, where);
        {
            // Reached already: nothing to make (a server that refuses the
            // session for another reason answers that reason below).
            const char* keys[] = {"dbname", "fallback_application_name", nullptr};
            const char* values[] = {conninfo.c_str(), "appmgrdb", nullptr};
            PGconn* c = PQconnectdbParams(keys, values, 1);
            const bool open = c && PQstatus(c) == CONNECTION_OK;
            if (c) PQfinish(c);
            if (open) return false;
        }
        PGconn* c = maintenanceConnection(conninfo);
        if (!c) {
            open(target);  // throws the reason the server gives for the database itself
            return false;
        }
        const std::string db = databaseNamed(conninfo, c);
        const char* params[] = {db.c_str()};
        PGresult* r = PQexecParams(c, "SELECT 1 FROM pg_catalog.pg_database WHERE datname = $1", 1, nullptr, params,
                                   nullptr, nullptr, 0);
        const bool exists = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
        PQclear(r);
        if (exists) {
            PQfinish(c);
            open(target);  // it exists but refuses this session: the server's reason
            return false;
        }
        char* quoted = PQescapeIdentifier(c, db.c_str(), db.size());
        const std::string create = std::string("CREATE DATABASE ") + (quoted ? quoted : "\"\"");
        if (quoted) PQfreemem(quoted);
        r = PQexec(c, create.c_str());
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            const std::string why = oneLine(PQresultErrorMessage(r));
            const bool noRight = state && std::strcmp(state, "42501") == 0;
            PQclear(r);
            PQfinish(c);
            if (noRight)
                throw std::runtime_error("the server's database does not exist (" + where +
                                         ") and this role may not create databases: run createdb " + db +
                                         " first (as a role that may), then run this again");
            throw std::runtime_error("cannot create the server's database (" + where + "): " + why);
        }
        PQclear(r);
        PQfinish(c);
        return true;
    }
    void removeDatabase(const std::string& target) const override {
        std::string where;
        const std::string conninfo = checkedConninfo(target, where);
        PGconn* c = maintenanceConnection(conninfo);
        if (!c)
            throw std::runtime_error("the database made on the PostgreSQL server (" + where +
                                     ") could not be removed: no maintenance database could be reached");
        const std::string db = databaseNamed(conninfo, c);
        char* quoted = PQescapeIdentifier(c, db.c_str(), db.size());
        std::string why = quoted ? std::string() : oneLine(PQerrorMessage(c));
        const std::string drop = quoted ? std::string("DROP DATABASE IF EXISTS ") + quoted + " WITH (FORCE)" : "";
        if (quoted) PQfreemem(quoted);
        // FORCE ends the sessions on it, but one that connects in between
        // (the process's change listener coming back, say) keeps it in
        // use: tried again for a few seconds before the failure is told.
        for (int attempt = 0; !drop.empty() && attempt < 50; ++attempt) {
            PGresult* r = PQexec(c, drop.c_str());
            const bool dropped = PQresultStatus(r) == PGRES_COMMAND_OK;
            why = oneLine(PQerrorMessage(c));
            PQclear(r);
            if (dropped) {
                PQfinish(c);
                return;
            }
            if (PQstatus(c) != CONNECTION_OK) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        PQfinish(c);
        throw std::runtime_error("the database made on the PostgreSQL server (" + where +
                                 ") could not be removed: " + why);
    }
    std::string where(const std::string& target) const override {
        std::string where;
        checkedConninfo(target, where);
        return "the PostgreSQL server (" + where + ")";
    }
    unsigned long long roundTrips() const override { return g_roundTrips.load(std::memory_order_relaxed); }
};

}  // namespace

const Engine& engine() {
    static const PgEngine e;
    return e;
}

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
