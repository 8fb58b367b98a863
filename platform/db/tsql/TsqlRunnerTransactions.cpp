// The batch runner's transactions: BEGIN, COMMIT, ROLLBACK and SAVE
// TRANSACTION on the engine's savepoints, a statement's steps made atomic,
// and the application locks a body claims.
#include "db/tsql/TsqlRunnerInternal.h"
#include "db/tsql/dialect/Dialect.h"

namespace tsql {
namespace batch {

const char* const kDoomedMessage =
    "The current transaction cannot be committed and cannot support operations that write to the log file. Roll "
    "back the transaction.";

void rollbackLayerTransaction(DbConnection* db) {
    Session* s = sessionIfAny(db);
    if (!s || (s->trancount == 0 && s->saves.empty())) return;
    if (s->trancount > 0 && db->rollbackTo("tsql_tran") == code::kOk) db->release("tsql_tran");
    s->trancount = 0;
    s->saves.clear();
    s->tranName.clear();
    s->doomed = false;
}

void syncTransaction(DbConnection* db) {
    Session* s = sessionIfAny(db);
    if (!s || db->inTransaction()) return;
    s->trancount = 0;
    s->saves.clear();
    s->tranName.clear();
    s->doomed = false;
}

int Runner::tranCount() {
    Session& s = sess();
    // A transaction of the library's around the layer's counts one, as one
    // a client opened counts on the server; one a statement's own savepoint
    // opened is no one's.
    const bool outside = db_->inTransaction() && !(s.trancount > 0 && s.opened) && s.statementOpens == 0 && !s.unit;
    return s.trancount + (outside ? 1 : 0);
}

bool Runner::writesLog(const Node& n) {
    auto tableVar = [](const std::string& quoted) { return quoted.compare(0, 2, "\"@") == 0; };
    switch (n.kind) {
    case Node::Sql:
        if (!n.createsTemp.empty() || !n.tr.intoTable.empty()) return true;
        if (!n.tr.writtenTable.empty()) return !tableVar(n.tr.writtenTable);
        return !n.tr.isQuery;
    case Node::Merge: return !tableVar(n.mergeTarget);
    case Node::InsertExec: return !tableVar(n.target);
    default: return false;
    }
}

void Runner::beginTran(const Node& n) {
    Session& s = sess();
    if (s.doomed) raiseNumbered(3930, kDoomedMessage);
    if (s.trancount == 0) {
        // Through the engine, which opens a transaction where a savepoint
        // alone does not.
        const bool opens = !db_->inTransaction();
        if (db_->savepoint("tsql_tran") != code::kOk) engineFailure(true);
        s.opened = opens;
        s.tranName = n.name;
        s.saves.clear();
    }
    ++s.trancount;
    rowcount_ = 0;
}

void Runner::commitTran() {
    Session& s = sess();
    if (s.trancount == 0)
        raiseNumbered(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
    if (s.doomed) raiseNumbered(3930, kDoomedMessage);
    if (s.trancount == 1) {
        if (db_->release("tsql_tran") != code::kOk) engineFailure(true);
        ++s.runEpoch;  // the transaction may have ended: a later one reads another snapshot
        s.saves.clear();
        s.tranName.clear();
    }
    --s.trancount;
    rowcount_ = 0;
}

void Runner::rollbackTran(const Node& n) {
    Session& s = sess();
    // A name that is not the transaction's is a savepoint's, the latest of
    // that name (also one taken in a transaction the library opened).
    size_t save = s.saves.size();
    if (!n.name.empty() && (s.trancount == 0 || n.name != s.tranName)) {
        for (size_t i = s.saves.size(); i-- > 0;)
            if (s.saves[i] == n.name) {
                save = i;
                break;
            }
        if (save == s.saves.size() && s.trancount > 0)
            raiseNumbered(6401, "Cannot roll back " + n.name + ". No transaction or savepoint of that name was found.");
    }
    if (s.trancount == 0 && save == s.saves.size())
        raiseNumbered(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
    if (save < s.saves.size()) {
        if (s.doomed)
            raiseNumbered(3931, "The current transaction cannot be committed and cannot be rolled back to a savepoint. Roll "
                        "back the entire transaction.");
    }
    keepStreamedRows();  // a rollback changes rows, as a write does
    // Table variables are not part of the transaction: their rows
    // (and the variables themselves) outlive the rollback.
    std::vector<SavedTable> saved = saveTableVars();
    if (save < s.saves.size()) {
        // To the savepoint, which stays; the later ones go. @@TRANCOUNT stays.
        const std::string name = "tsql_save" + std::to_string(save);
        if (db_->rollbackTo(name) != code::kOk) engineFailure(true);
        s.saves.resize(save + 1);
    } else {
        rollbackLayerTransaction(db_);
    }
    restoreTableVars(saved);
}

void Runner::saveTran(const Node& n) {
    Session& s = sess();
    if (tranCount() == 0) raiseNumbered(628, "Cannot issue SAVE TRANSACTION when there is no active transaction.");
    if (s.doomed) raiseNumbered(3931, kDoomedMessage);
    // A savepoint of the engine's own name: the written name is only looked up.
    const std::string name = "tsql_save" + std::to_string(s.saves.size());
    if (db_->savepoint(name) != code::kOk) engineFailure(true);
    s.saves.push_back(n.name);
}

// A body that reads and then writes on what it read (no row yet, so
// insert one) claims the decision's resource first: on an engine whose
// writers run side by side, each in a snapshot of its own, two such bodies
// would otherwise both find nothing and both insert. The claim makes the
// later one wait for the earlier and, when that committed, be refused busy
// (its snapshot may miss what the earlier wrote), so that it runs again.
// Only what that needs is taken: an exclusive (or update) lock owned by
// the transaction; a session's lock, a shared or intent one, is refused by
// name. @LockTimeout and @DbPrincipal are taken and left aside: the wait is
// the connection's busy timeout, and every caller may claim. 0: granted;
// -999 outside a transaction (nothing claimed, no error).
std::string Runner::appLockResource(const std::vector<std::pair<std::string, Value>>& named,
                                    const std::vector<Value>& positional) {
    static const char* const kParams[] = {"resource", "lockmode", "lockowner", "locktimeout", "dbprincipal"};
    constexpr size_t kCount = sizeof kParams / sizeof kParams[0];
    Value given[kCount];
    bool has[kCount] = {};
    if (positional.size() > kCount) runtimeError("Procedure or function sp_getapplock has too many arguments specified.");
    for (size_t i = 0; i < positional.size(); ++i) {
        given[i] = positional[i];
        has[i] = true;
    }
    for (const auto& nv : named) {
        size_t k = 0;
        while (k < kCount && nv.first != kParams[k]) ++k;
        if (k == kCount) runtimeError("@" + nv.first + " is not a parameter for procedure sp_getapplock.");
        given[k] = nv.second;
        has[k] = true;
    }
    static const char* const kSpelled[] = {"@Resource", "@LockMode"};
    for (size_t k = 0; k < 2; ++k)
        if (!has[k] || given[k].isNull())
            runtimeError(std::string("Procedure or function 'sp_getapplock' expects parameter '") + kSpelled[k] +
                         "', which was not supplied.");
    auto word = [](const Value& v) { return lowerAscii(toText(v)); };
    const std::string mode = word(given[1]);
    if (mode != "exclusive" && mode != "update") {
        if (mode == "shared" || mode == "intentshared" || mode == "intentexclusive")
            unsupported("sp_getapplock with @LockMode = '" + toText(given[1]) + "' is not supported.");
        runtimeError("The parameter @LockMode of sp_getapplock is not valid: '" + toText(given[1]) + "'.");
    }
    if (has[2] && !given[2].isNull()) {
        const std::string owner = word(given[2]);
        if (owner == "session") unsupported("sp_getapplock with @LockOwner = 'Session' is not supported.");
        if (owner != "transaction")
            runtimeError("The parameter @LockOwner of sp_getapplock is not valid: '" + toText(given[2]) + "'.");
    }
    return toText(given[0]);
}

Value Runner::getAppLock(const std::vector<std::pair<std::string, Value>>& named, const std::vector<Value>& positional) {
    const std::string resource = appLockResource(named, positional);
    // Outside a transaction each statement commits alone: there is nothing
    // to hold a claim for. The server answers -999 there; a body that runs
    // both ways (a procedure called with and without a transaction) goes on.
    if (!db_->inTransaction()) return Value::integer(-999);
    const std::string sql = db_->dialect().claimKey();
    if (sql.empty()) return Value::integer(0);
    noteClaim(resource);
    // A claim before anything of the transaction went to the server goes
    // with the transaction's first write (none: the transaction decided
    // nothing another claimant could miss), and costs no exchange. Where
    // the resource was found contended, the engine also takes it ahead of
    // the snapshot: a writer of the same resource at work now is waited
    // for before this transaction reads, so it reads what that one
    // committed and meets no conflict. Elsewhere a writer that finds it
    // claimed loses on the claim's row and runs again, with it ahead.
    if (db_->lockBeforeSnapshot(resource)) {
        CachedStatement claim;
        if (claim.prepare(db_, sql) != code::kOk) engineFailure(false);
        claim.get()->bindText(1, resource.data(), resource.size());
        if (claim.get()->stepWithWrite() != code::kDone) engineFailure(true);
        claim.reset();
        return Value::integer(0);
    }
    StmtHandle h;
    if (check_) {
        // The body's first statement: the check of its definition goes
        // along with it (a claim depends on no definition; should the
        // check find it stale, the body runs again and claims again).
        if (h.prepareCached(db_, sql) != code::kOk) engineFailure(false);
        releaseHeldRead();
        keepStreamedRows();
    } else {
        prepare(sql, h);
    }
    h.get()->bindText(1, resource.data(), resource.size());
    int rc = stepFresh(*h.get());
    if (check_) confirmFirstStep(rc, h);
    while (rc == code::kRow) rc = h.get()->step();
    if (rc != code::kDone) engineFailure(true);
    return Value::integer(0);
}

std::vector<std::string> Runner::routineClaims(const std::vector<const Node*>& claims) {
    std::vector<std::string> resources;
    for (const Node* n : claims) {
        std::vector<std::pair<std::string, Value>> named;
        std::vector<Value> positional;
        execArguments(*n, named, positional, nullptr);
        const std::string resource = appLockResource(named, positional);
        // As sp_getapplock outside a transaction: nothing to claim for.
        if (!db_->inTransaction() || db_->dialect().claimKey().empty()) continue;
        noteClaim(resource);
        // Ordered after a writer of a contended resource from before the
        // call reads; the claim's row the routine writes before its first
        // change, as the body here writes it with its first write.
        db_->lockBeforeSnapshot(resource);
        resources.push_back(resource);
    }
    return resources;
}

}  // namespace batch

namespace {
thread_local std::vector<std::string> t_claims;
}  // namespace

void noteClaim(const std::string& resource) {
    // A claim taken again (a name written twice in one operation) is kept once.
    for (const std::string& r : t_claims)
        if (r == resource) return;
    t_claims.push_back(resource);
}

std::vector<std::string> takeNotedClaims() {
    std::vector<std::string> out;
    out.swap(t_claims);
    return out;
}

namespace {
thread_local std::string t_commitVerdict;
thread_local const DbConnection* t_commitOn = nullptr;
}  // namespace

void commitWithNextCall(const char* verdict, const DbConnection* db) {
    t_commitVerdict = verdict ? verdict : "";
    t_commitOn = db;
}

void dropCommitWithNextCall() {
    if (!t_commitVerdict.empty()) t_commitVerdict.clear();
    t_commitOn = nullptr;
}

std::optional<std::string> takeCommitWithNextCall(const DbConnection* db) {
    std::optional<std::string> out;
    if (db && t_commitOn == db) out.emplace().swap(t_commitVerdict);
    dropCommitWithNextCall();
    return out;
}

}  // namespace tsql
