// The batch runner: runs a compiled batch or procedure body statement by
// statement, each data statement prepared (through the connection's
// statement cache) with the variables bound as named parameters. Here: a
// runner's scope, the dispatch of a statement, variables and table
// variables, EXEC of a procedure and runBatch; the TsqlRunner*.cpp files
// beside it hold its statements, data statements, cursors, transactions and
// errors.
#include "db/tsql/TsqlRunnerInternal.h"
#include "db/tsql/dialect/Dialect.h"

#include <atomic>

namespace tsql {
namespace batch {

namespace {

std::atomic<int> g_runnerIds{0};

std::string sqlText(const std::string& v) {
    std::string o = "'";
    for (char c : v) {
        if (c == '\'') o += '\'';
        o += c;
    }
    return o + "'";
}

}  // namespace

// The scopes running on this thread, innermost first (Runner::outer_): a
// function's body runs inside a statement of its caller's scope without
// being its callee, and may change rows all the same.
thread_local Runner* t_innermost = nullptr;

Runner::Runner(DbConnection* db, ResultSet& out, int depth, const Runner* parent)
    : db_(db), out_(out), depth_(depth), parent_(parent), outer_(t_innermost) {
    t_innermost = this;
    // The first runner of a batch has main's schema version read again (see
    // Session::mainRead). A connection without a session yet gets none made
    // here: its look-ups read the version each time until the next batch.
    if ((counted_ = sessionIfAny(db_)) != nullptr && counted_->runners++ == 0) {
        counted_->mainRead = false;
        ++counted_->runEpoch;  // a version of the catalogue known in the last run stands no more
        firstOfBatch_ = true;
        mainReadsAtStart_ = counted_->mainReads;
    }
    // The first batch of a connection with no session yet learns all the
    // same (its look-ups make the session; it started at no reads).
    for (const Runner* r = outer_; !counted_ && r; r = r->outer_) if (r->db_ == db_) return;
    if (!counted_) firstOfBatch_ = true;
}

int Runner::id() {
    if (id_ == 0) id_ = ++g_runnerIds;
    return id_;
}

Runner::~Runner() {
    dropAhead();
    // A held read or a cursor's statement would keep the temp tables from being dropped.
    releaseHeldRead();
    if (scoped_) {
        for (auto& kv : scoped_->cursors) kv.second.stream.reset();
        for (auto it = scoped_->created.rbegin(); it != scoped_->created.rend(); ++it) {
            std::string sql = db_->dialect().dropTempTable(*it);
            db_->exec(sql.c_str());
        }
    }
    givePooledBack();
    // A batch whose look-ups asked for main's schema version has it read
    // along with its first statement from the next run on.
    const Session* learnt = counted_ ? counted_ : firstOfBatch_ ? sessionIfAny(db_) : nullptr;
    if (learnt && program_ && learnt->mainReads != mainReadsAtStart_)
        program_->readsMainVersion.store(true, std::memory_order_relaxed);
    if (counted_) --counted_->runners;
    t_innermost = outer_;
}

void Runner::givePooledBack() {
    if (!scoped_ || scoped_->pooled.empty()) return;
    std::list<PooledTable>& pool = sess().tablePool;
    for (auto& kv : scoped_->pooled) {
        // Emptied so that its rows do not stay; a rollback of the
        // transaction may bring them back, so the next take empties it again
        // unless the connection's rollback count tells none happened since.
        // The emptying goes with the connection's next statement (nothing
        // reads the table before): should it fail there (its creation undone
        // since), the count moves, and the next take empties or makes it.
        CachedStatement del;
        int rc = code::kError;
        if (del.prepare(db_, "DELETE FROM " + quoteIdent(kv.second->name)) == code::kOk) rc = del.get()->stepWithNext();
        int64_t undone = 0;
        kv.second->emptiedAt = rc == code::kDone && db_->rollbackCount(undone) ? undone : -1;
        kv.second->busy = false;
        for (auto it = pool.begin(); it != pool.end(); ++it)
            if (&*it == kv.second) {
                pool.splice(pool.begin(), pool, it);
                break;
            }
    }
    scoped_->pooled.clear();
}

PooledTable* Runner::takePooled(const std::string& key, const std::string& columns, bool& create) {
    std::list<PooledTable>& pool = sess().tablePool;
    create = false;
    for (auto& p : pool) {
        if (p.busy || p.key != key || p.columns != columns) continue;
        p.busy = true;
        // Emptied again: a rolled-back transaction may have undone the
        // emptying when it was given back, or even the table's creation.
        // Where the engine counts rollbacks, a count unchanged since that
        // emptying says neither was undone (a connection once lost is never
        // used again, so the table is still there).
        int64_t undone = 0;
        const bool stands = p.emptiedAt >= 0 && db_->rollbackCount(undone) && undone == p.emptiedAt;
        p.emptiedAt = -1;
        if (stands) return &p;
        try {
            exec("DELETE FROM " + quoteIdent(p.name));
        } catch (const Failure&) {
            create = true;
        }
        return &p;
    }
    if (pool.size() >= Session::kPooledTables) {
        // The least recently used free table makes room, if it can be dropped.
        auto victim = pool.end();
        for (auto it = pool.begin(); it != pool.end(); ++it)
            if (!it->busy) victim = it;
        if (victim == pool.end()) return nullptr;
        std::string drop = db_->dialect().dropTempTable(quoteIdent(victim->name));
        if (db_->exec(drop.c_str()) != code::kOk) return nullptr;
        resetIdentity(db_, quoteIdent(victim->name));
        pool.erase(victim);
    }
    pool.push_front(PooledTable{"@" + key + "_" + std::to_string(++g_runnerIds), key, columns, true});
    create = true;
    return &pool.front();
}

void Runner::releaseHeldRead() {
    if (heldRead_) heldRead_->reset();
    heldRead_ = nullptr;
}

void Runner::settleCheck() {
    DeferredCheck* c = check_;
    check_ = nullptr;
    StmtHandle* held = nullptr;
    const bool current = c->beforeStatement(held);
    if (held) heldRead_ = held;  // shared with the statement that follows, as a call's first read is
    if (!current) throw StaleDefinition{};
}

void Runner::settleCheckUnread() {
    if (!check_) return;
    DeferredCheck* c = check_;
    check_ = nullptr;
    if (!c->confirm(false, true)) throw StaleDefinition{};
}

int Runner::stepFresh(Statement& st, Statement* along) {
    if (writeAhead_.get() && (check_ || &st == writeAhead_.get())) sendHeldWrite();
    const bool mainToo = firstOfBatch_ && !along && program_ &&
                         program_->readsMainVersion.load(std::memory_order_relaxed) && wantsMainVersion(db_);
    Statement* const ahead = readAhead(st);
    if (check_) return check_->firstStep(st, mainToo, ahead);
    CachedStatement read;
    Statement* reads[2];
    size_t count = 0;
    if (along) reads[count++] = along;
    else if (mainToo && read.prepare(db_, mainVersionQuery(db_)) == code::kOk) reads[count++] = read.get();
    if (ahead) reads[count++] = ahead;
    const int rc = writeAhead_.get() ? stepAfterHeldWrite(st, reads, count)
                   : count         ? st.stepThenRead(reads, count)
                                   : st.step();
    // After a failure the look-ups read it themselves, if any comes.
    if (read && (rc == code::kRow || rc == code::kDone) && read.get()->step() == code::kRow)
        noteMainVersion(db_, read.get()->columnInt64(0));
    return rc;
}

bool Runner::holdWrite(const Node& w, const Node* next) {
    if (!next || !plan_ || writeAhead_.get() || w.kind != Node::Sql || next->kind != Node::Sql ||
        !db_->sendsReadsAlong() || !db_->inTransaction())
        return false;
    const Translation& tr = w.tr;
    if (&w == tail_ || !w.createsTemp.empty() || w.row || tr.isQuery || tr.returnsRows || !tr.assign.empty() ||
        !tr.before.empty() || !tr.after.empty() || !tr.intoTable.empty() || !tr.outputInto.empty() ||
        !tr.insertTable.empty() || !tr.truncatedTable.empty() || !tr.createdTable.empty() ||
        !tr.droppedTable.empty() || tr.assignsBinary || tr.insertColsAt != std::string::npos)
        return false;
    const Translation& nt = next->tr;
    // What the next statement's own run reads before its step (the columns
    // of the table it inserts into) comes from the catalogue, which the
    // write does not change.
    if (next == tail_ || !next->createsTemp.empty() || next->row || !nt.before.empty() || !nt.intoTable.empty())
        return false;
    if (nt.assign.size() == 1 && worksOutHere(nt.sql)) return false;  // no exchange to go with
    Plan::Statement* ps = plan_->find(tr.sql);
    if (!ps || !ps->st || ps->busy || ps->st->readOnly()) return false;
    // One that reads the write's outcome (its @@ROWCOUNT, its @@ERROR, as
    // the layer's own parameters name them) needs it at its step.
    const std::string nextText = lowerAscii(nt.sql);
    if (nextText.find("tsql_rowcount") != std::string::npos || nextText.find("tsql_error") != std::string::npos)
        return false;
    if (hasScopedTables() || mayNameHidden(tr.sql) || mayNameHidden(nt.sql) || hoistCalls(tr.sql, db_->dialect()) ||
        hoistCalls(nt.sql, db_->dialect()) || sess().doomed)
        return false;
    try {
        prepare(tr.sql, writeAhead_);  // a pending check of the definition settled first, as for any write
    } catch (const Failure&) {
        writeAhead_.reset();
        return false;  // its own run meets the same failure, at its place
    }
    error_ = 0;  // as after the write's own run
    return true;
}

void Runner::sendHeldWrite() {
    Statement* w = writeAhead_.get();
    int rc = w->step();
    while (rc == code::kRow) rc = w->step();
    if (rc != code::kDone) {
        WriteFailedAhead failed{this, failureOf(db_, true)};
        writeAhead_.reset();
        throw failed;
    }
    rowcount_ = db_->changes();
    writeAhead_.reset();
}

int Runner::stepAfterHeldWrite(Statement& st, Statement* const* reads, size_t n) {
    bool writeFailed = false;
    const int rc = st.stepAfterWrite(*writeAhead_.get(), writeFailed, reads, n);
    if (writeFailed) {
        WriteFailedAhead failed{this, failureOf(db_, true)};
        writeAhead_.reset();
        throw failed;
    }
    writeAhead_.reset();
    // Where this one fails, @@ROWCOUNT stays the write's, as after its own run.
    if (rc != code::kRow && rc != code::kDone) rowcount_ = db_->changes();
    return rc;
}

void Runner::confirmFirstStep(int rc, const StmtHandle& h) {
    DeferredCheck* c = check_;
    check_ = nullptr;
    confirmAfterFirstStep(db_, *c, rc, h);
}

void confirmAfterFirstStep(DbConnection* db, DeferredCheck& c, int rc, const StmtHandle& h) {
    // A statement that read a table holds its read transaction while it is
    // on a row; one that read none, or is done, holds none. On no
    // transaction, a check is put off only on a connection with no
    // transaction open on any database, and nothing else reached it since:
    // on a row, main's read is held exactly when the statement's own program
    // read main, which a plan's statement keeps knowing until the engine
    // prepares it again (the name look-up of asking the connection is then
    // not made for every call). Inside a transaction (on a server) the
    // connection answers.
    bool holds;
    Plan::Statement* ps = h.planned();
    if (rc == code::kRow && ps && !db->inTransaction()) {
        const int prepared = ps->st->timesReprepared();
        if (ps->mainHeldOnRow < 0 || ps->preparedAs != prepared) {
            ps->mainHeldOnRow = db->holdsReadSnapshot();
            ps->preparedAs = prepared;
        }
        holds = ps->mainHeldOnRow != 0;
    } else {
        holds = db->holdsReadSnapshot();
    }
    if (rc == code::kRow || rc == code::kDone) {
        if (!c.confirm(holds, rc == code::kRow && !holds)) throw StaleDefinition{};
        return;
    }
    Failure f = failureOf(db, true);
    if (!c.confirm(holds, false)) throw StaleDefinition{};
    throw f;
}

Runner::Flow Runner::runBlock(const Node& n, bool nops) {
    struct Restore {
        Runner* r;
        const Node* following;
        ~Restore() { r->following_ = following; }
    } restore{this, following_};
    const size_t count = n.kids.size();
    size_t held = count;  // the place of the write held for the next statement
    for (size_t i = 0; i < count; ++i) {
        const Node& k = *n.kids[i];
        if (!nops && k.kind == Node::Nop) continue;
        size_t next = i + 1;
        while (next < count && n.kids[next]->kind == Node::Nop) ++next;
        following_ = next < count ? n.kids[next].get() : nullptr;
        if (holdWrite(k, following_)) {
            held = i;
            continue;
        }
        Flow f = Normal;
        try {
            f = run(k);
        } catch (WriteFailedAhead& w) {
            if (w.owner != this || held == count) throw;
            // The write held for this statement failed and this one did not
            // run: the write's failure at its own place, and the flow goes
            // on from there as it would have.
            const size_t at = held;
            held = count;
            try {
                throw w.failure;
            } catch (Failure& x) {
                f = failed(*n.kids[at], x);
            }
            if (f != Normal) return f;
            i = at;  // the statement after the write, again
            continue;
        }
        held = count;
        if (f != Normal) return f;
    }
    return Normal;
}

Runner::Flow Runner::run(const Node& n) {
    // A statement that does nothing (SET NOCOUNT around a body's SELECT)
    // may run while a check is pending: nothing to call.
    if (n.kind == Node::Block) return runBlock(n, false);
    try {
        const Flow f = runStatement(n);
        // A write held for a statement that sent nothing goes now.
        if (writeAhead_.get()) sendHeldWrite();
        error_ = 0;
        return f;
    } catch (Failure& x) {
        if (writeAhead_.get()) sendHeldWrite();  // its failure comes first
        return failed(n, x);
    }
}

Runner::Flow Runner::runStatement(const Node& n) {
    if (check_ && !n.beforeCheck) settleCheck();
    // An uncommittable transaction takes reads only, until it is rolled back.
    if (sess().doomed && writesLog(n)) raiseNumbered(3930, kDoomedMessage);
    // A statement that does nothing and a data statement that makes no #temp
    // table (a procedure body of one SELECT is those) are run here, in a
    // frame of their own; everything else in runOther's, which holds far
    // more.
    switch (n.kind) {
    case Node::Nop: return Normal;
    case Node::Sql:
        if (!n.createsTemp.empty()) break;
        if (n.row && rowHere(*n.row)) return Normal;
        if (&n == tail_ && leaveRows(n.tr)) return Normal;
        sqlStatement(n.tr);
        return Normal;
    default: break;
    }
    return runOther(n);
}

Runner::Flow Runner::runOther(const Node& n) {
    switch (n.kind) {
    case Node::Block: return runBlock(n, true);
    case Node::If:
        if (truthOf(n)) return run(*n.a);
        if (n.c) return run(*n.c);
        return Normal;
    case Node::While:
        while (truthOf(n)) {
            Flow f = run(*n.a);
            if (f == Break) break;
            if (f == Return) return f;
        }
        return Normal;
    case Node::Break: return Break;
    case Node::Continue: return Continue;
    case Node::Return:
        if (!n.sql.empty()) returnValue_ = scalarOf(n);
        else returnValue_ = Value::integer(0);
        rowcount_ = 1;  // as an assignment leaves it, and a caller's @@ROWCOUNT after EXEC
        return Return;
    case Node::Print:
        if (!n.sql.empty()) scalarOf(n);
        rowcount_ = 0;
        return Normal;
    case Node::Nop: return Normal;
    case Node::Throw: {
        if (n.args.empty()) {
            // Inside a CATCH block (the parser lets it nowhere else): the
            // error it caught, as it was.
            const Failure* c = caught();
            if (!c) runtimeError("To rethrow an error, a THROW statement must be used inside a CATCH block.");
            Failure again = *c;
            again.raised = true;
            again.goesOn = false;
            throw again;
        }
        Value number = scalar(n.args[0].sql);
        if (number.type != Value::Type::Integer || number.i < 50000 || number.i > 2147483647)
            runtimeError("Error number in the THROW statement is outside the valid range. Specify an error "
                         "number in the valid range of 50000 to 2147483647.");
        Value message = scalar(n.args[1].sql);
        Value state = scalar(n.args[2].sql);
        if (state.type != Value::Type::Integer || state.i < 0 || state.i > 255)
            runtimeError("Invalid value for the state of the THROW statement; it must be between 0 and 255.");
        Failure f{3, message.isNull() ? std::string() : toText(message), 0};
        f.number = static_cast<int>(number.i);
        f.state = static_cast<int>(state.i);
        f.raised = true;
        throw f;
    }
    case Node::Raiserror: raiserror(n); return Normal;
    case Node::Try: return tryCatch(n);
    case Node::Sql:
        if (&n == tail_ && leaveRows(n.tr)) return Normal;
        if (!n.createsTemp.empty()) {
            // As before the CREATE it may stand for: nothing reads on while
            // the schema may change; @@ROWCOUNT stays what it was.
            releaseHeldRead();
            keepStreamedRows();
            const int64_t changes = db_->changes();
            if (declareTemp(n.createsTemp, &n.tr.sql)) {
                rowcount_ = changes;
                return Normal;
            }
            sqlStatement(n.tr);
            if (depth_ == 0) tempStanding(db_, n.createsTemp);
            return Normal;
        }
        sqlStatement(n.tr);
        return Normal;
    case Node::CreateFunction:
        keepStreamedRows();
        try {
            defineFunction(db_, n.name, n.params, n.returns, n.body);
        } catch (const Error& e) {
            runtimeError(e.what());
        }
        return Normal;
    case Node::CreateProcedure:
        keepStreamedRows();
        try {
            defineProcedure(db_, n.name, n.params, n.body);
        } catch (const Error& e) {
            runtimeError(e.what());
        }
        return Normal;
    case Node::Declare: declare(n); return Normal;
    case Node::DeclareCursor: {
        Cursor& c = scoped().cursors[n.name];
        if (c.decl) runtimeError("A cursor with the name '" + n.name + "' already exists.");
        c.decl = &n;
        return Normal;
    }
    case Node::SetVar: {
        Value v;
        if (n.literal >= 0 && literals_) {
            releaseHeldRead();  // as the statement would have, once it had read
            v = Value::integer((*literals_)[static_cast<size_t>(n.literal)]);
        } else {
            if (n.built && n.built->growsVariable() >= 0 && growInPlace(n)) {
                rowcount_ = 1;
                return Normal;
            }
            v = scalarOf(n);
        }
        assign(slotVar(n.slot, n.name), n.name, std::move(v), n.varcharValue);
        rowcount_ = 1;
        return Normal;
    }
    case Node::Exec: {
        ResultSet* saved = nullptr;
        execProc(n, out_, saved);
        return Normal;
    }
    case Node::InsertExec: atomically([&] { insertExec(n); }); return Normal;
    case Node::Open: openCursor(n.name); return Normal;
    case Node::Fetch: fetch(n); return Normal;
    case Node::Close: {
        Cursor& c = cursor(n.name);
        if (!c.open) runtimeError("Cursor is not open.");
        c.open = false;
        c.cells.clear();
        c.stream.reset();
        c.ahead = false;
        return Normal;
    }
    case Node::Deallocate:
        cursor(n.name);
        scoped_->cursors.erase(n.name);  // there since cursor() found it
        lastCursorName_ = nullptr;
        lastCursor_ = nullptr;
        return Normal;
    case Node::Merge:
        // One insert of the unmatched rows is one statement of the engine's.
        if (n.whens.size() == 1 && n.whens[0].kind == 2) merge(n);
        else atomically([&] { merge(n); });
        return Normal;
    case Node::BeginTran: beginTran(n); return Normal;
    case Node::CommitTran: commitTran(); return Normal;
    case Node::RollbackTran: rollbackTran(n); return Normal;
    case Node::SaveTran: saveTran(n); return Normal;
    case Node::SetXactAbort: sess().xactAbort = n.literal == 1; return Normal;
    }
    return Normal;
}

Var* Runner::findVar(const std::string& key) { return vars_.find(key); }

bool Runner::hasScopedTables() const {
    bool any = scoped_ && !scoped_->tableVars.empty();
    for (const Runner* r = this; r && !any; r = r->parent_) any = r->scoped_ && !r->scoped_->temps.empty();
    return any;
}

bool Runner::mayNameHidden(const std::string& sql) const {
    return anyHiddenTemp(db_) && sql.find("\"#") != std::string::npos;
}

std::string Runner::withTableVars(const std::string& sql, bool* perRun) const {
    const bool hiding = mayNameHidden(sql);
    if (!hasScopedTables() && !hiding) return sql;
    // lower-case quoted name -> (the SQLite name, whether it is this run's alone)
    std::map<std::string, std::pair<std::string, bool>> names;
    if (scoped_)
        for (const auto& tv : scoped_->tableVars)
            names.emplace(quoteIdent("@" + tv.first),
                          std::make_pair(quoteIdent(tv.second), !scoped_->pooled.count(tv.first)));
    for (const Runner* r = this; r; r = r->parent_)
        if (r->scoped_)
            for (const auto& t : r->scoped_->temps) names.emplace(t.first, std::make_pair(t.second, true));
    if (hiding) {
        // Session-level #temp names in the text (a procedure's own win):
        // a hidden one becomes "#name~0", which no table has, so the
        // statement fails as it would without the table, in the same words.
        for (size_t p = sql.find("\"#"); p != std::string::npos; p = sql.find("\"#", p + 1)) {
            std::string bare;
            size_t e = p + 1;
            for (; e < sql.size(); ++e) {
                if (sql[e] == '"') {
                    if (e + 1 < sql.size() && sql[e + 1] == '"') {
                        bare += '"';
                        ++e;
                        continue;
                    }
                    break;
                }
                bare += sql[e];
            }
            if (e >= sql.size()) break;
            std::string key = lowerAscii(sql.substr(p, e + 1 - p));
            if (!names.count(key) && hiddenTemp(db_, bare))
                names.emplace(key, std::make_pair(quoteIdent(bare + "~0"), false));
            p = e;
        }
    }
    std::string s = sql;
    std::string low = lowerAscii(s);
    for (const auto& nm : names) {
        const std::string& to = nm.second.first;
        for (size_t p = low.find(nm.first); p != std::string::npos; p = low.find(nm.first, p + to.size())) {
            s.replace(p, nm.first.size(), to);
            low.replace(p, nm.first.size(), lowerAscii(to));
            if (perRun && nm.second.second) *perRun = true;
        }
    }
    return s;
}

bool Runner::declareTemp(const std::string& quoted, const std::string* createText) {
    if (depth_ == 0) {
        const std::string text = createText ? *createText : std::string();
        const bool shown = reuseHiddenTemp(db_, quoted, text);
        sess().temps[quoted] = text;
        if (shown) tempStanding(db_, quoted);
        return shown;
    }
    std::string bare = quoted.substr(1, quoted.size() - 2);
    std::string actual = quoteIdent(bare + "~" + std::to_string(id()));
    Scoped& sc = scoped();
    sc.temps[lowerAscii(quoted)] = actual;
    sc.created.push_back(actual);
    return false;
}

void Runner::castOnWrite(const std::string& table, const std::vector<std::pair<std::string, std::string>>& cols) {
    if (cols.empty()) return;
    const bool temp = schemaOf(db_, table) == "temp";
    for (const std::string& sql : db_->dialect().castOnWrite(temp, table, cols)) exec(sql);
}

std::vector<Runner::SavedTable> Runner::saveTableVars() {
    std::vector<SavedTable> out;
    if (!scoped_) return out;
    for (const auto& tv : scoped_->tableVars) {
        SavedTable t;
        t.name = quoteIdent(tv.second);
        t.columns = scoped_->tableVarDefs[tv.first];
        t.casts = scoped_->tableVarCasts[tv.first];
        query("SELECT * FROM " + t.name, [&](const std::vector<Value>& r, Statement*) { t.rows.push_back(r); });
        StmtHandle h;
        std::string sql = "SELECT last FROM " + db_->dialect().tempTable("tsql_identity") + " WHERE tbl = " + sqlText(tv.second);
        if (db_->dialect().identityByLayer() && h.prepareOwn(db_, sql) == code::kOk &&
            h.get()->step() == code::kRow)
            t.identity = columnValue(h.get(), 0);
        out.push_back(std::move(t));
    }
    return out;
}

void Runner::restoreTableVars(const std::vector<SavedTable>& saved) {
    for (const auto& t : saved) {
        exec(db_->dialect().createTempTable() + std::string("IF NOT EXISTS ") + t.name + " " + t.columns);
        castOnWrite(t.name, t.casts);
        exec("DELETE FROM " + t.name);
        insertRows(t.name, "", t.rows, t.rows.empty() ? 0 : static_cast<int>(t.rows[0].size()), true);
        resetIdentity(db_, t.name);
        if (!t.identity.isNull()) setIdentityState(db_, "temp", t.name, t.identity.i);
        if (!db_->dialect().identityByLayer()) {
            // The engine's identity goes on after the rows put back.
            const TableInfo& info = tableInfo(db_, t.name);
            if (info.identity >= 0) {
                const std::string& column = info.columns[static_cast<size_t>(info.identity)];
                exec(db_->dialect().identityAfterRows(t.name.substr(1, t.name.size() - 2),
                                                      column.substr(1, column.size() - 2)));
            }
        }
    }
}

void Runner::assign(const std::string& key, const Value& v) { assign(findVar(key), key, v); }

bool Runner::keepsAsIs(Var* var, const Value& v) {
    if (v.type != Value::Type::Text) return false;
    if (var->keptUpTo == Var::kNotAsked) var->keptUpTo = textKeptUpTo(var->type);
    return var->keptUpTo >= 0 && v.s.size() <= static_cast<uint64_t>(var->keptUpTo);
}

void Runner::assign(Var* var, const std::string& key, const Value& v, bool varcharValue) {
    if (!var) runtimeError("Must declare the scalar variable \"@" + key + "\".");
    if ((v.type == Value::Type::Integer &&
         (var->whole == 64 || (var->whole == 32 && v.i >= INT32_MIN && v.i <= INT32_MAX))) ||
        keepsAsIs(var, v)) {
        var->v = v;  // what castTo would give
        return;
    }
    try {
        var->v = varcharValue ? castFromVarchar(v, var->type) : castTo(v, var->type);
    } catch (const Error& e) {
        runtimeError(e.what());
    }
}

void Runner::assign(Var* var, const std::string& key, Value&& v, bool varcharValue) {
    // A text that grows piece by piece is moved in, not copied each time.
    if (var && keepsAsIs(var, v)) var->v = std::move(v);
    else assign(var, key, static_cast<const Value&>(v), varcharValue);
}

const Decl* Runner::lastDeclared(const std::string& key, const Var* var) const {
    if (scoped_ && !scoped_->declaredBy.empty()) {
        auto by = scoped_->declaredBy.find(key);
        if (by != scoped_->declaredBy.end()) return by->second;
    }
    return var ? var->decl : nullptr;
}

void Runner::declare(const Node& n) {
    for (const auto& d : n.decls) {
        // A DECLARE run again (in a loop) declares nothing new: the
        // server declares once per batch; an initial value is assigned
        // again.
        if (d.table) {
            const Var* scalarOfName = findVar(d.key);
            if (lastDeclared(d.key, scalarOfName) == &d) continue;
            // A scalar and a table variable share one namespace of names.
            Scoped& sc = scoped();
            if (sc.tableVars.count(d.key) || scalarOfName)
                runtimeError("The variable name '@" + d.key + "' has already been declared. Variable names must be unique within a query batch or stored procedure.");
            sc.declaredBy[d.key] = &d;
            bool create = true;
            PooledTable* pooled = takePooled(d.key, d.columns, create);
            if (pooled) sc.pooled[d.key] = pooled;  // given back when the scope ends, whatever happens now
            std::string name = pooled ? pooled->name : "@" + d.key + "_" + std::to_string(id());
            sc.tableVars[d.key] = name;
            std::string columns = withTableVars(d.columns);
            sc.tableVarDefs[d.key] = columns;
            sc.tableVarCasts[d.key] = d.castColumns;
            const bool identity = db_->dialect().declaresIdentity(columns);
            if (!create) {
                if (identity) resetIdentity(db_, quoteIdent(name), true);
                continue;
            }
            exec(db_->dialect().createTempTable() + quoteIdent(name) + " " + columns);
            if (!pooled) sc.created.push_back(quoteIdent(name));
            resetIdentity(db_, quoteIdent(name), identity);
            castOnWrite(quoteIdent(name), d.castColumns);
            continue;
        }
        // The variable's place is its slot's: it is made there, and keeps
        // its declaration.
        Var& var = vars_.place(d.slot, d.key);
        if (var.live || (scoped_ && scoped_->tableVars.count(d.key))) {
            if (lastDeclared(d.key, &var) != &d)
                runtimeError("The variable name '@" + d.key + "' has already been declared. Variable names must be unique within a query batch or stored procedure.");
            if (!d.init.empty()) assign(&var, d.key, scalarOf(d.init, d.arithmetic.get(), d.built.get()), d.varcharValue);
            continue;
        }
        var.declare(d);
        if (!d.init.empty()) assign(&var, d.key, scalarOf(d.init, d.arithmetic.get(), d.built.get()), d.varcharValue);
    }
}

void Runner::execArguments(const Node& n, std::vector<std::pair<std::string, Value>>& named,
                           std::vector<Value>& positional, std::map<std::string, std::string>* outs) {
    for (size_t i = 0; i < n.args.size(); ++i) {
        const ExecArg& a = n.args[i];
        // Worked out here where the value reader can (a variable, a
        // literal, text put together): no exchange with the server.
        Value v;
        if (!a.sql.empty() && !workedOutHere(a.sql, v)) v = scalar(a.sql);
        if (a.param.empty()) {
            if (!named.empty()) runtimeError("Must pass parameter number " + std::to_string(i + 1) + " and subsequent parameters as '@name = value'.");
            if (a.sql.empty()) unsupported("DEFAULT as a positional argument is not supported.");
            positional.push_back(v);
        } else if (!a.sql.empty()) {
            named.emplace_back(a.param, v);
        }
        if (!a.outVar.empty()) {
            if (a.param.empty()) unsupported("OUTPUT arguments must be passed by name here.");
            if (outs) (*outs)[a.param] = a.outVar;
        }
    }
}

void Runner::execProc(const Node& n, ResultSet& out, ResultSet*) {
    std::vector<std::pair<std::string, Value>> named;
    std::vector<Value> positional;
    std::map<std::string, std::string> outMap;  // param -> caller variable
    execArguments(n, named, positional, &outMap);
    std::map<std::string, Value> outs;
    Value rv;
    std::string name = n.name;
    if (!n.nameVarSql.empty()) {
        Value v = scalar(n.nameVarSql);
        if (v.isNull() || v.type != Value::Type::Text || v.s.empty())
            runtimeError("The procedure name in " + n.name + " is not a name.");
        name = v.s;
    }
    int64_t rows = 0;
    if (procedureName(name).key == "sp_getapplock") {
        // The server's own procedure, found before any the database defines.
        rv = getAppLock(named, positional);
        if (!n.returnVar.empty()) assign(n.returnVar, rv);
        return;
    }
    runProcedure(db_, name, named, positional, out, &outs, &rv, depth_ + 1, this, nullptr, &rows);
    rowcount_ = rows;  // as the body's last statement left it
    for (const auto& o : outMap) {
        auto it = outs.find(o.first);
        if (it != outs.end()) assign(o.second, it->second);
    }
    if (!n.returnVar.empty()) assign(n.returnVar, rv);
}

}  // namespace batch

int runBatch(DbConnection* db, const std::string& batch, const std::vector<std::pair<std::string, Value>>& params,
             ResultSet& out, std::string& err, int* engineCode, CachedStatement* rest) {
    using namespace batch;
    if (rest) rest->reset();
    BatchErrors errors;
    if (errors.outermost()) syncTransaction(db);
    Failure escaped{0, std::string(), 0};
    const int rc = asResult([&] {
        std::vector<int64_t> literals;
        auto prog = compile(batch, std::string(), &literals);
        Runner r(db, out, 0);
        r.useProgram(*prog);
        r.useLiterals(&literals);
        if (rest) r.leaveTail(prog->tail, rest);
        for (const auto& p : params) r.setVar(varKey(p.first[0] == '@' ? p.first.substr(1) : p.first), "SQL_VARIANT", p.second);
        try {
            r.run(*prog->root);
        } catch (const Failure& f) {
            escaped = f;
            throw;
        }
    }, err, engineCode);
    if (rc != 0 && escaped.code == 0) {  // refused before it ran (a tsql::Error)
        escaped.code = rc;
        escaped.msg = err;
    }
    const int result = endBatch(db, rc != 0 ? &escaped : nullptr, errors, err, engineCode);
    if (result != 0 && rest) rest->reset();  // a failed batch leaves no result to read, as before
    return result;
}
}  // namespace tsql
