// The procedure and function catalogue: procedures and scalar functions
// written in the dialect live in the database (krdb_procedure,
// krdb_function); this file stores them, reads them back (parsed
// definitions kept per connection while the database is unchanged) and
// calls them with their arguments bound as variables.
#include "db/tsql/dialect/Dialect.h"
#include "db/tsql/LruCache.h"
#include "db/tsql/TsqlRunner.h"
#include "db/tsql/TsqlServerFunction.h"
#include "db/tsql/TsqlSession.h"

#include "util/ConflictPause.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace tsql {

using namespace batch;

namespace {

struct Param {
    std::string key;
    std::string type;
    int whole = 0;  // Var::whole of a variable of type
    bool hasDefault = false;
    Value def;
    bool output = false;
};

std::vector<Param> parseParams(const std::string& text) {
    std::vector<Param> ps;
    std::vector<Token> t = lex(text);
    size_t i = 0;
    while (t[i].kind != Tok::End) {
        if (t[i].kind != Tok::Var) throw Error("Malformed parameter list near '" + t[i].text + "'.");
        Param p;
        p.key = varKey(t[i].up);
        ++i;
        if (isWord(t[i], "AS")) ++i;
        if (t[i].kind != Tok::Ident) throw Error("Malformed parameter list: type of @" + p.key + " missing.");
        p.type = readTypeName(t, i, t.size() - 1);
        if (p.type.find('(') == std::string::npos && p.type.find("CHAR") != std::string::npos) p.type += "(1)";
        checkType(p.type);  // rejects unknown types
        p.whole = Var::wholeOf(p.type);
        if (isOp(t[i], "=")) {
            ++i;
            size_t s = i;
            while (t[i].kind != Tok::End && !isOp(t[i], ",") && !isWord(t[i], "OUTPUT") && !isWord(t[i], "OUT")) ++i;
            std::vector<Value> v;
            // Literal defaults only: numbers, strings, NULL.
            std::string clause;
            for (size_t k = s; k < i; ++k) {
                if (t[k].kind == Tok::String) {
                    std::string q;
                    for (char ch : t[k].text) q += ch == '\'' ? std::string("''") : std::string(1, ch);
                    clause += "'" + q + "'";
                } else {
                    clause += t[k].text;
                }
            }
            v = parseValuesClause(clause);
            if (v.size() != 1) throw Error("Malformed default of @" + p.key + ".");
            p.hasDefault = true;
            p.def = v[0];
        }
        if (isWord(t[i], "OUTPUT") || isWord(t[i], "OUT")) {
            p.output = true;
            ++i;
        }
        ps.push_back(p);
        if (isOp(t[i], ",")) {
            ++i;
            continue;
        }
        if (t[i].kind != Tok::End) throw Error("Malformed parameter list near '" + t[i].text + "'.");
    }
    return ps;
}

// A read of the catalogue that failed: one whose own SQL the database
// refuses (a database in which no procedure or function was ever defined
// has no catalogue tables) reads as nothing there, and the caller goes on
// as it does without a row; any other failure (the connection lost, the
// database busy) is thrown as the read's failure with its code, never taken
// for "no such procedure": the operation around it then sees the loss or
// the conflict, and runs again where it runs again after those.
bool catalogReadBroke(DbConnection* db) {
    return krdb::engine::code::primary(db->lastErrorCode()) != krdb::engine::code::kError;
}
void catalogReadFailed(DbConnection* db) {
    if (catalogReadBroke(db)) throw failureOf(db, false);
}

// Reads a procedure from the catalog; h keeps the catalog statement on its
// row (see Runner::holdRead). False without a row; a failed read is thrown
// (catalogReadFailed).
bool loadProcedure(DbConnection* db, const std::string& name, std::string& params, std::string& body, StmtHandle& h) {
    std::string sql = std::string("SELECT params, body FROM ") + kProcedureTable + " WHERE name = " + db->dialect().parameter(1);
    if (h.prepareCached(db, sql) != krdb::engine::code::kOk) {
        catalogReadFailed(db);
        return false;
    }
    h.get()->bindText(1, name.data(), name.size());
    const int rc = h.get()->step();
    if (rc != krdb::engine::code::kRow) {
        if (rc != krdb::engine::code::kDone) catalogReadFailed(db);
        return false;
    }
    auto text = [&](int c) {
        size_t n = 0;
        const char* p = h.get()->columnText(c, n);
        return p ? std::string(p, n) : std::string();
    };
    params = text(0);
    body = text(1);
    return true;
}

bool loadProcedure(DbConnection* db, const std::string& name, std::string& params, std::string& body) {
    StmtHandle h;
    return loadProcedure(db, name, params, body, h);
}

std::string bareProcName(const std::string& name) {
    std::string n = name;
    size_t dot = n.rfind('.');
    if (dot != std::string::npos) n = n.substr(dot + 1);
    if (n.size() >= 2 && n.front() == '[' && n.back() == ']') n = n.substr(1, n.size() - 2);
    return n;
}

LruCache<std::vector<Param>>& paramCache() {
    static LruCache<std::vector<Param>> c(512);
    return c;
}

std::shared_ptr<const std::vector<Param>> cachedParams(const std::string& paramText) {
    std::shared_ptr<const std::vector<Param>> params = paramCache().get(paramText);
    if (!params) {
        try {
            params = std::make_shared<std::vector<Param>>(parseParams(paramText));
        } catch (const Error& e) {
            throw Failure{1, e.what(), 0};
        }
        paramCache().put(paramText, params);
    }
    return params;
}

// A procedure's parameter list and body, parsed, with each parameter's
// slot in the program (by index).
struct ProcedureCode {
    std::shared_ptr<const std::vector<Param>> params;
    std::shared_ptr<const Program> prog;
    std::vector<int> slots;
    // The body's one statement when, but for statements that do nothing,
    // it is a SELECT whose rows are the result as they are, run with
    // nothing before or after it: a call with a plan may run it without a
    // runner (runSingleSelect). Null otherwise.
    const Node* single = nullptr;
    // The body writes what other sessions see (beyond its #temp tables and
    // table variables, or by calling another procedure) with more than one
    // statement: called on no transaction, it runs as one unit (see Unit
    // below).
    bool unit = false;
    // Where the engine runs the body itself (Dialect::procedureRoutine):
    // its call, and the claims the host takes first (nodes of prog); null
    // where the body stays with the layer (routineWhy says why).
    std::unique_ptr<RoutineCall> routine;
    std::vector<const Node*> claims;
    std::string routineWhy;
    // A call of the routine failed where the layer's run of the body then
    // went through: the routine is not the body's (made by other means, or
    // missing), and this definition's calls run the body here from now on.
    mutable std::atomic<bool> routineUnusable{false};
};

// A table a statement writes that no other session sees: a #temp table or
// a table variable, as the translation writes its name.
bool privateTable(const std::string& t) {
    const size_t at = !t.empty() && t[0] == '"' ? 1 : 0;
    return at < t.size() && (t[at] == '#' || t[at] == '@');
}

// Counts the statements of n that reach the database and tells whether one
// writes what other sessions see. A body's own BEGIN, COMMIT and ROLLBACK
// TRAN work inside the unit as inside any transaction of the library's
// (savepoints), and @@TRANCOUNT counts them alone.
bool sharedWrites(const Node& n, int& statements, bool& writes) {
    switch (n.kind) {
        case Node::Sql:
            ++statements;
            if (!n.tr.isQuery && !n.tr.writtenTable.empty() && !privateTable(n.tr.writtenTable)) writes = true;
            if (!n.tr.intoTable.empty() && !privateTable(n.tr.intoTable)) writes = true;
            if (!n.tr.outputInto.empty() && !privateTable(n.tr.outputInto)) writes = true;
            if (!n.tr.truncatedTable.empty() && !privateTable(n.tr.truncatedTable)) writes = true;
            break;
        case Node::Merge:
            ++statements;
            if (!privateTable(n.mergeTarget)) writes = true;
            break;
        case Node::InsertExec:
        case Node::Exec:
            ++statements;
            if (n.kind == Node::Exec || !privateTable(n.target)) writes = true;
            break;
        case Node::If:
        case Node::While:
        case Node::SetVar:
        case Node::Declare:
        case Node::DeclareCursor:
        case Node::Return:
            if (!n.sql.empty()) ++statements;
            break;
        default: break;
    }
    for (const auto& k : n.kids)
        if (!sharedWrites(*k, statements, writes)) return false;
    if (n.a && !sharedWrites(*n.a, statements, writes)) return false;
    if (n.c && !sharedWrites(*n.c, statements, writes)) return false;
    return true;
}

bool runsAsUnit(const Node& root) {
    int statements = 0;
    bool writes = false;
    return sharedWrites(root, statements, writes) && writes && statements > 1;
}

// The statement of a body that is one SELECT handing its rows on (see
// ProcedureCode::single), or null.
const Node* singleSelectOf(const Node& root) {
    const Node* single = nullptr;
    if (root.kind == Node::Sql) {
        single = &root;
    } else if (root.kind == Node::Block && root.beforeCheck) {
        for (const auto& k : root.kids) {
            if (k->kind == Node::Nop) continue;
            if (single || k->kind != Node::Sql) return nullptr;
            single = k.get();
        }
    }
    if (!single || !single->beforeCheck || !single->createsTemp.empty()) return nullptr;
    const Translation& tr = single->tr;
    const bool plainQuery = tr.returnsRows && tr.isQuery && !tr.hiddenColumns && tr.assign.empty() &&
                            tr.intoTable.empty() && tr.outputInto.empty() && tr.insertTable.empty() &&
                            tr.truncatedTable.empty() && tr.createdTable.empty() && tr.droppedTable.empty() &&
                            tr.before.empty() && tr.after.empty();
    // A text that may name a #temp table is renamed for each run.
    if (!plainQuery || tr.sql.find("\"#") != std::string::npos) return nullptr;
    return single;
}

// The routine a body becomes where the engine runs bodies itself: worked
// out from the body alone, so that the host that makes it and every host
// that calls it agree (detail::procedureRoutinePlan).
// A body of one SELECT is one statement already, whose rows a caller may
// read as they come (runSingleSelect): it stays as it is.
detail::ProcedureRoutinePlan routinePlanOf(const std::vector<Param>& params, const Program& prog) {
    if (singleSelectOf(*prog.root)) {
        detail::ProcedureRoutinePlan plan;
        plan.why = "it is one SELECT, run as it is (its rows read as they come)";
        return plan;
    }
    std::vector<std::pair<std::string, std::string>> typed;
    for (const Param& p : params) typed.emplace_back(p.key, p.type);
    return detail::procedureRoutinePlan(prog, typed);
}

std::shared_ptr<const ProcedureCode> parseProcedure(const std::string& key, const std::string& params,
                                                    const std::string& body) {
    auto code = std::make_shared<ProcedureCode>();
    code->params = cachedParams(params);
    code->prog = compile(body, params);
    for (const Param& p : *code->params) code->slots.push_back(code->prog->slotFor(p.key));
    code->single = singleSelectOf(*code->prog->root);
    code->unit = runsAsUnit(*code->prog->root);
    const krdb::engine::Dialect& d = processDialect();
    if (d.runsProcedureRoutines()) {
        detail::ProcedureRoutinePlan plan = routinePlanOf(*code->params, *code->prog);
        code->routineWhy = plan.why;
        if (plan.why.empty()) {
            auto call = std::make_unique<RoutineCall>();
            std::vector<krdb::engine::Dialect::Storage> storages;
            for (size_t i = 0; i < code->params->size(); ++i) {
                const Param& p = (*code->params)[i];
                storages.push_back(detail::variableStorage(p.type));
                call->slots.push_back(code->slots[i]);
                call->keys.push_back(p.key);
                if (p.output) call->outputs.push_back(i);
            }
            call->sql = d.procedureCall(d.procedureRoutineName(key, plan.writes), storages);
            call->digest = detail::definitionDigest(params, body);
            code->routine = std::move(call);
            code->claims = std::move(plan.claims);
        }
    }
    return code;
}

// Whether a call of code with plan runs its single SELECT without a runner:
// once the statement is prepared (by a call that ran the body as any other),
// it must read leaving no trace (a pending check is then settled after its
// first step, as the runner settles it) and bind the parameters alone.
bool runsAlone(Plan& plan, const ProcedureCode& code) {
    if (plan.singleState < 0) {
        Plan::Statement* ps = plan.find(code.single->tr.sql);
        if (!ps || !ps->st) return false;
        plan.singleState = 0;
        if (!ps->pureRead) return false;
        std::vector<int> args;
        for (const Plan::Bind& b : ps->binds) {
            const auto it = std::find(code.slots.begin(), code.slots.end(), b.slot);
            if (b.layer || b.slot < 0 || it == code.slots.end()) return false;
            args.push_back(static_cast<int>(it - code.slots.begin()));
        }
        plan.single = ps;
        plan.singleArgs = std::move(args);
        plan.singleState = 1;
    }
    return plan.singleState == 1 && !plan.single->busy;
}

// Opens a read transaction on db with the connection's read opener (or a
// statement like it when that is in use further out), held in h. Where the
// engine has no opener (each statement reads in a snapshot of its own) h
// stays empty and nothing is run.
bool openRead(DbConnection* db, StatementCache& cache, StmtHandle& h) {
    if (!cache.hasReadOpener()) return true;
    if (Statement* opener = cache.lendReadOpener())
        h.borrowReadOpener(cache, opener);
    else if (h.prepareCached(db, db->dialect().readSnapshotOpener()) != krdb::engine::code::kOk) {  // the opener is in use further out
        catalogReadFailed(db);
        return false;
    }
    const int rc = h.get()->step();
    if (rc == krdb::engine::code::kRow) return true;
    if (rc != krdb::engine::code::kDone) catalogReadFailed(db);
    return false;
}

// The catalogue's version: a number every write of krdb_procedure or
// krdb_function moves (their triggers count it in krdb_catalog_version), so
// a kept definition is current while it stays, whatever else is written.
// Current inside a read transaction only; false where the database has no
// such row (one made before the count was kept): nothing is then kept on it.
// Outside a write transaction the row is read only when the engine's data
// version moved since it was last read: a call then costs no statement.
// along: the read already prepared (and perhaps sent along with the body's
// first statement, see PutOffCheck::firstStep), used and returned here;
// where it also reads main's schema version (its second column), that goes
// to the session.
// The statement that reads the catalogue's version: one text for the
// process, not built again for every call that reads it.
const std::string& catalogVersionRead() {
    static const std::string read = krdb::engine::Dialect::countQuery(kCatalogVersionTable);
    return read;
}

// What a read of the catalogue's version found is kept in the session
// (Session::catalogKnown), with what tells when it stops standing.
void noteCatalogVersion(DbConnection* db, Session& ss, int64_t version) {
    Session::CatalogKnown& k = ss.catalogKnown;
    k.known = true;
    k.version = version;
    k.changes = db->totalChanges();
    int64_t rollbacks = 0;
    k.rollbacks = db->rollbackCount(rollbacks) ? rollbacks : 0;
    k.byData = db->dataVersion(k.data);
    k.inTransaction = db->inTransaction();
    k.committed = !db->inWriteTransaction();
    k.epoch = ss.runEpoch;
}

bool catalogVersion(DbConnection* db, int64_t& version, CachedStatement* along = nullptr) {
    Session& ss = session(db);
    const Session::CatalogKnown& known = ss.catalogKnown;
    unsigned data = 0;
    const bool committed = !db->inWriteTransaction() && db->dataVersion(data);
    if (committed && known.known && known.committed && known.byData && known.data == data) {
        version = known.version;
        return true;
    }
    CachedStatement own;
    CachedStatement& st = along && *along ? *along : own;
    if (!st && st.prepare(db, catalogVersionRead()) != krdb::engine::code::kOk) {
        catalogReadFailed(db);
        return false;
    }
    const int rc = st.get()->step();
    if (rc != krdb::engine::code::kRow) {
        if (rc != krdb::engine::code::kDone && catalogReadBroke(db)) {
            Failure failed = failureOf(db, false);  // before the reset, which may speak for the connection
            st.reset();
            throw failed;
        }
        st.reset();
        return false;
    }
    version = st.get()->columnInt64(0);
    if (&st == along && st.get()->columnCount() > 1) noteMainVersion(db, st.get()->columnInt64(1));
    st.reset();
    noteCatalogVersion(db, ss, version);
    return true;
}

// The catalogue's version as the connection would read it now, when that is
// known without a statement (Session::CatalogKnown). Where the engine keeps
// a data version: outside a write transaction, the committed count read at
// that data version; inside one, a count read in it with that data version,
// no row of the connection changed and nothing rolled back since (an own
// change of the catalogue changes a row). Elsewhere (a server, where a read
// of the count is an exchange of its own): a count read in this run of the
// outermost runner (the batch, or the procedure called from outside one),
// inside a transaction as now or outside one as now, with no row of the
// connection changed, nothing rolled back and no COMMIT TRAN since. Inside
// a transaction that is the count of its one snapshot; outside one, the
// count as the run's first read found it: a change another host commits
// while a batch runs outside any transaction is seen from the next batch
// on, as the look-ups of tables' columns see another's change of a table.
bool knownCatalogVersion(DbConnection* db, Session& ss, int64_t& version) {
    const Session::CatalogKnown& k = ss.catalogKnown;
    if (!k.known) return false;
    unsigned data = 0;
    const bool byData = db->dataVersion(data);
    if (byData != k.byData || (byData && data != k.data)) return false;
    if (byData && !db->inWriteTransaction() && k.committed) {
        version = k.version;
        return true;
    }
    if (db->totalChanges() != k.changes) return false;
    int64_t rollbacks = 0;
    if (db->rollbackCount(rollbacks) && rollbacks != k.rollbacks) return false;
    if (byData ? !db->inTransaction() || !k.inTransaction
               : ss.runners <= 0 || k.epoch != ss.runEpoch || k.inTransaction != db->inTransaction())
        return false;
    version = k.version;
    return true;
}

// What a definition read now is kept as: at version, from committed data
// outside a write transaction of this connection; inside one, with the
// connection's counts that later tell whether that transaction committed
// (settleKept).
void noteKept(DbConnection* db, StatementCache::Definition& d, int64_t version) {
    d.catalogVersion = version;
    d.committed = !db->inWriteTransaction();
    d.commitsAt = -1;
    int64_t commits = 0, undos = 0;
    if (!d.committed && db->commitsAndUndos(commits, undos)) {
        d.commitsAt = commits;
        d.undosAt = undos;
    }
}

// A definition read inside a write transaction is kept as uncommitted: that
// transaction may have changed the catalogue itself and then be rolled
// back. Once it has committed, with no written work of the connection
// undone since the read (whole or to a savepoint), what it read is the
// catalogue as committed at the version read: the committed count never
// goes back, and what others commit later moves it on. Without this a
// procedure only ever called after its transaction wrote (rows staged
// first, then the procedure that merges them) would read its definition
// again on every call, on a server two exchanges of their own.
void settleKept(DbConnection* db, StatementCache::Definition& d) {
    int64_t commits = 0, undos = 0;
    if (!d.committed && d.commitsAt >= 0 && db->commitsAndUndos(commits, undos) && commits != d.commitsAt &&
        undos == d.undosAt)
        d.committed = true;
}

// A procedure's parsed definition and its plan on this connection (null for
// this call alone: the connection has no statement cache, or the catalogue's
// version cannot be read); null when the catalog has no such procedure.
// The kept plan serves while the definition it was made from is current: the
// catalogue's version tells that for what is committed (it moves with every
// committed change of a procedure or function by any connection or process;
// read inside a read transaction, which hold opens when none is open). Inside a write
// transaction of this connection a plan kept from committed data serves while
// the version read there is the one it was kept at: the committed count only
// grows and the transaction reads it as committed when it began or later, so
// a change of its own (which moves the count on, and may yet be rolled back)
// or one committed since shows as another number. Otherwise the catalog is
// read, and what the transaction reads is kept as uncommitted.
// A definition read back unchanged keeps its plan and its prepared statements.
// With putOff, a call on no transaction (or, on a server, in any transaction)
// takes a plan kept from committed data without the check: putOff->taken is then set with the catalogue's version to
// check against once the body's first statement has read (DeferredCheck).
// The definition answered is held by plan, or by alone when it serves this
// call alone.
struct PutOff {
    bool taken = false;
    int64_t version = 0;
};
const ProcedureCode* findProcedure(DbConnection* db, const std::string& name, const std::string& key, StmtHandle& hold,
                                   std::shared_ptr<Plan>& plan, std::shared_ptr<const ProcedureCode>& alone,
                                   PutOff* putOff) {
    std::string params, body;
    auto thisCallAlone = [&]() -> const ProcedureCode* {
        hold.reset();
        if (!loadProcedure(db, name, params, body, hold)) return nullptr;
        alone = parseProcedure(key, params, body);
        return alone.get();
    };
    auto codeOf = [](const Plan& p) { return static_cast<const ProcedureCode*>(p.code.get()); };
    StatementCache* cache = StatementCache::of(db);
    if (!cache) return thisCallAlone();
    const bool reading = db->holdsReadSnapshot();
    StatementCache::Definition* kept = cache->definition(key);
    if (kept) settleKept(db, *kept);
    // Put off on no transaction; inside one as well where the engine keeps no
    // data version (a server's: the version is read by a statement, which
    // then goes along with the body's first one instead of costing an
    // exchange of its own; it reads in the transaction's snapshot or a later
    // one, so a version found unchanged was unchanged for the body, and in a
    // transaction that wrote, unchanged by it too, as above).
    unsigned dataVersion = 0;
    const bool later = db->inTransaction() ? !db->dataVersion(dataVersion) : !reading;
    if (putOff && kept && kept->committed && later) {
        putOff->taken = true;
        putOff->version = kept->catalogVersion;
        plan = kept->plan;
        return codeOf(*plan);
    }
    if (!reading && !openRead(db, *cache, hold)) return thisCallAlone();
    int64_t version = 0;
    if (!catalogVersion(db, version)) return thisCallAlone();
    if (kept && kept->committed && kept->catalogVersion == version) {
        plan = kept->plan;
        return codeOf(*plan);
    }
    StmtHandle lookup;
    if (!loadProcedure(db, name, params, body, lookup)) {
        cache->forget(key);
        return nullptr;
    }
    if (kept && kept->plan->params == params && kept->plan->body == body) {
        noteKept(db, *kept, version);
        plan = kept->plan;
        return codeOf(*plan);
    }
    cache->forget(key);
    std::shared_ptr<const ProcedureCode> code = parseProcedure(key, params, body);  // a failure keeps nothing
    plan = std::make_shared<Plan>(db, std::move(params), std::move(body), code, *code->prog);
    StatementCache::Definition d;
    d.plan = plan;
    noteKept(db, d, version);
    cache->keep(key, std::move(d));
    return code.get();  // held by the plan
}

// The check of a plan taken with putOff (see DeferredCheck): the definition
// is current when the catalogue's version is still the one it was kept at, or when
// the catalog, read in the same read transaction, still holds the plan's texts
// (the kept version then moves on).
class PutOffCheck final : public DeferredCheck {
public:
    // plan: the call's own, which outlives the check.
    PutOffCheck(DbConnection* db, const std::string& name, const std::string& key, const std::shared_ptr<Plan>& plan,
                int64_t version, StmtHandle& hold)
        : db_(db), name_(name), key_(key), plan_(plan), version_(version), hold_(hold) {}

    bool confirm(bool holdsRead, bool independent) override {
        if (holdsRead) return currentInThisRead();
        StatementCache* cache = StatementCache::of(db_);
        StmtHandle read;
        int64_t version = 0;
        if (!cache || !openRead(db_, *cache, read) || !catalogVersion(db_, version, &versionRead_)) return false;
        // Unchanged since it was kept: nothing was committed in between, so also
        // not before whatever the call has read.
        if (version == version_) return true;
        // Changed: borne only when what the call read depends on no table.
        return independent && sameDefinition(version);
    }

    bool beforeStatement(StmtHandle*& held) override {
        StatementCache* cache = StatementCache::of(db_);
        if (!cache || !openRead(db_, *cache, hold_)) return false;
        held = &hold_;
        return currentInThisRead();
    }

    // Where the engine keeps no data version (a server's), the check reads
    // the catalogue's version by a statement every time: that read goes to
    // the server in the same exchange as the body's first statement, after
    // it, so that a version found unchanged was unchanged when the body read.
    // With mainToo the read of main's schema version goes in the same
    // statement (see catalogVersion).
    int firstStep(Statement& st, bool mainToo, Statement* ahead) override {
        unsigned data = 0;
        if (db_->dataVersion(data)) return ahead ? st.stepThenRead(*ahead) : st.step();
        const std::string& plain = catalogVersionRead();
        const std::string read =
            mainToo ? "SELECT (" + plain + "), (" + mainVersionQuery(db_) + ")" : std::string();
        if (versionRead_.prepare(db_, mainToo ? read : plain) != krdb::engine::code::kOk)
            return ahead ? st.stepThenRead(*ahead) : st.step();
        Statement* const along[2] = {versionRead_.get(), ahead};
        return st.stepThenRead(along, ahead ? 2 : 1);
    }

private:
    bool currentInThisRead() {
        int64_t version = 0;
        if (!catalogVersion(db_, version, &versionRead_)) return false;
        return version == version_ || sameDefinition(version);
    }
    bool sameDefinition(int64_t version) {
        std::string params, body;
        StmtHandle lookup;
        if (!loadProcedure(db_, name_, params, body, lookup) || params != plan_->params || body != plan_->body)
            return false;
        StatementCache* cache = StatementCache::of(db_);
        StatementCache::Definition* kept = cache ? cache->definition(key_) : nullptr;
        if (kept && kept->plan == plan_) noteKept(db_, *kept, version);
        return true;
    }

    DbConnection* db_;
    const std::string& name_;
    const std::string& key_;
    const std::shared_ptr<Plan>& plan_;
    int64_t version_;
    StmtHandle& hold_;
    CachedStatement versionRead_;  // the catalogue's version, sent along with the first step
};

thread_local int t_functionDepth = 0;

}  // namespace

namespace {

// A whole number given for an int or bigint it fits is kept as it is, as
// castTo keeps it, without reading the type's name.
inline bool keptAsGiven(const Value& v, const Param& p) {
    return v.type == Value::Type::Integer &&
           (p.whole == 64 || (p.whole == 32 && v.i >= INT32_MIN && v.i <= INT32_MAX));
}

// Gives each parameter of code its value: the arguments by position, then
// by name, then the defaults; set(index, value) takes each, converted to the
// parameter's type. Throws the call's Failure for an argument that does not
// convert, names no parameter or is one too many, or a parameter left without one.
// fromOutside (a call of the library's, not an EXEC of a body): a text the
// parameter's declared length would cut is refused, not cut as an EXEC
// inside a body cuts it: the library's caller handed a name or value whole
// and must not find it stored as another (two long names as one).
template <class Set>
void giveArguments(const std::string& name, const ProcedureCode& code,
                   const std::vector<std::pair<std::string, Value>>& named, const std::vector<Value>& positional,
                   bool fromOutside, Set&& set) {
    const std::vector<Param>& params = *code.params;
    const size_t count = params.size(), givenCount = positional.size();
    if (givenCount > count) runtimeError("Procedure or function " + name + " has too many arguments specified.");
    // Which parameters a value was given for, by index (a procedure's few on the stack).
    const auto asParam = [&](const Value& v, const Param& p) {
        if (keptAsGiven(v, p)) return Value::integer(v.i);
        Value out = castTo(v, p.type);
        if (fromOutside && v.type == Value::Type::Text && out.type == Value::Type::Text && out.s.size() < v.s.size())
            runtimeError("The value given for parameter @" + p.key + " of procedure " + name + " is " +
                         std::to_string(v.s.size()) + " bytes long, longer than its type " + p.type +
                         " holds: refused rather than cut, nothing was written.");
        return out;
    };
    char few[32] = {};
    std::vector<char> many;
    if (count > sizeof few) many.assign(count, 0);
    char* given = many.empty() ? few : many.data();
    for (size_t i = 0; i < givenCount; ++i) {
        const Param& p = params[i];
        try {
            set(i, asParam(positional[i], p));
        } catch (const Error& e) {
            runtimeError(std::string("Error converting a parameter of ") + name + ": " + e.what());
        }
        given[i] = 1;
    }
    for (const auto& nv : named) {
        auto it = std::find_if(params.begin(), params.end(), [&](const Param& p) { return p.key == nv.first; });
        if (it == params.end()) runtimeError("@" + nv.first + " is not a parameter for procedure " + name + ".");
        const size_t i = static_cast<size_t>(it - params.begin());
        try {
            set(i, asParam(nv.second, *it));
        } catch (const Error& e) {
            runtimeError(std::string("Error converting a parameter of ") + name + ": " + e.what());
        }
        given[i] = 1;
    }
    for (size_t i = 0; i < count; ++i) {
        const Param& p = params[i];
        if (given[i]) continue;
        if (!p.hasDefault && !p.output)
            runtimeError("Procedure or function '" + name + "' expects parameter '@" + p.key + "', which was not supplied.");
        set(i, p.hasDefault ? castTo(p.def, p.type) : Value());
    }
}

// A call whose body is one SELECT handing its rows on, run without a runner
// (see runsAlone): the same answers, failures and check of the definition as
// the runner gives, for a call that wants no OUTPUT values or RETURN value.
void callSingleSelect(DbConnection* db, const std::string& name, const ProcedureCode& code, Plan& plan,
                      const std::vector<std::pair<std::string, Value>>& named, const std::vector<Value>& positional,
                      ResultSet& out, StmtHandle& catalogRead, DeferredCheck* check, CachedStatement* rest) {
    // On no transaction the catalog read and the body's statement share one
    // read transaction instead of opening two.
    StmtHandle* held = nullptr;
    if (!db->inTransaction()) held = &catalogRead;
    else catalogRead.reset();
    const size_t count = code.params->size();
    // Every parameter given by position a whole number it keeps as it is
    // (a look-up's ids): the arguments are bound as given.
    bool asGiven = named.empty() && positional.size() == count;
    for (size_t i = 0; asGiven && i < count; ++i) asGiven = keptAsGiven(positional[i], (*code.params)[i]);
    std::vector<Value> converted;
    try {
        const Value* args = positional.data();
        if (!asGiven) {
            converted.resize(count);
            giveArguments(name, code, named, positional, true,
                          [&](size_t i, Value&& v) { converted[i] = std::move(v); });
            args = converted.data();
        }
        runSingleSelect(db, plan, args, out, check, held, rest);
    } catch (const StaleDefinition&) {
        throw;
    } catch (...) {
        // A failure, or its message, counts only for the current definition.
        if (check && !check->confirm(false, true)) throw StaleDefinition{};
        throw;
    }
    // Nothing of the call was read (a check still pending is settled as a runner's is).
    if (check && !check->confirm(false, true)) throw StaleDefinition{};
}

// One run of a procedure (see runProcedure); with putOff its kept plan may be
// taken before its definition is checked, and StaleDefinition thrown when the
// check then finds it changed.
// key: the name in lower case (the kept plans' key).
// A procedure called on no transaction whose body writes with more than one
// statement (ProcedureCode::unit) runs as one unit: in a transaction of its
// own, begun as for a writer (Dialect::beginText), so that what it checks
// and what it writes on that check cannot be split by another writer (a
// name checked missing, then added). As on the server without a
// transaction, what its statements did stands whatever a later one did:
// the unit commits after a failure too, but for a conflict lost to
// another writer (busy), which rolls it back and runs the call again.
class Unit {
public:
    explicit Unit(DbConnection* db) : db_(db) {}
    ~Unit() {
        if (begun_) rollback();
    }
    bool begun() const { return begun_; }
    void begin() {
        if (db_->exec(db_->dialect().beginText(true)) != krdb::engine::code::kOk)
            throw Failure{2, db_->lastError(), db_->lastErrorCode()};
        begun_ = true;
        Session& s = session(db_);
        s.unit = true;
        s.unitKeyViolations = 0;
    }
    // Whether a statement of the unit met a key violation.
    bool metKeyViolation() const {
        const Session* s = sessionIfAny(db_);
        return s && s->unitKeyViolations > 0;
    }
    // 0, or the engine's code with its text in err.
    int commit(std::string& err) {
        end();
        if (db_->commit() == krdb::engine::code::kOk) return 0;
        err = db_->lastError();
        const int code = db_->lastErrorCode();
        if (db_->inTransaction()) db_->rollback();
        return code == krdb::engine::code::kOk ? krdb::engine::code::kError : code;
    }
    // Only a unit begun: the connection's transaction is then its own.
    void rollback() {
        end();
        if (db_->inTransaction()) db_->rollback();
    }

private:
    void end() {
        begun_ = false;
        if (Session* s = sessionIfAny(db_)) s->unit = false;
    }
    DbConnection* db_;
    bool begun_ = false;
};

// Whether a failure is a conflict lost to another writer: the unit is
// rolled back and the call runs again.
bool lostConflict(const Failure& f) {
    return krdb::engine::code::primary(f.engineCode) == krdb::engine::code::kBusy;
}

// As an operation runs again after a lost conflict: at most
// platform::conflictRetries() times, after platform::conflictPauseMs().
void pauseAfterConflict(int attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(platform::conflictPauseMs(attempt + 1)));
}

// A body run as the engine's routine: the claims of its top worked out from
// the parameters (ordered ahead of what the routine reads where contended;
// written by the routine with its first change, as the body here writes
// them with its first write), then the call. A call that failed for any cause but a lost conflict or a lost
// connection (the routine undid all it did) runs the body here instead,
// whose statements fail one by one with the server's meaning and messages;
// first, from a kept plan, the definition is checked (a routine refuses a
// call from a replaced one). Where that run then goes through, the routine
// was not the body's, and the definition's later calls run here.
void callRoutine(Runner& r, const ProcedureCode& code, ResultSet& out, DeferredCheck* check,
                 const std::optional<std::string>& verdict) {
    const size_t rowsBefore = out.rowCount();
    const bool hadColumns = !out.columns.empty();
    try {
        r.callRoutine(*code.routine, r.routineClaims(code.claims), verdict);
        return;
    } catch (const Failure& f) {
        const int primary = krdb::engine::code::primary(f.engineCode);
        if (primary == krdb::engine::code::kBusy || primary == krdb::engine::code::kConnectionLost) throw;
    }
    if (check && !check->confirm(false, true)) throw StaleDefinition{};
    out.truncate(rowsBefore);
    if (!hadColumns) out.columns.clear();
    r.run(*code.prog->root);
    code.routineUnusable.store(true, std::memory_order_relaxed);
}

void callProcedure(DbConnection* db, const std::string& name, const std::string& key,
                   const std::vector<std::pair<std::string, Value>>& named, const std::vector<Value>& positional,
                   ResultSet& out, std::map<std::string, Value>* outs, Value* returnValue, int depth,
                   const Runner* caller, CachedStatement* rest, bool putOff, int64_t* rowcount, Unit* unit) {
    // A call from outside any body may be its transaction's last statement.
    const std::optional<std::string> verdict = caller ? std::nullopt : takeCommitWithNextCall(db);
    StmtHandle catalogRead;
    std::shared_ptr<Plan> plan;  // held for the call: a call further in may replace the kept one
    PutOff later;
    std::shared_ptr<const ProcedureCode> alone;  // a definition parsed for this call alone
    const ProcedureCode* code = findProcedure(db, name, key, catalogRead, plan, alone, putOff ? &later : nullptr);
    if (!code) {
        // The server's own system procedures are not here; one the
        // database defines under an sp_ name runs like any other.
        if (name.size() > 3 && lowerAscii(name.substr(0, 3)) == "sp_")
            unsupported("The system procedure '" + name + "' is not supported.");
        runtimeError("Could not find stored procedure '" + name + "'.");
    }
    PutOffCheck check(db, name, key, plan, later.version, catalogRead);
    // A body of one SELECT whose rows go to a flat result, called from
    // outside any scope (no caller's #temp tables to see) for its rows alone:
    // with rest, left on its statement when its later rows cannot fail (the
    // program's tail), read whole otherwise.
    if (code->single && plan && out.flat && !caller && !outs && !returnValue && runsAlone(*plan, *code)) {
        callSingleSelect(db, name, *code, *plan, named, positional, out, catalogRead,
                         later.taken ? &check : nullptr, code->prog->tail == code->single ? rest : nullptr);
        return;
    }
    if (unit && code->unit && !db->inTransaction()) {
        // Its result is read whole before the unit commits.
        if (rest) rest->reset();
        rest = nullptr;
        // The catalogue's read ends first: a snapshot it held from before
        // another writer's commit would refuse the unit its writes (a check
        // still put off reads again inside the unit).
        catalogRead.reset();
        unit->begin();
    }
    const std::vector<Param>* params = code->params.get();
    const Program* prog = code->prog.get();
    // @@TRANCOUNT as the call began, when the layer's transaction may have
    // it other than 0 (a count the body leaves changed is the server's error 266).
    const Session* before = sessionIfAny(db);
    const int trancountBefore = before ? before->trancount : 0;
    Runner r(db, out, depth, caller);
    r.setProcName(name);
    r.useProgram(*prog, plan ? &plan->slots : nullptr);
    r.usePlan(plan.get());
    // Called from outside any body or batch (whose cursors and #temp tables
    // a body called from there would see), a body the engine holds as a
    // routine runs there, in one statement: the routine refuses a call from
    // a definition since replaced, so no check of its own goes first.
    const bool byRoutine = code->routine && !caller && !code->routineUnusable.load(std::memory_order_relaxed);
    if (rest && !byRoutine) r.leaveTail(prog->tail, rest);
    // On no transaction the catalog read and the body's first reading
    // statement share one read transaction instead of opening two.
    if (!db->inTransaction()) r.holdRead(&catalogRead);
    else catalogRead.reset();
    if (later.taken && !byRoutine) r.checkLater(&check);
    try {
        giveArguments(name, *code, named, positional, caller == nullptr, [&](size_t i, Value&& v) {
            const Param& p = (*params)[i];
            r.setVar(code->slots[i], p.key, p.type, p.whole, std::move(v));
        });
        if (byRoutine) {
            callRoutine(r, *code, out, later.taken ? &check : nullptr, db->inTransaction() ? verdict : std::nullopt);
        } else {
            r.run(*prog->root);
        }
        r.settleCheckUnread();
    } catch (const StaleDefinition&) {
        throw;
    } catch (...) {
        // A failure, or its message, counts only for the current definition.
        r.settleCheckUnread();
        throw;
    }
    if (outs)
        for (const auto& p : *params)
            if (p.output)
                if (Var* v = r.findVar(p.key)) (*outs)[p.key] = v->v;
    if (returnValue) *returnValue = r.returnValue();
    if (rowcount) *rowcount = r.rowcount();
    const Session* after = sessionIfAny(db);
    const int trancountAfter = after ? after->trancount : 0;
    if (trancountAfter != trancountBefore) {
        // Counted as @@TRANCOUNT counts, a transaction of the library's included.
        const int outside =
            db->inTransaction() && !(after && (after->unit || (after->trancount > 0 && after->opened))) ? 1 : 0;
        Failure f{3,
                  "Transaction count after EXECUTE indicates a mismatching number of BEGIN and COMMIT statements. "
                  "Previous count = " +
                      std::to_string(trancountBefore + outside) +
                      ", current count = " + std::to_string(trancountAfter + outside) + ".",
                  0};
        f.number = 266;
        throw f;
    }
}

}  // namespace

namespace {

// rawName without its schema and brackets: rawName itself when it has
// neither, or its bare form copied into stripped.
const std::string& bareName(const std::string& rawName, std::string& stripped) {
    if (!std::memchr(rawName.data(), '.', rawName.size()) && !std::memchr(rawName.data(), '[', rawName.size()))
        return rawName;
    return stripped = bareProcName(rawName);
}

// runProcedure with the name's forms worked out (see ProcedureName).
int runNamed(DbConnection* db, const std::string& name, const std::string& key,
             const std::vector<std::pair<std::string, Value>>& named, const std::vector<Value>& positional,
             ResultSet& out, std::map<std::string, Value>* outs, Value* returnValue, int depth, const Runner* caller,
             CachedStatement* rest, int64_t* rowcount = nullptr) {
    if (rest) rest->reset();
    if (depth > 32) runtimeError("Maximum stored procedure nesting level exceeded (limit 32).");
    const size_t rowsBefore = out.rowCount();
    const bool hadColumns = !out.columns.empty();
    auto again = [&] {
        out.truncate(rowsBefore);
        if (!hadColumns) out.columns.clear();
        if (rest) rest->reset();
    };
    // Called on no transaction, from outside any procedure (directly or by a
    // batch's EXEC): may run as a unit.
    const bool mayBeUnit = depth == 1 && !db->inTransaction();
    const int retries = mayBeUnit ? platform::conflictRetries() : 0;
    for (int attempt = 0;; ++attempt) {
        Unit unit(db);
        Unit* u = mayBeUnit ? &unit : nullptr;
        try {
            try {
                callProcedure(db, name, key, named, positional, out, outs, returnValue, depth, caller, rest, true,
                              rowcount, u);
            } catch (const StaleDefinition&) {
                // Nothing of that run reached the database: the call runs again, its
                // definition read before the body runs.
                if (unit.begun()) unit.rollback();
                again();
                callProcedure(db, name, key, named, positional, out, outs, returnValue, depth, caller, rest, false,
                              rowcount, u);
            }
        } catch (const Failure& f) {
            if (!unit.begun()) throw;
            if (lostConflict(f) && attempt < retries) {
                unit.rollback();
                again();
                pauseAfterConflict(attempt);
                continue;
            }
            if (lostConflict(f)) throw;  // rolled back by the unit
            std::string ignored;
            unit.commit(ignored);  // what stood before the failure stays, as statement by statement
            throw;
        }
        if (!unit.begun()) return 0;
        // A body that decided to add a key it did not find, and met it: on a
        // first run, another writer added it after this unit's snapshot.
        // Run again, the body finds it (a key violation then is the body's).
        if (attempt == 0 && retries > 0 && unit.metKeyViolation()) {
            unit.rollback();
            again();
            continue;
        }
        std::string err;
        const int rc = unit.commit(err);
        if (rc == krdb::engine::code::kOk) return 0;
        if (krdb::engine::code::primary(rc) == krdb::engine::code::kBusy && attempt < retries) {
            again();
            pauseAfterConflict(attempt);
            continue;
        }
        throw Failure{2, err, rc};
    }
}

}  // namespace

ProcedureName procedureName(const std::string& rawName) {
    std::string stripped;
    ProcedureName p;
    p.name = bareName(rawName, stripped);
    p.key = lowerAscii(p.name);
    return p;
}

int batch::runProcedure(DbConnection* db, const std::string& rawName, const std::vector<std::pair<std::string, Value>>& named,
                 const std::vector<Value>& positional, ResultSet& out, std::map<std::string, Value>* outs,
                 Value* returnValue, int depth, const Runner* caller, CachedStatement* rest, int64_t* rowcount) {
    std::string stripped;
    const std::string& name = bareName(rawName, stripped);
    return runNamed(db, name, lowerAscii(name), named, positional, out, outs, returnValue, depth, caller, rest, rowcount);
}

void ensureProcedureCatalog(DbConnection* db) {
    // The version row is made last: where it is, the whole catalogue is.
    {
        CachedStatement made;
        if (made.prepare(db, krdb::engine::Dialect::countQuery(kCatalogVersionTable)) == krdb::engine::code::kOk)
            return;
    }
    const krdb::engine::Dialect& d = db->dialect();
    const std::string key = d.caseBlindTextKey();
    std::vector<std::string> sql = {
        std::string("CREATE TABLE IF NOT EXISTS ") + kProcedureTable + " (name " + key +
            ", params TEXT NOT NULL DEFAULT '', body TEXT NOT NULL)",
        std::string("CREATE TABLE IF NOT EXISTS ") + kFunctionTable + " (name " + key +
            ", params TEXT NOT NULL DEFAULT '', returns TEXT NOT NULL, body TEXT NOT NULL)",
        std::string("CREATE TABLE IF NOT EXISTS ") + kCatalogVersionTable + " (id " +
            d.columnType(krdb::engine::Dialect::Storage::Integer) + " PRIMARY KEY, version " +
            d.columnType(krdb::engine::Dialect::Storage::Integer) + " NOT NULL)",
        std::string("INSERT INTO ") + kCatalogVersionTable + " (id, version) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM " +
            kCatalogVersionTable + ")",
    };
    for (const char* table : {kProcedureTable, kFunctionTable})
        for (std::string& s : d.countWrites(table, kCatalogVersionTable)) sql.push_back(std::move(s));
    for (const std::string& s : sql)
        if (db->exec(s) != krdb::engine::code::kOk)
            throw Error(std::string("Cannot create the procedure catalog: ") + db->lastError());
}

namespace {

// Makes (or drops) the routine the engine runs a body as, where it runs
// bodies itself: from the definition as the catalogue holds it. A body
// the routine cannot hold, or one the engine refuses to make, leaves none
// behind: its calls run it here.
void makeProcedureRoutine(DbConnection* db, const std::string& name, const std::string& params,
                          const std::string& body) {
    const krdb::engine::Dialect& d = db->dialect();
    if (!d.runsProcedureRoutines()) return;
    const std::string key = lowerAscii(name);
    std::vector<std::string> sql;
    try {
        std::shared_ptr<const Program> prog = compile(body, params);
        const std::vector<Param> declared = parseParams(params);
        detail::ProcedureRoutinePlan plan = routinePlanOf(declared, *prog);
        if (plan.why.empty()) {
            std::vector<std::pair<std::string, krdb::engine::Dialect::Storage>> typed;
            std::vector<std::string> outputs;
            for (const Param& p : declared) {
                typed.emplace_back(p.key, detail::variableStorage(p.type));
                if (p.output) outputs.push_back(p.key);
            }
            krdb::engine::Dialect::RoutineSource source{kProcedureTable, name, params, body,
                                                        detail::definitionDigest(params, body)};
            sql = d.procedureRoutine(d.procedureRoutineName(key, plan.writes), source, typed, outputs, plan.steps);
        }
    } catch (const Failure&) {
        sql.clear();
    } catch (const Error&) {
        sql.clear();
    }
    for (const std::string& s : sql)
        if (db->exec(s) != krdb::engine::code::kOk) {
            sql.clear();
            break;
        }
    if (sql.empty())
        for (const std::string& s : d.dropProcedureRoutines(key))
            if (db->exec(s) != krdb::engine::code::kOk) throw Error(db->lastError());
}

}  // namespace

namespace {

// Every row of the procedure catalogue: name, params, body.
std::vector<std::array<std::string, 3>> catalogRows(DbConnection* db) {
    std::vector<std::array<std::string, 3>> rows;
    {
        StmtHandle h;
        const std::string sql = std::string("SELECT name, params, body FROM ") + kProcedureTable;
        if (h.prepareOwn(db, sql) != krdb::engine::code::kOk) throw Error(db->lastError());
        int rc;
        while ((rc = h.get()->step()) == krdb::engine::code::kRow) {
            std::array<std::string, 3> row;
            for (int c = 0; c < 3; ++c) {
                size_t n = 0;
                const char* p = h.get()->columnText(c, n);
                row[static_cast<size_t>(c)] = p ? std::string(p, n) : std::string();
            }
            rows.push_back(std::move(row));
        }
        if (rc != krdb::engine::code::kDone) throw Error(db->lastError());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

detail::ProcedureRoutinePlan routinePlanOfTexts(const std::string& params, const std::string& body) {
    detail::ProcedureRoutinePlan plan;
    try {
        std::shared_ptr<const Program> prog = compile(body, params);
        return routinePlanOf(parseParams(params), *prog);
    } catch (const Failure& f) {
        plan.why = f.msg;
    } catch (const Error& e) {
        plan.why = e.what();
    }
    return plan;
}

}  // namespace

void remakeProcedureRoutines(DbConnection* db) {
    if (!db->dialect().runsProcedureRoutines()) return;
    for (const auto& row : catalogRows(db)) makeProcedureRoutine(db, row[0], row[1], row[2]);
}

std::string procedureRoutineWhy(const std::string& params, const std::string& body) {
    return routinePlanOfTexts(params, body).why;
}

std::vector<ProcedurePlace> procedurePlaces(DbConnection* db) {
    std::vector<ProcedurePlace> places;
    if (!db->dialect().runsProcedureRoutines()) return places;
    for (const auto& row : catalogRows(db)) {
        detail::ProcedureRoutinePlan plan = routinePlanOfTexts(row[1], row[2]);
        places.push_back({row[0], plan.why, plan.writes});
    }
    return places;
}

void defineProcedure(DbConnection* db, const std::string& name, const std::string& params, const std::string& body) {
    parseParams(params);  // rejects a malformed list before it is stored
    ensureProcedureCatalog(db);
    std::string sql = db->dialect().upsert(kProcedureTable, "name, params, body", db->dialect().parameters(3));
    StmtHandle h;
    if (h.prepareOwn(db, sql) != krdb::engine::code::kOk) throw Error(db->lastError());
    std::string bare = bareProcName(name);
    h.get()->bindText(1, bare.data(), bare.size());
    h.get()->bindText(2, params.data(), params.size());
    h.get()->bindText(3, body.data(), body.size());
    if (h.get()->step() != krdb::engine::code::kDone) throw Error(db->lastError());
    h.reset();
    makeProcedureRoutine(db, bare, params, body);
}

namespace {

bool loadFunction(DbConnection* db, const std::string& name, Session::Fn& fn) {
    StmtHandle h;
    std::string sql = std::string("SELECT params, returns, body, name FROM ") + kFunctionTable + " WHERE name = " + db->dialect().parameter(1);
    // A read that broke (see catalogReadFailed) is an error of the call, in
    // the database's words, never "no such function": it runs inside a
    // statement of the engine, which carries no code of ours back.
    auto failed = [&] {
        if (catalogReadBroke(db))
            throw Error("Cannot read the function catalogue for dbo." + name + ": " + failureOf(db, false).msg);
        return false;
    };
    if (h.prepareOwn(db, sql) != krdb::engine::code::kOk) return failed();
    h.get()->bindText(1, name.data(), name.size());
    const int rc = h.get()->step();
    if (rc != krdb::engine::code::kRow) return rc == krdb::engine::code::kDone ? false : failed();
    auto text = [&](int c) {
        size_t n = 0;
        const char* p = h.get()->columnText(c, n);
        return p ? std::string(p, n) : std::string();
    };
    fn.params = text(0);
    fn.returns = text(1);
    fn.body = text(2);
    fn.name = text(3);
    return !fn.returns.empty();
}

}  // namespace

void defineFunction(DbConnection* db, const std::string& name, const std::string& params, const std::string& returns,
                    const std::string& body) {
    const std::vector<Param> declared = parseParams(params);
    std::vector<Token> rt = lex(returns);
    size_t ri = 0;
    std::string type = readTypeName(rt, ri, rt.size() - 1);
    if (rt[ri].kind != Tok::End) throw Error("Malformed return type of function " + name + ": " + returns);
    checkType(type);  // rejects an unknown type
    {
        std::vector<Token> t = lex(body);
        if (!isWord(t[0], "BEGIN")) throw Error("The body of function " + name + " must be BEGIN ... END.");
    }
    // Where the engine cannot run the body for a statement, the database
    // holds the function too (refused before anything is stored).
    std::vector<std::pair<std::string, std::string>> paramTypes;
    for (const Param& p : declared) paramTypes.emplace_back(p.key, p.type);
    const std::vector<std::string> made =
        detail::serverFunction(db->dialect(), bareProcName(name), params, paramTypes, type, body);
    ensureProcedureCatalog(db);
    std::string sql = db->dialect().upsert(kFunctionTable, "name, params, returns, body", db->dialect().parameters(4));
    StmtHandle h;
    if (h.prepareOwn(db, sql) != krdb::engine::code::kOk) throw Error(db->lastError());
    std::string bare = bareProcName(name);
    h.get()->bindText(1, bare.data(), bare.size());
    h.get()->bindText(2, params.data(), params.size());
    h.get()->bindText(3, type.data(), type.size());
    h.get()->bindText(4, body.data(), body.size());
    if (h.get()->step() != krdb::engine::code::kDone) throw Error(db->lastError());
    for (const std::string& sql : made)
        if (db->exec(sql) != krdb::engine::code::kOk) throw Error(db->lastError());
}

bool functionExists(DbConnection* db, const std::string& name) {
    Session::Fn fn;
    return loadFunction(db, bareProcName(name), fn);
}

namespace detail {

std::string functionKey(const std::string& name) { return lowerAscii(bareProcName(name)); }

namespace {

// Whether the connection's kept catalogue functions serve a call now: the
// catalogue's version is the one they were read at. Where it moved, outside
// a write transaction of this connection they go, and what is read from now
// on is kept at the new version; inside one (what it reads may be its own
// change, which may yet be rolled back, or a count another connection
// reaches later with other definitions) the call reads for itself alone.
// Where the engine keeps a data version, it tells of another's commit only
// inside a read: a call made while the connection holds none (a value
// worked out without a statement) opens one in hold (the connection's read
// opener, a statement of the embedded engine's own, no exchange), kept while
// the call reads the catalogue. mayRead false: nothing is run, and a version
// not known without a statement answers "do not serve".
bool catalogueFunctionsServe(DbConnection* db, Session& ss, bool mayRead, StmtHandle* hold) {
    int64_t version = 0;
    try {
        unsigned data = 0;
        if (!db->holdsReadSnapshot() && db->dataVersion(data)) {
            if (!mayRead || !hold) return false;
            StatementCache* cache = StatementCache::of(db);
            bool opened = false;
            if (cache) {
                opened = openRead(db, *cache, *hold);
            } else if (hold->prepareCached(db, db->dialect().readSnapshotOpener()) == krdb::engine::code::kOk) {
                const int rc = hold->get()->step();
                if (rc != krdb::engine::code::kRow && rc != krdb::engine::code::kDone) catalogReadFailed(db);
                opened = rc == krdb::engine::code::kRow;
            } else {
                catalogReadFailed(db);
            }
            if (!opened) return false;
        }
        if (!knownCatalogVersion(db, ss, version)) {
            if (!mayRead) return false;
            if (!catalogVersion(db, version)) version = Session::kNoCatalogVersion;
        }
    } catch (const Failure& f) {
        // As a failed read of the function itself: an error of the calling statement.
        throw Error("Cannot read the function catalogue's version: " + f.msg);
    }
    if (ss.functionsKept && ss.functionsVersion == version) return true;
    if (!mayRead || db->inWriteTransaction()) return false;
    ss.functions.clear();
    ss.functionsKept = true;
    ss.functionsVersion = version;
    return true;
}

}  // namespace

bool catalogueVersionToSendAlong(DbConnection* db, bool mainToo, CachedStatement& st) {
    unsigned data = 0;
    int64_t version = 0;
    Session& ss = session(db);
    if (db->dataVersion(data) || !db->sendsReadsAlong() || knownCatalogVersion(db, ss, version)) return false;
    const std::string& plain = catalogVersionRead();
    const std::string text = mainToo ? "SELECT (" + plain + "), (" + mainVersionQuery(db) + ")" : plain;
    return st.prepare(db, text) == krdb::engine::code::kOk;
}

void catalogueVersionSentAlong(DbConnection* db, CachedStatement& st) {
    int64_t version = 0;
    try {
        catalogVersion(db, version, &st);
    } catch (const Failure&) {
        // Nothing known: the call reads the version itself, and meets the failure there.
    }
}

bool catalogFunctionKnownAbsent(DbConnection* db, const std::string& key) {
    Session& ss = session(db);
    if (!catalogueFunctionsServe(db, ss, false, nullptr)) return false;
    auto it = ss.functions.find(key);
    return it != ss.functions.end() && it->second.returns.empty();
}

bool callCatalogFunction(DbConnection* db, const std::string& rawName, const std::vector<Value>& args, Value& out) {
    Session& ss = session(db);
    std::string name = bareProcName(rawName);
    std::string key = lowerAscii(name);
    Session::Fn fn;  // a copy: the cache may change while the body runs
    {
        StmtHandle read;  // a read opened for the check and the catalogue's look-up
        const bool kept = catalogueFunctionsServe(db, ss, true, &read);
        auto it = kept ? ss.functions.find(key) : ss.functions.end();
        if (it != ss.functions.end()) {
            fn = it->second;
        } else {
            if (!loadFunction(db, name, fn)) fn = Session::Fn();
            if (kept) ss.functions.emplace(key, fn);  // read at the version checked, in the same read
        }
    }
    if (fn.returns.empty()) return false;
    if (!fn.name.empty()) name = fn.name;
    if (t_functionDepth >= 32)
        throw Error("Maximum stored procedure, function, trigger, or view nesting level exceeded (limit 32).");
    struct Depth {
        Depth() { ++t_functionDepth; }
        ~Depth() { --t_functionDepth; }
    } depth;
    // A failure of the body is a runtime error of the calling statement.
    std::string err;
    int rc = asResult([&] {
        std::shared_ptr<const std::vector<Param>> params = cachedParams(fn.params);
        if (args.size() < params->size())
            throw Error("An insufficient number of arguments were supplied for the procedure or function dbo." + name + ".");
        if (args.size() > params->size())
            throw Error("Procedure or function dbo." + name + " has too many arguments specified.");
        auto prog = compile(fn.body, fn.params);
        ResultSet ignored;
        BatchErrors none(false);  // every error of the body ends the calling statement
        Runner r(db, ignored, 1);
        r.useProgram(*prog);
        for (size_t i = 0; i < args.size(); ++i) {
            const Param& p = (*params)[i];
            try {
                r.setVar(p.key, p.type, castTo(args[i], p.type));
            } catch (const Error& e) {
                throw Error(std::string("Error converting an argument of dbo.") + name + ": " + e.what());
            }
        }
        r.run(*prog->root);
        out = castTo(r.returnValue(), fn.returns);
    }, err, nullptr);
    if (rc != 0) throw Error(err);
    return true;
}

}  // namespace detail

bool procedureExists(DbConnection* db, const std::string& name) {
    std::string p, b;
    try {
        return loadProcedure(db, bareProcName(name), p, b);
    } catch (const Failure& f) {
        throw Error(f.msg);
    }
}

int execProcedure(DbConnection* db, const std::string& name, const std::vector<Value>& args, ResultSet& out,
                  std::string& err, int* engineCode, CachedStatement* rest) {
    return execProcedure(db, procedureName(name), args, out, err, engineCode, rest);
}

int execProcedure(DbConnection* db, const ProcedureName& proc, const std::vector<Value>& args, ResultSet& out,
                  std::string& err, int* engineCode, CachedStatement* rest) {
    // A call on its own is a batch of its own: the same errors end it or
    // let it go on, and its transaction stays or goes as a batch's does.
    batch::BatchErrors errors;
    if (errors.outermost()) batch::syncTransaction(db);
    batch::Failure escaped{0, std::string(), 0};
    const int rc = asResult([&] {
        try {
            runNamed(db, proc.name, proc.key, {}, args, out, nullptr, nullptr, 1, nullptr, rest);
        } catch (const batch::Failure& f) {
            escaped = f;
            throw;
        }
    }, err, engineCode);
    if (rc != 0 && escaped.code == 0) {
        escaped.code = rc;
        escaped.msg = err;
    }
    const int result = batch::endBatch(db, rc != 0 ? &escaped : nullptr, errors, err, engineCode);
    if (result != 0 && rest) rest->reset();  // a failed call leaves no result to read, as before
    return result;
}

}  // namespace tsql
