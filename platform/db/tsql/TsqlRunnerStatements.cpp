// The batch runner's statements: each data statement's text prepared once
// per plan (through the connection's statement cache), its calls hoisted,
// its variables and the layer's values bound, and a value or a truth read
// from it.
#include "db/tsql/TsqlRunnerInternal.h"
#include "db/tsql/dialect/Dialect.h"
#include "db/tsql/LruCache.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace tsql {
namespace batch {

using krdb::engine::ColumnType;

// Whether v binds as a number (a statement bound with numbers alone needs no
// texts kept for it).
bool bindsAsNumber(const Value& v) {
    return v.type == Value::Type::Integer || v.type == Value::Type::Null || v.type == Value::Type::Real;
}

Plan::Plan(DbConnection* d, std::string p, std::string b, std::shared_ptr<const void> c, const Program& prog)
    : db(d), params(std::move(p)), body(std::move(b)), code(std::move(c)), prog_(prog), nextSlot_(prog.slots) {
    // Every SQL text the program runs as it stands; texts made while it runs
    // (an INSERT given its column list, a MERGE's steps) go through the cache.
    struct Walk {
        std::unordered_map<const std::string*, Statement>& out;
        void text(const std::string& t) {
            if (!t.empty()) out.emplace(&t, Statement());
        }
        void node(const Node& n) {
            text(n.sql);
            text(n.tr.sql);
            for (const auto& t : n.tr.before) text(t);
            for (const auto& d : n.decls) text(d.init);
            for (const auto& a : n.args) text(a.sql);
            text(n.nameVarSql);
            for (const auto& k : n.kids) node(*k);
            if (n.a) node(*n.a);
            if (n.c) node(*n.c);
        }
    } walk{statements_};
    walk.node(*prog.root);
}

Plan::~Plan() {
    for (auto& s : statements_) delete s.second.st;
}

void Plan::giveBack(krdb::engine::Statement* st) {
    for (auto& s : statements_) {
        if (s.second.st != st) continue;
        st->reset();
        st->clearBindings();
        s.second.busy = false;
        return;
    }
}

int Plan::prepare(Statement& s, const std::string& sql) {
    delete s.st;
    s.st = nullptr;
    std::unique_ptr<krdb::engine::Statement> st;
    const int rc = db->prepare(sql, st, true);
    if (rc != code::kOk) return rc;
    s.st = st.release();
    s.binds.clear();
    s.mainHeldOnRow = -1;
    s.pureRead = s.st->readOnly() && readsLeavingNoTrace(sql);
    const int n = s.st->parameterCount();
    for (int i = 1; i <= n; ++i) {
        const char* nm = s.st->parameterName(i);
        if (!nm) continue;
        Bind b{i, lowerAscii(nm + 1), nm + 1, -1, false};
        b.layer = b.key.compare(0, 5, "tsql_") == 0;
        b.slot = prog_.slotFor(b.key);
        if (b.slot < 0) {
            b.slot = slots_.emplace(b.key, nextSlot_).first->second;
            if (b.slot == nextSlot_) ++nextSlot_;
        }
        s.binds.push_back(std::move(b));
    }
    return code::kOk;
}

bool Runner::preparePlanned(const std::string& sql, StmtHandle& h, bool readFirst) {
    Plan::Statement* ps = plan_->find(sql);
    // Texts naming this run's table variables or #temp tables are this run's alone.
    if (!ps || ps->busy || hasScopedTables() || mayNameHidden(sql)) return false;
    if (!ps->st && plan_->prepare(*ps, sql) != code::kOk) engineFailure(false);
    if (check_ && !(readFirst && ps->pureRead)) settleCheck();
    h.borrow(*plan_, *ps);
    Statement* st = h.get();
    if (heldRead_ && !st->readOnly()) releaseHeldRead();
    bool numbers = true;
    // The variables' values go to the engine a batch at a time, not one call each.
    krdb::engine::ParameterValue batch[16];
    size_t pending = 0;
    for (const Plan::Bind& b : ps->binds) {
        if (b.layer && bindLayerValue(st, b.index, b.key)) {
            numbers = false;  // the row a cursor reads again may be named by a text
            continue;
        }
        Var* v = slotVar(b.slot, b.key);
        if (!v) runtimeError("Must declare the scalar variable \"@" + b.written + "\".");
        batch[pending++] = {b.index, &v->v};
        if (pending == 16) {
            st->bindEach(batch, pending);
            pending = 0;
        }
        numbers = numbers && bindsAsNumber(v->v);
    }
    if (pending) st->bindEach(batch, pending);
    if (numbers) h.boundNumbersOnly();
    return true;
}

const std::string& Runner::withHoistedCalls(const std::string& sql) {
    std::shared_ptr<const HoistedCalls> hc = hoistCalls(sql, db_->dialect());
    if (!hc) return sql;
    hoisted_.clear();
    for (const auto& c : hc->calls) {
        // As scalarOf makes a call: a pending check of the definition first.
        if (check_) settleCheck();
        Value v;
        bool evaluated = false;
        try {
            if (c.call) {
                hoistedCall_ = c.call.get();
                evaluated = c.call->evaluate(&Runner::readNamed, this, v, db_);
            } else {
                // Arguments the engine works out (its own functions): one row, read first,
                // with the catalogue's version the call checks its function against
                // where that would cost an exchange of its own.
                std::vector<Value> args;
                CachedStatement version;
                const bool mainToo = firstOfBatch_ && program_ &&
                                     program_->readsMainVersion.load(std::memory_order_relaxed) && wantsMainVersion(db_);
                if (!along_ && detail::catalogueVersionToSendAlong(db_, mainToo, version)) along_ = version.get();
                query(c.arguments, [&](const std::vector<Value>& r, Statement*) { args = r; });
                if (version) detail::catalogueVersionSentAlong(db_, version);
                v = detail::callScalarFunction(db_, c.name, args);
                evaluated = true;
            }
        } catch (const Failure&) {
            throw;
        } catch (const std::exception& e) {
            throw Failure{3, serverMessage(e.what(), code::kError), code::kError};
        }
        if (!evaluated)
            runtimeError("The arguments of dbo." + c.name + " could not be worked out before the statement that calls it.");
        hoisted_.push_back(std::move(v));
    }
    hoisting_ = std::move(hc);
    return typedHoisted();
}

const std::string& Runner::typedHoisted() {
    // A bound value whose type nothing around it decides (an item of a
    // select list) is a text to the server; a call's number is written
    // typed as it came, as a declared number's variable is, so the
    // statement answers the number the function gave.
    const krdb::engine::Dialect& d = db_->dialect();
    const std::string* sql = &hoisting_->sql;
    for (size_t n = 1; n <= hoisted_.size(); ++n) {
        const Value::Type t = hoisted_[n - 1].type;
        if (t != Value::Type::Integer && t != Value::Type::Real) continue;
        const std::string key = kHoistPrefix + std::to_string(n);
        const std::string plain = d.variable(key);
        const std::string typed = d.typedVariable(
            key, t == Value::Type::Integer ? krdb::engine::Dialect::Storage::Integer : krdb::engine::Dialect::Storage::Real);
        if (typed == plain) continue;
        if (sql != &typedHoisted_) typedHoisted_ = *sql;
        sql = &typedHoisted_;
        // The runner's own variable, never a name a statement writes: its
        // spelling ends where no letter, digit or '_' follows.
        for (size_t at = typedHoisted_.find(plain); at != std::string::npos; at = typedHoisted_.find(plain, at)) {
            const size_t end = at + plain.size();
            const char next = end < typedHoisted_.size() ? typedHoisted_[end] : ' ';
            if (std::isalnum(static_cast<unsigned char>(next)) || next == '_') {
                at = end;
                continue;
            }
            typedHoisted_.replace(at, plain.size(), typed);
            at += typed.size();
        }
    }
    return *sql;
}

const Value* Runner::readNamed(void* runner, size_t index) {
    Runner& r = *static_cast<Runner*>(runner);
    const std::string& key = r.hoistedCall_->variables()[index];
    if (key.compare(0, std::strlen(kHoistPrefix), kHoistPrefix) == 0) {
        // A call among the arguments, worked out before.
        const size_t n = std::strtoul(key.c_str() + std::strlen(kHoistPrefix), nullptr, 10);
        return n >= 1 && n <= r.hoisted_.size() ? &r.hoisted_[n - 1] : nullptr;
    }
    if (Var* v = r.findVar(key)) return &v->v;
    return r.layerValue(key);
}

bool Runner::assignedHere(const Translation& tr) {
    if (tr.assign.size() != 1 || !tr.before.empty() || !tr.after.empty())
        return false;
    Value v;
    if (!workedOutHere(tr.sql, v)) return false;
    assign(tr.assign[0], v);
    rowcount_ = 1;
    return true;
}

namespace {
// The value reader's compiled form of a SELECT of one value without FROM,
// kept by its text; null when the reader cannot read it.
std::shared_ptr<const std::shared_ptr<const ValueExpression>> valueReaderOf(const std::string& sql,
                                                                             const krdb::engine::Dialect& d) {
    static detail::LruCache<std::shared_ptr<const ValueExpression>> cache(1024);
    std::shared_ptr<const std::shared_ptr<const ValueExpression>> kept = cache.get(sql);
    if (!kept) {
        kept = std::make_shared<const std::shared_ptr<const ValueExpression>>(ValueExpression::compile(sql, d));
        cache.put(sql, kept);
    }
    return kept;
}
}  // namespace

bool Runner::workedOutHere(const std::string& sql, Value& v) {
    const std::shared_ptr<const std::shared_ptr<const ValueExpression>> kept = valueReaderOf(sql, db_->dialect());
    const ValueExpression* e = kept->get();
    if (!e) return false;
    if (check_ && e->calls() && !e->callComputesOnly(db_)) settleCheck();
    hoistedCall_ = e;
    bool evaluated = false;
    try {
        evaluated = e->evaluate(&Runner::readNamed, this, v, db_);
    } catch (const std::exception& x) {
        throw Failure{3, serverMessage(x.what(), code::kError), code::kError};
    }
    if (!evaluated) return false;
    releaseHeldRead();  // as the statement would have, once it had read
    return true;
}

bool Runner::worksOutHere(const std::string& sql) { return valueReaderOf(sql, db_->dialect())->get() != nullptr; }

Statement* Runner::readAhead(const Statement& running) {
    const Node* n = following_;
    following_ = nullptr;  // once for the statement running
    if (!n || !plan_ || !db_->sendsReadsAlong()) return nullptr;
    const std::string* text = nullptr;
    if (n->kind == Node::Sql) {
        const Translation& tr = n->tr;
        if (tr.assign.empty() || !tr.before.empty() || !tr.after.empty() || !tr.intoTable.empty() ||
            !tr.outputInto.empty() || !n->createsTemp.empty() || n->row)
            return nullptr;
        // One the value reader works out runs no statement at all.
        if (tr.assign.size() == 1 && worksOutHere(tr.sql)) return nullptr;
        text = &tr.sql;
    } else if (n->kind == Node::If || n->kind == Node::While) {
        if (n->sql.empty() || n->arithmetic || n->built) return nullptr;
        text = &n->sql;
    } else {
        return nullptr;
    }
    if (hasScopedTables() || mayNameHidden(*text) || hoistCalls(*text, db_->dialect())) return nullptr;
    Plan::Statement* ps = plan_->find(*text);
    if (!ps || !ps->st || ps->busy || !ps->pureRead || ps->st == &running) return nullptr;
    Statement* st = ps->st;
    dropAhead();
    bool bound = true;
    try {
        krdb::engine::ParameterValue batch[16];
        size_t pending = 0;
        for (const Plan::Bind& b : ps->binds) {
            if (b.layer && bindLayerValue(st, b.index, b.key)) continue;
            Var* v = slotVar(b.slot, b.key);
            if (!v) {
                bound = false;  // not declared yet: the flow's own run says so
                break;
            }
            batch[pending++] = {b.index, &v->v};
            if (pending == 16) {
                st->bindEach(batch, pending);
                pending = 0;
            }
        }
        if (bound && pending) st->bindEach(batch, pending);
    } catch (const Failure&) {
        bound = false;
    }
    ahead_ = ps;
    aheadSt_ = st;
    if (!bound) {
        dropAhead();
        return nullptr;
    }
    return st;
}

void Runner::dropAhead() {
    // Only while the plan still holds it unlent: a use that took it reset it.
    if (ahead_ && ahead_->st == aheadSt_ && !ahead_->busy) {
        aheadSt_->reset();
        aheadSt_->clearBindings();
    }
    ahead_ = nullptr;
    aheadSt_ = nullptr;
}

void Runner::prepare(const std::string& unhoisted, StmtHandle& h, bool readFirst) {
    const std::string& sql = withHoistedCalls(unhoisted);
    if (plan_ && preparePlanned(sql, h, readFirst)) return;
    if (check_) settleCheck();
    std::string renamed;
    bool perRun = false;
    const std::string& s = hasScopedTables() || mayNameHidden(sql) ? (renamed = withTableVars(sql, &perRun)) : sql;
    // Texts naming a table that is this run's alone are never seen again:
    // they bypass the cache. Pooled tables keep their names from run to run.
    int rc = perRun ? h.prepareOwn(db_, s) : h.prepareCached(db_, s);
    if (rc != code::kOk) engineFailure(false);
    if (!h.get()->readOnly()) {
        releaseHeldRead();
        keepStreamedRows();
    }
    int n = h.get()->parameterCount();
    for (int i = 1; i <= n; ++i) {
        const char* nm = h.get()->parameterName(i);
        // Anonymous, or one of the layer's own numbered parameters (its
        // copied rows), bound by the caller.
        if (!nm || db_->dialect().parameter(i) == nm) continue;
        std::string key = lowerAscii(nm + 1);
        if (key.compare(0, 5, "tsql_") == 0 && bindLayerValue(h.get(), i, key)) continue;
        Var* v = findVar(key);
        if (!v) runtimeError("Must declare the scalar variable \"@" + std::string(nm + 1) + "\".");
        bindValue(h.get(), i, v->v);
    }
}

const Value* Runner::layerValue(const std::string& key) {
    static const char* const kKeys[] = {"tsql_rowcount",      "tsql_fetch_status",  "tsql_trancount",
                                        "tsql_error",         "tsql_identity",      "tsql_scope_identity",
                                        "tsql_error_number",  "tsql_error_message", "tsql_error_severity",
                                        "tsql_error_state",   "tsql_error_line",    "tsql_error_procedure",
                                        "tsql_xact_state"};
    constexpr size_t kCount = sizeof kKeys / sizeof kKeys[0];
    size_t k = 0;
    while (k < kCount && key != kKeys[k]) ++k;
    if (k == kCount) return nullptr;
    Value& v = layerValues_[k];
    // ERROR_...(): the error of the CATCH block running, NULL outside one.
    const Failure* c = k >= 6 && k <= 11 ? caught() : nullptr;
    switch (k) {
        case 0: v = Value::integer(rowcount_); break;
        case 1: v = Value::integer(sess().fetchStatus); break;
        case 2: v = Value::integer(tranCount()); break;
        case 3: v = Value::integer(error_); break;
        case 4: {
            Session& ss = session(db_);
            v = ss.hasIdentity ? Value::integer(ss.lastIdentity) : Value();
            break;
        }
        case 5: v = hasScopeIdentity_ ? Value::integer(scopeIdentity_) : Value(); break;
        case 6: v = c ? Value::integer(errorNumber(*c)) : Value(); break;
        case 7: v = c ? Value::text(c->msg) : Value(); break;
        case 8: v = c ? Value::integer(c->severity) : Value(); break;
        case 9: v = c ? Value::integer(c->state) : Value(); break;
        case 10: v = c ? Value::integer(c->line) : Value(); break;
        case 11: v = c && !c->proc.empty() ? Value::text(c->proc) : Value(); break;
        default: v = Value::integer(tranCount() == 0 ? 0 : sess().doomed ? -1 : 1); break;
    }
    return &v;
}

bool Runner::bindLayerValue(Statement* st, int i, const std::string& key) {
    if (const Value* v = layerValue(key)) {
        if (v->isNull()) st->bindNull(i);
        else if (v->type == Value::Type::Integer) st->bindInt64(i, v->i);
        else bindValue(st, i, *v);
    }
    else if (key.compare(0, std::strlen(kHoistPrefix), kHoistPrefix) == 0) {
        const size_t n = std::strtoul(key.c_str() + std::strlen(kHoistPrefix), nullptr, 10);
        if (n < 1 || n > hoisted_.size()) return false;
        bindValue(st, i, hoisted_[n - 1]);
    }
    else if (key.compare(0, std::strlen(kTrimmedVarPrefix), kTrimmedVarPrefix) == 0) {
        // A text variable compared with a column, without its trailing blanks.
        const std::string name = key.substr(std::strlen(kTrimmedVarPrefix));
        Var* v = findVar(name);
        if (!v) runtimeError("Must declare the scalar variable \"@" + name + "\".");
        if (v->v.type != Value::Type::Text) {
            bindValue(st, i, v->v);
        } else {
            bindValue(st, i, Value::text(std::string(detail::withoutTrailingBlanks(v->v.s))));
        }
    }
    else if (key == "tsql_cursor_rid") bindValue(st, i, cursorRid_);
    else return false;
    return true;
}

void Runner::exec(const std::string& sql) {
    StmtHandle h;
    prepare(sql, h);
    int rc = stepFresh(*h.get());
    while (rc == code::kRow) rc = h.get()->step();
    if (rc != code::kDone) engineFailure(true);
}

Value Runner::scalar(const std::string& sql) {
    Value v;
    query(sql, [&](const std::vector<Value>& r, Statement*) { v = r.empty() ? Value() : r[0]; });
    return v;
}

bool Runner::readInteger(void* runner, size_t index, int64_t& value) {
    Runner& r = *static_cast<Runner*>(runner);
    const int slot = r.evaluating_->slot(index);
    // The layer's own values that are always whole numbers; its others
    // (the identities, NULL before any insert) as they are now, when whole.
    if (slot == Node::kFetchStatusSlot) {
        value = r.sess().fetchStatus;
        return true;
    }
    if (slot == Node::kRowcountSlot) {
        value = r.rowcount_;
        return true;
    }
    if (slot < 0) {
        const Value* own = r.layerValue(r.evaluating_->variables()[index]);
        if (!own || own->type != Value::Type::Integer) return false;
        value = own->i;
        return true;
    }
    Var* v = r.slotVar(slot, r.evaluating_->variables()[index]);
    if (!v || v->v.type != Value::Type::Integer) return false;
    value = v->v.i;
    return true;
}

const Value* Runner::readValue(void* runner, size_t index) {
    Runner& r = *static_cast<Runner*>(runner);
    const int slot = r.building_->slot(index);
    if (slot < 0) return r.layerValue(r.building_->variables()[index]);  // one of the layer's own, or none
    Var* v = r.slotVar(slot, r.building_->variables()[index]);
    return v ? &v->v : nullptr;
}

Value Runner::scalarOf(const Node& n) { return scalarOf(n.sql, n.arithmetic.get(), n.built.get()); }

Value Runner::scalarOf(const std::string& sql, const IntegerExpression* arithmetic, const ValueExpression* built) {
    if (arithmetic) {
        evaluating_ = arithmetic;
        int64_t v = 0;
        if (arithmetic->evaluate(&Runner::readInteger, this, v)) {
            releaseHeldRead();  // as the statement would have, once it had read
            return Value::integer(v);
        }
    }
    if (built) {
        // A call is made in the state the statement would make it in: a
        // pending check of the definition settled first (its read held
        // while the function runs), as before any statement that calls one;
        // a function known to answer from its arguments alone is called as
        // the layer's computing functions are, before it.
        if (check_ && built->calls() && !built->callComputesOnly(db_)) settleCheck();
        building_ = built;
        Value v;
        bool evaluated = false;
        try {
            evaluated = built->evaluate(&Runner::readValue, this, v, db_);
        } catch (const std::exception& e) {
            // As the statement fails when its function does.
            throw Failure{3, serverMessage(e.what(), code::kError), code::kError};
        }
        if (evaluated) {
            releaseHeldRead();  // as the statement would have, once it had read
            return v;
        }
    }
    // Where calls are made before their statement (HoistedCalls.h), what is
    // left of a value once they are made may be one the value reader reads
    // ("SELECT :tsql_hoist_1::int8"): worked out here too. The calls are
    // made once either way: the text that runs holds none.
    const std::string& hoisted = withHoistedCalls(sql);
    if (&hoisted == &sql) return scalar(sql);
    const std::string running = hoisted;
    static detail::LruCache<std::shared_ptr<const ValueExpression>> cache(1024);
    std::shared_ptr<const std::shared_ptr<const ValueExpression>> kept = cache.get(running);
    if (!kept) {
        kept = std::make_shared<const std::shared_ptr<const ValueExpression>>(
            ValueExpression::compile(running, db_->dialect()));
        cache.put(running, kept);
    }
    if (const ValueExpression* e = kept->get()) {
        hoistedCall_ = e;
        Value v;
        if (!e->calls() && e->evaluate(&Runner::readNamed, this, v)) {
            releaseHeldRead();  // as the statement would have, once it had read
            return v;
        }
    }
    return scalar(running);
}

bool Runner::rowHere(const ValueExpression::Row& row) {
    std::vector<Value> values(row.items.size());
    for (size_t i = 0; i < values.size(); ++i) {
        building_ = row.items[i].get();
        if (!building_->evaluate(&Runner::readValue, this, values[i])) return false;
    }
    releaseHeldRead();  // as the statement would have, once it had read
    std::vector<std::vector<Value>> rows;
    rows.push_back(std::move(values));
    appendRows(out_.withColumns ? row.names : std::vector<std::string>(), std::move(rows), out_);
    rowcount_ = 1;
    return true;
}

bool Runner::growInPlace(const Node& n) {
    const ValueExpression& e = *n.built;
    const size_t first = static_cast<size_t>(e.growsVariable());
    if (n.slot < 0 || e.slot(first) != n.slot || e.calls()) return false;
    Var* var = slotVar(n.slot, n.name);
    // A text kept as it is assigned, holding no NUL (SQLite's join stops there).
    if (!var || var->v.type != Value::Type::Text || !keepsAsIs(var, var->v) ||
        std::memchr(var->v.s.data(), 0, var->v.s.size()))
        return false;
    std::string& text = var->v.s;
    const size_t before = text.size();
    building_ = &e;
    bool isNull = false;
    if (!e.appendRest(&Runner::readValue, this, text, isNull)) {
        text.resize(before);
        return false;
    }
    releaseHeldRead();  // as the statement would have, once it had read
    if (isNull) {
        text.resize(before);
        assign(var, n.name, Value());
    } else if (!keepsAsIs(var, var->v)) {
        assign(var, n.name, Value::text(std::move(text)));  // cut to the type's length, as any assignment is
    }
    return true;
}

bool Runner::truthOf(const Node& n) {
    Value v = scalarOf(n);
    return v.type == Value::Type::Integer && v.i != 0;
}

bool Runner::truth(const std::string& sql) {
    Value v = scalar(sql);
    return v.type == Value::Type::Integer && v.i != 0;
}

}  // namespace batch
}  // namespace tsql
