// The session a connection and its statements share: the server
// connection, what the layer asks of it between calls, and every exchange
// with the server (the pipeline, the savepoint wrap, COMMIT). Internal:
// nothing outside this folder includes it.
#pragma once
#include "db/engine/Engine.h"
#include "db/engine/Values.h"
#include "db/engine/postgres/PgStatementText.h"
#include "db/engine/postgres/PgValues.h"

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace krdb {
namespace engine {
namespace postgres {

// Exchanges with the server over every connection of the process (see
// Engine::roundTrips): one for each time a call sent work and waited for
// the answer. Relaxed: a count to read between operations, no ordering.
extern std::atomic<unsigned long long> g_roundTrips;
// Sends not waited for (Engine::unwaitedSends): the COMMIT of a transaction
// that wrote nothing, sent alone (one held goes with the next pipeline,
// and counts nothing).
extern std::atomic<unsigned long long> g_unwaitedSends;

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
    int64_t commits = 0;    // DriverConnection::commitsAndUndos
    int64_t undos = 0;      // the same: rollbacks that undid written work
    // Work of the connection may have been undone: both counts move, the
    // second where the open transaction (or the one just ended) wrote.
    void noteUndo() {
        ++rollbacks;
        if (wrote) ++undos;
    }
    bool committed = false;  // the open transaction's COMMIT worked (its end is no rollback)
    std::vector<std::string> savepoints;  // taken through savepoint(), oldest first
    bool savepointOpened = false;         // the first of them opened the transaction
    // Savepoints taken and released (SAVEPOINT, RELEASE SAVEPOINT texts)
    // inside a transaction the server has begun, not yet sent: they go in
    // front of the next exchange's work, in the same pipeline and outside
    // its savepoint wrap (releasing the wrap's savepoint would release one
    // taken inside it), so that marking a place in the transaction costs no
    // exchange of its own. Neither can fail there: the transaction is not
    // refusing (none is kept when it is), and a release names a savepoint
    // taken through savepoint(). Should one fail all the same (the
    // connection gone), the exchange answers that failure first, as for a
    // BEGIN that went with it. Behind a statement queued for the next
    // exchange (Queued) one is sent at once: it would go ahead of it. An
    // exchange that cannot carry them (a text, a copy) sends them first in
    // one of their own (flushQueued); the transaction's end drops them
    // (dropUntilWrite, dropQueuedInside).
    std::vector<std::string> marks;
    // Keeps text as such a mark when the transaction allows it (see marks).
    bool markLater(std::string text);
    int busyMs = -1;                      // as lock_timeout was last set (-1: never)
    bool busyInTransaction = false;       // set inside the open transaction: a rollback undoes it
    std::vector<std::string> toDeallocate;  // statement names a failed transaction kept from freeing
    unsigned long long named = 0;
    bool lost = false;  // a call answered kConnectionLost
    // A BEGIN asked for while no transaction was open, not yet sent: it goes
    // to the server with the first statement of the transaction, in the same
    // exchange (a pipeline, or in front of a text). A COMMIT or ROLLBACK
    // while it is still pending ends a transaction that ran nothing: nothing
    // is sent. The text is the BEGIN as asked (with its isolation level),
    // and the statements of transaction control asked to go with it, after
    // a ';' each (a lock taken first in the transaction: Dialect::writersQueue).
    std::string pendingBegin;
    // Set while flushQueued sends statements asked for outside any
    // transaction alone: the pending BEGIN stays for the work it goes with.
    bool holdBegin = false;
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

    ~ServerLink();

    // A COMMIT sent and not waited for (see commitNow), in a pipeline of
    // its own that the connection is still in: a pipeline may be sent
    // behind it (its answer is read first, see pipeline); anything else
    // reads its answer first (settle).
    bool commitInFlight = false;
    // The release of locks taken ahead sent behind that COMMIT, not yet read.
    bool unlockInFlight = false;
    // A COMMIT not waited for and not sent yet (see commitUnwaited): it goes
    // in front of the connection's next pipeline, in the same send, so a
    // transaction that only read costs the server no message and no answer
    // of its own. Held briefly: the process's sweeper sends what is still
    // held after kCommitHeldFor (10 ms) as commitInFlight (its answer read as that
    // one's), so a connection left idle keeps no snapshot open. While it is
    // true the sweeper may use the server connection: this side reads
    // nothing of conn until takeBackHeld() has made it false (realStatus
    // and the connection's lost() answer from the flag alone). Set and
    // cleared under the sweeper's lock; read here with acquire, so what the
    // sweeper wrote before clearing it (commitInFlight) is seen.
    std::atomic<bool> held{false};
    std::chrono::steady_clock::time_point heldSince;
    // Set by the sweeper when its send of the held COMMIT failed: the
    // connection is then given up as lost (takeBackHeld).
    bool heldSendFailed = false;
    // Whether the COMMIT of a transaction that only read can be held (the
    // sweeper runs), and if so holds it. False: send it now.
    bool holdCommit();
    // Before this side uses the server connection: true when a COMMIT was
    // held and is now this side's to send (the sweeper will not); false
    // when none was held, or the sweeper sent it (commitInFlight).
    bool takeBackHeld();
    // The sweeper's part: sends the held COMMIT as one not waited for.
    void sendHeld();
    // Sends a held COMMIT alone, in a pipeline of its own that the
    // connection stays in (its answer unread). False when it could not be
    // sent (the connection then out of pipeline mode).
    bool sendHeldCommit();

    // Statements run with the connection's next exchange
    // (Statement::stepWithNext), in the order asked: the prepared
    // statement's name and the values bound when it was asked for. inside:
    // asked for inside a transaction, it runs in that transaction; the
    // others each run in a transaction of their own, ahead of a pending
    // BEGIN. A pipeline sends them in front of its own work (see pipeline);
    // any other exchange sends them first in one of their own (flushQueued).
    struct Queued {
        std::string name;
        std::vector<std::string> values;
        std::vector<char> null;
        std::vector<int> lengths, formats;
        bool inside = false;
        // A lock taken ahead of the pending BEGIN (lockAhead), sent as this
        // text. Its failure fails nothing: the claim in the transaction
        // waits and conflicts as it would have without it.
        const char* text = nullptr;
        // Inside the transaction, with its next write only (stepWithWrite):
        // an exchange of reads leaves it queued, COMMIT and ROLLBACK drop it.
        bool untilWrite = false;
        // The transaction rests on it (a claim, stepWithWrite; rows staged,
        // stepWithNextOrFail): should it fail, or be dropped while the
        // transaction goes on, the transaction fails (see lostWrite).
        bool restsOn = false;
    };
    // Set while an exchange carries reads only (PgStatement::runWith,
    // execPrepared): what waits for a write stays queued.
    bool readsOnlyExchange = false;
    // Whether something queued goes before the next read (a read preloaded
    // stands only while nothing does).
    bool queuedBeforeReads() const;
    // A transaction's end: what waited for a write that never came goes no
    // more, nor do savepoint marks not yet sent (the end makes them moot).
    void dropUntilWrite();
    std::vector<Queued> queued;
    // A statement queued with the next write failed (a claim that lost: a
    // writer of the same resource committed after this transaction's
    // snapshot). What the transaction read may predate that writer's
    // change, so nothing of it may commit: the exchange that carried it
    // answers its failure in place of its own work, and should that
    // exchange have answered nobody (a flush ahead of a text), its COMMIT
    // rolls back and answers it (refuseCommit). Cleared when the
    // transaction ends.
    int lostWrite = code::kOk;
    std::string lostWriteMessage;
    // The failure of a statement sent with the pending BEGIN (a lock asked
    // for first, not had within the busy timeout): the server began the
    // transaction and refuses all else in it until it ends. Each statement
    // refused so answers this failure, as the transaction's
    // start would have answered it, never "the transaction is aborted"
    // (which the layer would take for the statement's own error), and the
    // BEGIN is not sent again (beginAgain): the work stops at once instead
    // of waiting once more at each statement. Cleared when it ends.
    int beginRefused = code::kOk;
    // The transaction was begun to read, its writes refused
    // (DriverConnection::refuseWritesAfterReads, after its BEGIN): a write
    // in it is refused (beforeWrite) once it has read.
    bool readerBegun = false;
    // Before a statement that may write goes into the connection's
    // transaction: kOk, or code::kBusyReadOnlyBegun (the statement is not
    // sent) when the transaction was begun to read and has read, unless
    // the statement writes only a table no other session sees. One begun
    // to read whose BEGIN is still pending begins as a writer's instead:
    // nothing of it was read under the weaker isolation.
    int beforeWrite(const char* sql, size_t n);
    std::string beginRefusedMessage;
    // Notes the failure r of the BEGIN's statement sql as beginRefused, in
    // words that say the transaction did not begin (and, for a lock not
    // had, for how long it was waited for).
    void refuseBegin(const std::string& sql, const PGresult* r);
    // Runs the pending BEGIN taken (begin) with sql after it, as one text;
    // false when that failed (the BEGIN's own failure refuses the
    // transaction, see beginRefused).
    bool beginWith(const std::string& begin, const char* sql);
    // How many statements a BEGIN taken holds (the BEGIN and the locks
    // asked for first with it).
    static size_t beginStatements(const std::string& begin);
    // The results of a text sent with a BEGIN taken in front of it: the
    // BEGIN's own statements answer first, and a failure among them
    // refuses the transaction (refuseBegin) once the text's end has told
    // the transaction's state.
    class BeginResults {
    public:
        BeginResults(ServerLink& s, std::string begin)
            : m_s(s), m_begin(std::move(begin)), m_left(beginStatements(m_begin)) {}
        ~BeginResults() { PQclear(m_failed); }
        BeginResults(const BeginResults&) = delete;
        BeginResults& operator=(const BeginResults&) = delete;
        // The text's next result, in order (firstFailure: the text's first
        // failed one); true when it is kept here, for settle, and so not
        // the caller's to clear.
        bool keep(PGresult* r, bool firstFailure) {
            const bool mine = firstFailure && m_left > 0;
            if (m_left) --m_left;
            if (mine) m_failed = r;
            return mine;
        }
        bool refused() const { return m_failed != nullptr; }
        // After the text's last result: the refusal's code when a BEGIN's
        // statement failed, else rc.
        int settle(int rc) {
            if (!m_failed) return rc;
            m_s.refuseBegin(m_begin, m_failed);
            PQclear(m_failed);
            m_failed = nullptr;
            return m_s.code;
        }

    private:
        ServerLink& m_s;
        std::string m_begin;
        size_t m_left;
        PGresult* m_failed = nullptr;
    };
    void noteLostWrite(const PGresult* r);
    // The COMMIT of a transaction with a lost write: rolled back, its
    // failure the answer. kOk when the transaction may commit.
    int refuseCommit();
    // The open transaction's COMMIT goes behind the statement sent now, in
    // its exchange (Statement::stepThenCommit): set by the statement for
    // that exchange alone. pipeline sends it after the wrap's release, with
    // the release of locks taken ahead behind it (unlockBehind), all before
    // the one sync: should the statement fail, neither runs.
    bool commitBehind = false;
    bool unlockBehind = false;
    // The transaction ended with the COMMIT sent behind its last statement
    // (see commitBehind): the server's transaction has ended, the layer's
    // not yet. Its next COMMIT answers alongCode (alongMessage) with no
    // exchange, a ROLLBACK that it came too late, and any other statement
    // is refused (endAlong). Until then status() says the transaction is
    // open, and nothing is wrapped in the savepoint (guards).
    bool endedAlong = false;
    int alongCode = code::kOk;
    std::string alongMessage;
    // The exchange that carried such a COMMIT broke with the connection
    // after the server may have run it: the statement's failure is one in
    // doubt, not a loss to run again after.
    bool alongInDoubt = false;
    int endAlong(Control c);
    // The failure of work whose COMMIT may have run before the connection
    // broke (the message then says so, with the break's own words).
    int failInDoubt();
    // Locks of the open transaction taken ahead of its BEGIN
    // (DriverConnection::lockBeforeSnapshot): the keys asked for (queued or
    // sent), and how many the session holds now. Held by the session, not
    // the transaction (a lock taken in the transaction would come after its
    // snapshot): let go with its COMMIT or ROLLBACK, in the same exchange
    // (endText), or else in one of their own right after (letLocksGo); a
    // connection that cannot let them go is given up as lost, never reused.
    std::vector<std::string> lockedKeys;
    int locksHeld = 0;
    bool lockAhead(const std::string& key, bool contended);
    // The COMMIT or ROLLBACK text with the locks' release after it.
    std::string endText(const char* sql) const;
    void letLocksGo();
    // After an exchange: a transaction that ended lets its locks go.
    void afterEnd() {
        if ((locksHeld || !lockedKeys.empty()) && pendingBegin.empty() && realStatus() == PQTRANS_IDLE) letLocksGo();
    }
    // A BEGIN never sent: the locks queued to go ahead of it go no more.
    void dropLocksAhead();
    bool queuedInside() const;
    // Whether a statement goes as its transaction's first, without the wrap
    // (see beginAgain): its BEGIN pending, nothing of the transaction queued
    // that it would carry.
    bool firstOfTransaction(bool readOnly) const;
    // Drops what is queued inside the transaction, savepoint marks too (a
    // ROLLBACK would undo it).
    void dropQueuedInside();
    // The same where no ROLLBACK undid them (the transaction can no longer
    // run them): should the transaction go on, it fails at its COMMIT for
    // one it rests on (restsOn) that never ran.
    void loseQueuedInside();
    // Whether a write the transaction rests on waits to go with the next
    // exchange, whatever it carries (stepWithNextOrFail).
    bool queuedRestedOn() const;
    bool sendQueued(const Queued& q);
    // Sends what is queued in an exchange of its own: before an exchange
    // that cannot carry it (a text, a COMMIT, a copy, lastval()). Inside a
    // transaction that refuses everything, its part is dropped (the
    // rollback count moves).
    void flushQueued();

    // Every exchange with the server starts here (what is queued first).
    void exchanged();
    void counted();
    // Reads the answer of a COMMIT not waited for and leaves its pipeline.
    void settle();
    // The unwaited COMMIT's result and the null after it, then its sync.
    // Its outcome changes nothing (see commitNow): it is only read.
    void readUnwaitedCommit();
    // Reads a pipeline's results up to and with its sync.
    void readSync();
    // The server's state of the transaction; a BEGIN still pending counts as
    // an open transaction, as the layer asked for one. A COMMIT not waited
    // for has ended the transaction as far as the layer is concerned.
    PGTransactionStatusType realStatus() const;
    PGTransactionStatusType status() const;
    bool beginPending() const { return !pendingBegin.empty() && realStatus() == PQTRANS_IDLE; }
    // The pending BEGIN, taken to be sent now (empty when none is pending).
    std::string takeBegin();
    // A BEGIN kept to go with the first statement (see pendingBegin): the
    // transaction starts with nothing run in it.
    void beginLater(const std::string& text);
    // A COMMIT or ROLLBACK of a transaction whose BEGIN was never sent:
    // nothing ran in it, so there is nothing to end on the server.
    int endUnsent();
    // The last call answered no error.
    void clearError();
    bool usable() const;

    int fail(int c, std::string m);
    // The failure a result (or its absence) reports. running: the result of
    // running a prepared statement, where a syntax error or access rule
    // violation (an unknown or taken name) is one the server finds in a DDL
    // statement only when it runs it (the embedded engine when it prepares).
    int failFrom(const PGresult* r, bool running = false);
    // After a command that worked: the counts, and the transaction's state.
    void succeeded(const PGresult* r, bool readOnly);
    void noteTransaction(bool readOnly);

    // The savepoint each statement run inside an open transaction is
    // wrapped in: a failed statement is undone alone and the transaction
    // goes on, as on the embedded engine (the server would otherwise refuse
    // everything until the whole transaction is rolled back).
    bool guards() const { return status() == PQTRANS_INTRANS && !endedAlong; }
    // The transaction's first statement goes with its pending BEGIN and
    // without the wrap (firstOfTransaction: execPrepared and execThenCommit;
    // the first reads also in PgStatement::runWith):
    // nothing ran in the transaction before it, so should it fail,
    // ending the transaction and keeping its BEGIN pending again undoes
    // exactly what rolling back to the savepoint would have, and the next
    // statement begins it anew (its snapshot, taken later, sees whatever
    // made the first fail). The server then spends no savepoint on the
    // first exchange of a transaction, which for an operation that only
    // reads is all of them, and for a one-statement write too. True when
    // so (false: the transaction was not left refusing, or the ROLLBACK
    // found the connection gone).
    bool beginAgain(const std::string& begin);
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
    // What is queued to go with the connection's next exchange goes first:
    // each statement asked for outside a transaction followed by a sync
    // (a transaction of its own, which a failure of the rest does not
    // undo), ahead of the pending BEGIN; those asked for inside one right
    // after the wrap's savepoint, when the pipeline is the wrap's (else in
    // an exchange of their own first, or, with no transaction open to run
    // them in any more, dropped). A queued statement that fails moves the
    // rollback count (its work is not done); one inside the wrap also
    // stops what came after it, which is then rolled back to the savepoint
    // and sent again without it.
    template <typename Send>
    bool pipeline(std::vector<PGresult*>& results, Send send, bool guarded = false) {
        bool insideHere = false;  // what this exchange would carry inside the transaction
        for (const Queued& q : queued) insideHere = insideHere || (q.inside && !(q.untilWrite && readsOnlyExchange));
        if (!guarded && insideHere) {
            if (guards()) {
                flushQueued();
            } else {
                loseQueuedInside();
                noteUndo();
            }
        }
        std::vector<Queued> ahead, inWrap;
        std::vector<Queued> later;  // waiting for a write this exchange does not carry
        for (Queued& q : queued) (q.untilWrite && readsOnlyExchange ? later : q.inside ? inWrap : ahead).push_back(std::move(q));
        queued.swap(later);
        // Those of the open transaction need its BEGIN; a flush of those
        // outside one leaves a pending BEGIN for the work it goes with.
        // Taken before anything is sent (the connection then counts as busy).
        bool locking = false;  // a lock of the transaction goes ahead of its BEGIN
        for (const Queued& q : ahead) locking = locking || q.text;
        const std::string begin = holdBegin && inWrap.empty() && !guarded && !locking ? std::string() : takeBegin();
        const bool heldHere = takeBackHeld();  // before commitInFlight is read: the sweeper may have set it
        const bool behindCommit = commitInFlight;
        counted();
        if (!behindCommit && !PQenterPipelineMode(conn)) return false;
        // A held COMMIT goes first, without a sync of its own (a sync sends):
        // it ends a transaction that only read, which nothing after it in
        // the same sync can make fail.
        bool queuedSent = !heldHere || sendPlain("COMMIT");
        for (const Queued& q : ahead) queuedSent = queuedSent && sendQueued(q) && PQpipelineSync(conn);
        const bool prepareGuard = guarded && !guardReady;
        if (prepareGuard) {
            const std::string n = "appmgr_guard" + std::to_string(++guardNames);
            guardTake = n + "_savepoint";
            guardRelease = n + "_release";
        }
        // A pipeline takes one statement a query: a BEGIN with statements
        // of its own goes as one query each, in order.
        std::vector<std::string> begins;
        for (size_t from = 0; from < begin.size();) {
            size_t to = begin.find(';', from);
            if (to == std::string::npos) to = begin.size();
            const size_t first = begin.find_first_not_of(" \n", from);
            if (first < to) begins.push_back(begin.substr(first, to - first));
            from = to + 1;
        }
        // Savepoint marks go where a BEGIN's statements go: ahead of the
        // wrap, their failure standing for the work in results[0].
        for (std::string& m : marks) begins.push_back(std::move(m));
        marks.clear();
        auto sendInWrap = [&] {
            for (const Queued& q : inWrap)
                if (!sendQueued(q)) return false;
            return true;
        };
        bool beganSent = queuedSent;
        for (const std::string& b : begins) beganSent = beganSent && sendPlain(b.c_str());
        const bool sent = beganSent &&
                          (!prepareGuard || (PQsendPrepare(conn, guardTake.c_str(), "SAVEPOINT appmgr_stmt", 0, nullptr) &&
                                             PQsendPrepare(conn, guardRelease.c_str(), "RELEASE SAVEPOINT appmgr_stmt",
                                                           0, nullptr))) &&
                          (!guarded || sendTake()) && sendInWrap() && send(Units{*this, guarded}) &&
                          (!guarded || sendRelease()) && (!commitBehind || sendCommitBehind()) &&
                          PQpipelineSync(conn);
        if (behindCommit) readUnwaitedCommit();
        bool queuedFailed = false, wrapFailed = false, beganFailed = false;
        std::string refusedBy;          // the BEGIN's statement that failed
        PGresult* refusal = nullptr;    // its failure, where no results[0] holds it
        PGresult* lostHere = nullptr;  // the failure of a statement queued with the next write
        if (sent && heldHere) {
            // The held COMMIT's answer: like an unwaited one's, only read.
            while (PGresult* r = PQgetResult(conn)) PQclear(r);
        }
        if (sent) {
            // The queued statements outside the wrap: each one's result, then its sync.
            for (size_t i = 0; i < ahead.size(); ++i) {
                PGresult* first = nullptr;
                while (PGresult* r = PQgetResult(conn)) {
                    if (!first) first = r;
                    else PQclear(r);
                }
                if (!ahead[i].text) queuedFailed = queuedFailed || !succeeded(first);
                else if (succeeded(first)) ++locksHeld;
                PQclear(first);
                readSync();
            }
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
            // A BEGIN's own statement that failed (a lock asked for first
            // with it, not had within the busy timeout) is told from a
            // savepoint mark's: marks go only where no BEGIN is pending.
            for (size_t i = 0; i < begins.size(); ++i)
                if (!ahead() && !beganFailed && !begin.empty()) {
                    beganFailed = true;
                    refusedBy = begins[i];
                }
            if (prepareGuard) {
                const bool took = ahead();
                const bool released = ahead();  // read whatever the first met
                guardReady = took && released;
            }
            if (failure && results.empty()) {
                if (beganFailed) refusal = failure;  // kept for the refusal below
                else PQclear(failure);
            } else if (failure) {
                if (results[0]) PQclear(results[0]);
                results[0] = failure;
            }
            // Each query's result and the null that ends it, then the sync.
            // A sync send put between two queries (its own implicit
            // transaction for those before it) answers between their results.
            auto fill = [&](PGresult*& slot) {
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
            };
            size_t next = 0;
            if (guarded && !inWrap.empty() && !results.empty()) {
                fill(results[next++]);  // the savepoint, then the queued statements
                for (size_t i = 0; i < inWrap.size(); ++i) {
                    PGresult* r = nullptr;
                    fill(r);
                    const bool ok = succeeded(r);
                    wrapFailed = wrapFailed || !ok;
                    // One the transaction rests on is its write: its COMMIT is waited for.
                    if (ok && inWrap[i].restsOn) wrote = ran = true;
                    if (!ok && inWrap[i].restsOn && !lostHere) {
                        noteLostWrite(r);
                        lostHere = r;
                        r = nullptr;
                    }
                    PQclear(r);
                }
            }
            for (; next < results.size(); ++next) fill(results[next]);
            readSync();
        }
        PQexitPipelineMode(conn);
        if (sent && beganFailed && status() == PQTRANS_INERROR) {
            // Nothing of the transaction ran before its BEGIN's statement
            // that failed: the transaction never began as asked, and stays
            // refused until it ends (see beginRefused). Its failure is in
            // results[0].
            refuseBegin(refusedBy, refusal ? refusal : results[0]);
        }
        PQclear(refusal);
        if (sent && commitBehind && unlockBehind && !results.empty() && succeeded(results.back())) {
            // The locks taken ahead went with the COMMIT behind the work.
            locksHeld = 0;
            lockedKeys.clear();
        }
        afterEnd();
        if (queuedFailed || wrapFailed) noteUndo();
        if (sent && wrapFailed && !beganFailed && status() == PQTRANS_INERROR) {
            // What went after the failed one did not run: undone to the
            // savepoint, and sent again without it; unless what failed was
            // one the transaction's decisions rest on: then the exchange
            // answers that failure (first in results) and its work is not
            // sent again.
            for (PGresult*& r : results) {
                if (r) PQclear(r);
                r = nullptr;
            }
            undoGuarded();
            if (lostHere) {
                if (results.empty()) PQclear(lostHere);
                else results[0] = lostHere;
                return sent;
            }
            return pipeline(results, send, guarded);
        }
        PQclear(lostHere);
        return sent;
    }
    bool sendPlain(const char* sql) { return PQsendQueryParams(conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0); }
    // The COMMIT behind a statement (commitBehind), and the release of the
    // locks taken ahead where execThenCommit found any (unlockBehind).
    bool sendCommitBehind();
    static bool succeeded(const PGresult* r);
    // Of a guarded pipeline's results (savepoint first, release last): the
    // first that failed, else the one at index want; the others are cleared.
    // A failure after the savepoint rolls back to it.
    PGresult* guardedOutcome(std::vector<PGresult*>& results, size_t want, bool guarded);

    // Runs a prepared statement with its parameters, wrapped in the
    // savepoint when a transaction is open: savepoint, statement and release
    // go in one round trip (a pipeline); a failure costs a second one, which
    // rolls back to the savepoint. Returns the statement's result (the
    // caller clears it), or null when the connection failed. readOnly: a
    // statement that only reads, which goes unwrapped as the transaction's
    // first (beginAgain).
    // thenCommit: the open transaction's COMMIT goes behind it (see
    // commitBehind, execThenCommit), where the transaction allows it.
    PGresult* execPrepared(const char* name, int n, const char* const* values, const int* lengths,
                           const int* formats, bool readOnly, bool thenCommit = false);
    // The statement wrapped, then the COMMIT, in one exchange: the
    // statement's result; the COMMIT's outcome is noted (endedAlong) where
    // the statement worked.
    PGresult* execThenCommit(const char* name, int n, const char* const* values, const int* lengths,
                             const int* formats);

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
                               std::vector<char>& flexible, bool& parsed);
    // The parameter (from 1) a failure says the server could not type, or
    // 0; ambiguous when its places disagree (42P08, whichever its words).
    static size_t undecidedParameter(const PGresult* r, bool& ambiguous);
    PGresult* prepareDescribedAs(const std::string& name, const std::string& text, const std::vector<Oid>& types,
                                 bool& parsed);

    // Runs a text of one or more statements; the first failure is returned.
    // Inside an open transaction the text is wrapped in the savepoint, unless
    // it controls the transaction itself.
    // The savepoint is taken on its own first: the server parses a whole
    // text before running any of it, so one that does not parse would
    // otherwise fail with no savepoint taken and spoil the transaction.
    // A pending BEGIN goes in front: with the savepoint when there is one,
    // else in the text itself.
    int run(const char* sql, bool* sent = nullptr);
    // COMMIT of the open transaction. Once it was sent, a lost answer leaves
    // the outcome unknown (the server may have committed before the session
    // ended): kCommitInDoubt, so that nobody runs the work again blindly.
    //
    // A transaction that wrote nothing (and changed no schema) commits
    // without waiting for the answer. Such a COMMIT cannot be refused for
    // anything a caller could act on: under one snapshot a transaction is
    // refused only at a write of a row changed since, never at a read nor
    // at the COMMIT of a transaction that wrote nothing, and a lost
    // connection loses nothing the transaction did. So the operation that
    // only read returns one round trip sooner. Nor is the COMMIT sent
    // alone while the connection is busy: it is held (held) and goes in
    // front of the connection's next pipeline, in the same send, its
    // answer read there, or in front of a text that begins a transaction
    // (run); another exchange sends it first and waits for its answer
    // (settle: a round trip). A connection left idle has it sent by
    // the process's sweeper within some 10 ms (then read as one in flight),
    // so its locks and snapshot stay on the server no longer than that.
    int commitNow();
    // True when the open transaction wrote nothing and its COMMIT is held
    // or went without waiting for the answer (see commitNow).
    bool commitUnwaited();
    // Runs a text for the engine's own bookkeeping: the layer's last error stays.
    bool quietly(const char* sql);

    // A statement's server-side name is freed now, or once the transaction
    // that refuses everything has ended.
    void deallocate(const std::string& name);
    void deallocateKept();

    // Inside a transaction whose BEGIN is still pending, the BEGIN goes in
    // front: the setting is made inside it, as asked.
    void applyBusyTimeout();
    // After a rollback (whole or to a savepoint) that may have undone it.
    void busyTimeoutAfterRollback();

private:
    // The wrap's savepoint and its release: sent by a guarded pipeline alone.
    bool sendTake() { return PQsendQueryPrepared(conn, guardTake.c_str(), 0, nullptr, nullptr, nullptr, 0); }
    bool sendRelease() { return PQsendQueryPrepared(conn, guardRelease.c_str(), 0, nullptr, nullptr, nullptr, 0); }
};

// readsOnlyExchange for the exchange of a scope.
struct ReadsOnly {
    ServerLink& link;
    const bool was;
    ReadsOnly(ServerLink& l, bool reads) : link(l), was(l.readsOnlyExchange) { link.readsOnlyExchange = reads; }
    ~ReadsOnly() { link.readsOnlyExchange = was; }
    ReadsOnly(const ReadsOnly&) = delete;
    ReadsOnly& operator=(const ReadsOnly&) = delete;
};

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
