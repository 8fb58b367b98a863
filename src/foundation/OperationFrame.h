// The one frame every interface operation runs in: entry trace, transaction
// guard (and hint), ensureTran, reading rows through an access template, a
// bare binding or the database layer's row readers, commit, success trace,
// result code and error text. An operation keeps only what is its own: its
// filter or parameters, its skip rules and its row mapping. Departures of a
// particular operation are options of the frame (FrameOptions), never a copy
// of the steps. Lives on one operation's stack; one thread; no lock.
//
// Usage (a list read on a table; a cursor or procedure works the same way
// with CursorWrapper / SprocWrapper and getCursor()->setValues(...)):
//
//   unsigned int AdaptersInterfaceDB::getClientList(std::list<unsigned long>& ids,
//           std::list<std::string>& names, std::string& err, unsigned long orvaneId,
//           void* tran, int hide) {
//       OperationFrame f("AdaptersInterfaceDB::getClientList", tran, err);
//       f.enter("called with parameters orvaneId [%d], hide [%d]", (int)orvaneId, hide);
//       if (int rc = f.begin()) return rc;            // guard, hint, ensureTran
//       TableWrapper<APP_Client, APP_Client_t> t(f.name(), f.tran());  // after the frame
//       t.setWhere("id > 1");
//       int rc = f.fetchAll(t, [&](const APP_Client_t& r) {
//           if (hideClient(hide, r.status, r.specialClientFlags)) return;
//           ids.push_back(static_cast<long>(r.id));
//           names.push_back(r.name);
//       });
//       return f.end(rc);                             // commit, success trace
//   }
//
// Declaring the template after the frame makes every way out (exceptions
// included) destroy it first (closing its cursor, deleting its binding),
// then the guard (rolling back an own transaction still open), then the
// trace object. Options, e.g.:
//   OperationFrame f(name, tran, err, FrameOptions().hint6().end(FrameEnd::NoCommit).success(nullptr));
//   OperationFrame f(name, tran, err, FrameOptions().noGuard());   // bindings on the caller's
//                                                                  // transaction as passed, or on null
//
// Row callbacks take the row (const X_t&) and return void, or int: non-zero
// stops the read and becomes its result (the callback has set err itself).
//
// Running again after a conflict: an operation that writes in a transaction
// of its own can lose to another writer (SQLite busy; on a server, a row
// it writes changed since its snapshot, a deadlock or a lock not had in
// time), which the layer answers DB_ERR_BUSY with the transaction rolled
// back. Written as a body run by OperationFrame::run, it is then run again
// from its start on a new frame and a new transaction, after a pause of
// random length whose range grows with each attempt (bounded), at most
// [Database] dConflictRetries times. The same holds for a connection to a
// database server lost before COMMIT was sent (DB_ERR_CONNECTION_LOST: the
// server undid the work; the next attempt opens a new connection, to the
// promoted standby after a failover). A COMMIT whose answer was lost
// (DB_ERR_COMMIT_IN_DOUBT) is never run again: it may have committed.
//
//   return OperationFrame::run("X::op", tran, err, FrameOptions().writes(), [&](OperationFrame& f) -> unsigned {
//       if (int rc = f.begin()) return rc;
//       ...                                       // reads and writes on f.tran()
//       return f.end(0);
//   });
//
// Only what the rollback undid may happen before the failure: the body
// changes nothing of the caller's but its results (it sets every output
// anew; an in/out argument it changes, such as a request text the reply is
// written over, is named by FrameOptions::restores, and each run starts
// from the value the caller passed), and it calls f.outsideEffect() before
// anything the rollback cannot undo (a file written, a message sent, rows
// handed to the host's callback); a failure after that goes back as it is.
// On the caller's transaction, or on one joined as a savepoint, nothing
// runs again: the failure goes back, and the caller's transaction is
// rolled back whole.
//
//   return OperationFrame::run("X::request", tran, err, FrameOptions().writes().restores(xml), ...);
//
// A body may answer a failure with a code of the operation's own (a
// procedure's answer read whole as one text tells no lost conflict from
// any other failure): after a statement of its transaction was answered
// busy, run() takes that answer for DB_ERR_BUSY, so no body tells them
// apart itself (see run()).
#pragma once
#include "db/layer/DBcodes.h"
#include "db/layer/DBnames.h"
#include "db/layer/DBtable.h"
#include "db/layer/DBtran.h"
#include "event/EvEventWrapper.h"
#include "foundation/TranWrapper.h"
#include "util/ConflictPause.h"
#include "util/Format.h"

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// An in/out argument of an operation (FrameOptions::restores): where it is,
// and how its value is copied and put back, whatever its type.
struct InOutArg {
    void* at;
    std::shared_ptr<void> (*copy)(const void* at);
    void (*putBack)(void* at, const void* copied);

    template <class T>
    static InOutArg of(T& value) {
        return {&value, [](const void* at) -> std::shared_ptr<void> { return std::make_shared<T>(*static_cast<const T*>(at)); },
                [](void* at, const void* copied) { *static_cast<T*>(at) = *static_cast<const T*>(copied); }};
    }
};

// How a trace line is written.
enum class FrameTrace {
    AsEntry,         // (success trace only) the same call as the entry trace
    DebugLvl,        // EvEventWrapper::DebugLvl(source, level, ...)
    Debug,           // a trace object's Debug(level, ...): the same line as DebugLvl
    DebugUnlevelled, // a trace object's Debug(...) without a level (EvEventWrapper::DebugSrc)
    EvDebugLvl,      // EvDebug::DebugLvl(source, level, ...) (operations tracing through an event object)
    LogWriter,       // g_ptrLogWriter (the platform's shared writer, gated by its own level; -1 always)
};

// How a successful operation ends its transaction.
enum class FrameEnd {
    Commit,             // commitIfOwnTran; its code becomes the result
    NoCommit,           // nothing: an own transaction ends by the guard's rollback
    CommitOrRollback,   // commit on success, rollbackIfOwnTran on failure
};

constexpr const char* kCompletedSuccessfully = "completed successfully.";
constexpr const char* kCompletedNoPeriod = "completed successfully";

struct FrameOptions {
    FrameTrace traceCall = FrameTrace::DebugLvl;
    FrameTrace successCall = FrameTrace::AsEntry;
    int traceLevel = 5;
    const char* successText = kCompletedSuccessfully;  // null: no success trace
    bool setHint6 = false;
    // The operation writes: an own transaction takes the write lock when it
    // starts, so its reads and writes see one state and its first write never
    // meets a writer that committed after its reads. Without it an own
    // transaction takes the lock at its first write; a write that then finds
    // the database changed fails busy and the transaction is rolled back whole.
    bool writesUpFront = false;
    // The operation runs one statement that only reads (one SELECT, or one
    // procedure whose body reads with one statement and asks nothing of the
    // transaction or the session, such as @@TRANCOUNT, @@IDENTITY or a #temp
    // table): SQLite reads a statement in a
    // snapshot of its own, so an own transaction begins and commits nothing
    // and the read ends with the statement. With no transaction of the
    // caller's and none open on the thread, not even that is made: no guard,
    // tran() is null and the statement runs on the thread's connection for
    // work outside any transaction. Not with writes().
    bool singleRead = false;
    bool withGuard = true;  // without: tran() is the caller's transaction as passed
    FrameEnd endKind = FrameEnd::Commit;
    // Reads: a failing open/fetch/row read copies the failure text into err.
    // Whatever these say, a read that could not reach the database (it could
    // not be opened, or the server connection is gone) or was refused a right
    // the library's role lacks puts its text into err: only a statement's own
    // failure may be reported by its code alone.
    bool openErrorToErr = true;
    bool fetchErrorToErr = true;
    // Reads: an own line "<fetchErrorLine>" through EvDebug::Error with the
    // template's error text as its one %s argument, on a fetch failure.
    const char* fetchErrorLine = nullptr;
    // One-row reads: report the database layer's 1004 (several rows, the
    // first is in the buffer) instead of counting it as a row read (0).
    bool keepMultipleRows = false;
    // runNoRows: report a result with no row as 100 (what the database layer
    // answers when a procedure that selected nothing is opened) instead of 0.
    bool keepEmptyResult = false;
    // The guard's own name (its failure lines), when it is not the frame's.
    const char* guardName = nullptr;
    // In/out arguments a run changes (a request text the reply is written
    // over, flags or-ed into, a record the run fills in): run() copies them
    // when it starts and puts them back before each run again, as it puts
    // err back, so that every run starts from what the caller passed.
    std::vector<InOutArg> inOut;

    FrameOptions& trace(FrameTrace t) { traceCall = t; return *this; }
    FrameOptions& successTrace(FrameTrace t) { successCall = t; return *this; }
    FrameOptions& level(int l) { traceLevel = l; return *this; }
    FrameOptions& success(const char* text) { successText = text; return *this; }
    FrameOptions& hint6() { setHint6 = true; return *this; }
    FrameOptions& writes(bool on = true) { writesUpFront = on; if (on) singleRead = false; return *this; }
    FrameOptions& readsOnce() { singleRead = true; writesUpFront = false; return *this; }
    FrameOptions& noGuard() { withGuard = false; return *this; }
    FrameOptions& end(FrameEnd e) { endKind = e; return *this; }
    FrameOptions& keepOpenError() { openErrorToErr = false; return *this; }
    FrameOptions& fetchError(const char* line) { fetchErrorLine = line; return *this; }
    FrameOptions& noErrorText() { openErrorToErr = fetchErrorToErr = false; return *this; }
    FrameOptions& keep1004() { keepMultipleRows = true; return *this; }
    FrameOptions& keepNoRows() { keepEmptyResult = true; return *this; }
    FrameOptions& guardNamed(const char* name) { guardName = name; return *this; }
    template <class... T>
    FrameOptions& restores(T&... values) {
        (inOut.push_back(InOutArg::of(values)), ...);
        return *this;
    }
};

class OperationFrame {
public:
    // name: the qualified name ("AdaptersInterfaceDB::getClientList"), a text
    // that outlives the frame (a literal). tran: the caller's transaction or
    // null. err: the caller's error text, written only on failure.
    OperationFrame(const char* name, void* tran, std::string& err, const FrameOptions& options = FrameOptions())
        : m_name(name), m_callerTran(static_cast<DBtran*>(tran)), m_err(err), m_opt(options) {}
    // A caller's text with a NUL noted for a statement that never ran
    // (krdb::noteCallersText) ends with the operation.
    // A run of work begun to read that was refused a write makes the
    // operation known as a writer (knownWriter).
    ~OperationFrame() {
        krdb::forgetCallersTextNote();
        if (m_readsOnly) learnIfRefused();
    }

    // Entry trace through the frame's trace call at its level.
    void enter(const char* format, ...) KR_PRINTF(2, 3);
    // A further trace of the operation through the same call and level.
    void trace(const char* format, ...) KR_PRINTF(2, 3);
    void traceAt(int level, const char* format, ...) KR_PRINTF(3, 4);
    // Whether traceAt(level, ...) would write its line: an argument that is
    // costly to build (an XML text rendered for the log) is built only then.
    bool traces(int level) const;
    // A further trace through another call (e.g. a failure line written
    // unlevelled by an operation that otherwise traces levelled).
    void traceVia(FrameTrace call, int level, const char* format, ...) KR_PRINTF(4, 5);
    // A failure line of the operation's own (EvDebug::Error under the name).
    void error(const char* format, ...) KR_PRINTF(2, 3);

    // Builds the guard on the caller's transaction (unless noGuard), sets
    // hint 6 when asked, and calls ensureTran (an own transaction takes the
    // write lock up front when the options say the operation writes). 0, or the guard's code with
    // its text already in err: the operation then returns it at once.
    int begin();

    // The transaction every template and binding of the operation is built
    // on: the guard's (the caller's or its own); without a guard, the
    // caller's as passed (may be null), never started or ended by the frame
    // (a single read that needed none: null).
    DBtran* tran() const { return m_guard ? static_cast<DBtran*>(*m_guard) : m_callerTran; }
    TranWrapper* guard() { return m_guard ? &*m_guard : nullptr; }
    const char* name() const { return m_name; }
    std::string& err() { return m_err; }
    FrameOptions& options() { return m_opt; }

    // Runs body(frame) on a frame made from the arguments, and again on a
    // new one (err and the options' in/out arguments as they were before
    // the first run) after a conflict that rolled back the frame's own
    // outermost transaction, as the top of the file says. Returns the
    // body's last result, but for a run that lost a conflict: a body that
    // answers a failure with a code of the operation's own after a
    // statement of its transaction was answered busy (lostConflict) may not
    // tell that conflict from any other failure (a procedure's answer read
    // whole as one text), so the run counts as answered DB_ERR_BUSY: it runs
    // again, and one that may not (the caller's transaction, no run left, an
    // outside effect) answers DB_ERR_BUSY, the caller's to run again. A
    // failure with no statement answered busy keeps the body's code.
    template <class Body>
    static auto run(const char* name, void* tran, std::string& err, const FrameOptions& options, Body&& body)
            -> decltype(body(std::declval<OperationFrame&>())) {
        using Result = decltype(body(std::declval<OperationFrame&>()));
        countOperation();
        const std::string errBefore = err;
        const std::vector<std::shared_ptr<void>> asked = copyInOut(options);
        std::vector<std::string> claims;
        bool asWriter = false;
        for (int attempt = 1;;) {
            int last;
            bool refusedAsReader;
            {
                OperationFrame f(name, tran, err, options);
                f.m_runAgain = attempt > 1;
                f.m_lastRun = attempt > platform::conflictRetries();
                f.m_byRun = true;
                f.m_asWriter = asWriter;
                f.m_claimsFirst.swap(claims);
                Result rc = body(f);
                if (f.lostWithOwnCode(static_cast<int>(rc))) rc = static_cast<Result>(DB_ERR_BUSY);
                last = static_cast<int>(rc);
                refusedAsReader = f.refusedAsReader();
                if (!refusedAsReader && !f.runsAgain(last, attempt)) return rc;
                if (!refusedAsReader) claims = claimsOfLostRun(last, attempt);
            }  // the guard rolls the own transaction back, if still open
            err = errBefore;
            putBackInOut(options, asked);
            if (refusedAsReader) {
                // Not a conflict: the work wrote where it was taken for a
                // reader. It runs again at once, as the writer it is.
                asWriter = true;
                continue;
            }
            pauseBeforeRunning(name, attempt, last);
            ++attempt;
        }
    }
    // Whether the operation named so (the literal its frame was given) is
    // known in this process to write, though its options do not say so:
    // one of its runs wrote in a transaction begun to read only.
    static bool knownWriter(const char* name);

    // What run() has done in this process since it started: how many
    // operations it ran and how many times one of them ran again after a
    // conflict (their ratio is the retry rate the benchmark prints).
    struct RunCounts {
        unsigned long long operations = 0;
        unsigned long long runsAgain = 0;
    };
    static RunCounts runCounts();
    // Whether a result is one that runs a body again (a conflict lost, or the
    // connection lost before COMMIT): for an operation that answers its own
    // code for a failure yet lets run() see these.
    static bool retryable(int rc);
    // Whether the transaction the body works in (its own, or the caller's)
    // lost a conflict to another writer: one of its statements was answered
    // busy, so it can no longer commit (noted too when the frame's commit
    // answered busy, or its rollback ended a transaction that had). run()
    // asks it of a body that answered a code of its own (see run()).
    bool lostConflict() const {
        const DBtran* t = tran();
        return m_lostConflict || (t && t->answeredBusy());
    }
    // From here on a failure goes back as it is: something the rollback
    // cannot undo has happened (see the top of the file).
    void outsideEffect() { m_outsideEffect = true; }
    // The body's next statement is a procedure call that ends its work:
    // after it the body fails when the call's return code or the last
    // value of its answer's column verdict (null: the return code alone)
    // is not 0, and otherwise runs nothing more before end(0). The frame's own outermost transaction
    // may then commit with the call, in its exchange with a database
    // server (DBtran::commitWithNextCall); a caller's is left as it is.
    void lastCallDecides(const char* verdict);

    // ---- reads. W is a CursorWrapper/TableWrapper/SprocWrapper or a bare
    // binding (a DBtable). OnRow: see the top of the file.

    // Open, fetch until 100, close. 0 after the last row (none is fine);
    // open/fetch failure: its code, err = the failure text; close failure:
    // its code, err untouched; a callback's non-zero result: that result.
    template <class W, class OnRow>
    int fetchAll(W& w, OnRow&& onRow) {
        return readRows(w, std::forward<OnRow>(onRow), false);
    }
    // Open, one fetch, close. 0 with the row handed over, 100 without a row
    // (err untouched), or a failure as fetchAll.
    template <class W, class OnRow>
    int fetchOnce(W& w, OnRow&& onRow) {
        return readRows(w, std::forward<OnRow>(onRow), true);
    }
    // A batch or procedure whose one answer row nobody reads: fetchOnce,
    // with no row counting as success (0).
    template <class W>
    int runOnce(W& w) {
        int rc = fetchOnce(w, [](const auto&) {});
        return rc == DB_NO_DATA ? DB_SUCCESS : rc;
    }
    // A procedure that returns no rows: opening it runs it. 0 (the database
    // layer's 100, no row, is success; with keepNoRows an empty result gives
    // 100), or the open's code with err = its text; the cursor is closed
    // again (a close failure: its code).
    template <class W>
    int runNoRows(W& w) {
        m_failedStep = ReadStep::Open;
        int rc = openOf(w);
        if (rc != DB_SUCCESS && rc != DB_NO_DATA) {
            if (textToErr(m_opt.openErrorToErr, rc)) m_err = errorText(w, rc);
            return rc;
        }
        const bool empty = m_opt.keepEmptyResult && (rc == DB_NO_DATA || !binding(w)->hasMoreRows());
        m_failedStep = ReadStep::Close;
        rc = closeOf(w);
        if (rc != DB_SUCCESS) return rc;
        m_failedStep = ReadStep::None;
        return empty ? DB_NO_DATA : DB_SUCCESS;
    }
    // The database layer's getOneRow(binding, false, -1, 0). 0 with the row
    // handed over; 100 without a row (err untouched); another code with err =
    // the database layer's text for it. The one rule for 1004 (several rows,
    // the first is in the buffer): it counts as a row read (0), unless the
    // options say keep1004: then 1004 with the first row handed over.
    template <class W, class OnRow>
    int getOneRow(W& w, OnRow&& onRow) {
        auto* b = binding(w);
        m_failedStep = ReadStep::Fetch;
        int rc = ::getOneRow(b, false, -1, 0);
        if (rc == DB_MULTIPLE_ROWS && !m_opt.keepMultipleRows) rc = DB_SUCCESS;
        if (rc == DB_SUCCESS || rc == DB_MULTIPLE_ROWS) m_failedStep = ReadStep::None;
        if (rc == DB_SUCCESS || rc == DB_MULTIPLE_ROWS) {
            int cb = callRow(onRow, *b->getDataPtr());
            return cb != 0 ? cb : rc;
        }
        if (rc != DB_NO_DATA && textToErr(m_opt.fetchErrorToErr, rc)) m_err = b->getErrorStr(rc);
        return rc;
    }
    // Rows of a procedure through the database layer's getNextRow(binding,
    // &rowCount, -1, 0), rowCount starting at 0 and left as getNextRow left
    // it. 0 after the last row; another code with err = the database layer's
    // text for it; a callback's non-zero result: that result.
    template <class W, class OnRow>
    int getNextRows(W& w, int& rowCount, OnRow&& onRow) {
        auto* b = binding(w);
        rowCount = 0;
        m_failedStep = ReadStep::Fetch;
        for (;;) {
            int rc = ::getNextRow(b, &rowCount, -1, 0);
            if (rc == DB_NO_DATA) {
                m_failedStep = ReadStep::None;
                return DB_SUCCESS;
            }
            if (rc != DB_SUCCESS) {
                if (textToErr(m_opt.fetchErrorToErr, rc)) m_err = b->getErrorStr(rc);
                return rc;
            }
            if (int cb = callRow(onRow, *b->getDataPtr())) return cb;
        }
    }

    // Which step of the last read failed (None after a read that succeeded,
    // or ended by its callback): for operations that report each step with
    // a line of its own.
    enum class ReadStep { None, Open, Fetch, Close };
    ReadStep failedStep() const { return m_failedStep; }

    // ---- the end.

    // rc 0: ends the transaction as the options say (commit: its code
    // becomes the result, with the guard's text in err on failure), writes
    // the success trace whatever the commit returned, returns the result.
    // rc non-zero: rolls an own transaction back when the options say so,
    // writes no success trace and returns rc.
    int end(int rc = 0);
    // The pieces of end(), for operations whose success is not 0.
    int commit();
    int rollback();
    void traceSuccess();

    OperationFrame(const OperationFrame&) = delete;
    OperationFrame& operator=(const OperationFrame&) = delete;

private:
    template <class W>
    static auto* binding(W& w) {
        if constexpr (std::is_base_of<DBtable, W>::value) return &w;
        else return w.getCursor();
    }

    template <class OnRow, class Row>
    static int callRow(OnRow& onRow, const Row& row) {
        if constexpr (std::is_void<decltype(onRow(row))>::value) {
            onRow(row);
            return 0;
        } else {
            return static_cast<int>(onRow(row));
        }
    }

    // A bare binding's own calls and the database layer's texts, or a
    // template's calls and its text.
    template <class W>
    static int openOf(W& w) {
        if constexpr (std::is_base_of<DBtable, W>::value) return w.openCursor();
        else return w.openCursor(nullptr);
    }
    template <class W>
    static int fetchOf(W& w) {
        if constexpr (std::is_base_of<DBtable, W>::value) return w.fetchCursor(true);
        else return w.fetchCursor(true, nullptr);
    }
    template <class W>
    static int closeOf(W& w) {
        if constexpr (std::is_base_of<DBtable, W>::value) return w.closeCursor();
        else return w.closeCursor(nullptr);
    }
    template <class W>
    static std::string errorText(W& w, int rc) {
        if constexpr (std::is_base_of<DBtable, W>::value) return w.getErrorStr(rc);
        else return w.getErrorString();
    }

    template <class W, class OnRow>
    int readRows(W& w, OnRow&& onRow, bool once) {
        m_failedStep = ReadStep::Open;
        int rc = openOf(w);
        if (rc != DB_SUCCESS) {
            if (textToErr(m_opt.openErrorToErr, rc)) m_err = errorText(w, rc);
            return rc;
        }
        m_failedStep = ReadStep::Fetch;
        for (;;) {
            rc = fetchOf(w);
            if (rc == DB_NO_DATA) break;
            if (rc != DB_SUCCESS) return fetchFailed(rc, errorText(w, rc));
            if (int cb = callRow(onRow, *w.getDataPtr())) {
                m_failedStep = ReadStep::None;
                return cb;
            }
            if (once) break;
        }
        m_failedStep = ReadStep::Close;
        int closeRc = closeOf(w);
        if (closeRc != DB_SUCCESS) return closeRc;
        m_failedStep = ReadStep::None;
        return once && rc == DB_NO_DATA ? DB_NO_DATA : DB_SUCCESS;
    }

    int fetchFailed(int rc, const std::string& text);
    // Whether a read's failure puts its text into err: as the option says,
    // and always when the database could not be reached (see FrameOptions).
    static bool textToErr(bool option, int rc) {
        return option || rc == DB_ERR_CANNOT_OPEN_DB || rc == DB_ERR_CONNECTION_LOST || rc == DB_ERR_NO_RIGHT;
    }
    // Whether a run that answered rc may run again (run()).
    bool runsAgain(int rc, int attempt) const;
    // Whether the body's answer rc is a failure code of its own given after
    // its transaction lost a conflict: run() takes it for DB_ERR_BUSY.
    bool lostWithOwnCode(int rc) const { return rc != DB_SUCCESS && !retryable(rc) && lostConflict(); }
    // The in/out arguments' values as the caller passed them, and putting
    // them back before a run again (FrameOptions::restores).
    static std::vector<std::shared_ptr<void>> copyInOut(const FrameOptions& options);
    static void putBackInOut(const FrameOptions& options, const std::vector<std::shared_ptr<void>>& asked);
    // Whether this run's own transaction, begun to read only, had a write
    // refused, and nothing the rollback cannot undo happened: it runs again
    // as a writer (and the operation is known to write from then on).
    bool refusedAsReader() const;
    static void learnWriter(const char* name);
    void learnIfRefused() const;
    // What the run again after a lost run claims first (DBtran::setClaimsFirst):
    // the claims the first run took, when it lost a conflict; none (the run
    // again runs alone) after a lost connection, or when a run that claimed
    // first lost again.
    static std::vector<std::string> claimsOfLostRun(int rc, int attempt);
    static void pauseBeforeRunning(const char* name, int attempt, int rc);
    static void countOperation();
    void write(FrameTrace call, int level, const std::string& text);

    const char* m_name;
    DBtran* m_callerTran;
    std::string& m_err;
    FrameOptions m_opt;
    // An operation's templates, declared after the frame, are destroyed
    // before its guard. Traces go out under m_name through the one-shot
    // calls: no trace object is built per operation.
    std::optional<TranWrapper> m_guard;
    ReadStep m_failedStep = ReadStep::None;
    bool m_ownOutermost = false;  // the guard made its own transaction, joining none
    bool m_runAgain = false;      // run() runs the body again after a lost conflict
    bool m_lastRun = false;       // and no run may follow this one, should it lose again
    bool m_byRun = false;         // run() runs the body, and can run it again
    bool m_asWriter = false;      // run() runs it again as a writer (refusedAsReader)
    bool m_readsOnly = false;     // the own outermost transaction was begun to read only
    std::vector<std::string> m_claimsFirst;  // what that run claims first (else it runs alone)
    bool m_outsideEffect = false;
    bool m_lostConflict = false;  // the commit or rollback ended a transaction that lost a conflict
};

// Reads outside an operation: a cache load, or a look-up that a helper makes
// on a transaction it is handed (another operation's, or none). The frame's
// reads with the frame's read rules (1004 counts as a row read; a failure
// puts the database layer's text into err), and none of an operation's
// steps: no trace, no guard (bindings on `tran` as passed; null: the
// thread's own connection), no end. Lives on one caller's stack.
class SideRead {
public:
    SideRead(const char* name, void* tran, std::string& err, const FrameOptions& options = FrameOptions())
        : m_frame(name, tran, err, FrameOptions(options).noGuard()) {}
    // Without an error text of the caller's: text() holds the last failure's.
    explicit SideRead(const char* name, void* tran = nullptr) : SideRead(name, tran, m_text) {}

    DBtran* tran() const { return m_frame.tran(); }
    const std::string& text() const { return m_text; }
    template <class W, class OnRow>
    int fetchAll(W& w, OnRow&& onRow) { return m_frame.fetchAll(w, std::forward<OnRow>(onRow)); }
    template <class W, class OnRow>
    int fetchOnce(W& w, OnRow&& onRow) { return m_frame.fetchOnce(w, std::forward<OnRow>(onRow)); }
    template <class W, class OnRow>
    int getOneRow(W& w, OnRow&& onRow) { return m_frame.getOneRow(w, std::forward<OnRow>(onRow)); }
    template <class W, class OnRow>
    int getNextRows(W& w, int& rowCount, OnRow&& onRow) {
        return m_frame.getNextRows(w, rowCount, std::forward<OnRow>(onRow));
    }
    template <class W>
    int runNoRows(W& w) { return m_frame.runNoRows(w); }
    OperationFrame::ReadStep failedStep() const { return m_frame.failedStep(); }

private:
    std::string m_text;  // before the frame, which keeps a reference to it
    OperationFrame m_frame;
};
