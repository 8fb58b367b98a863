// The batch runner: runs a compiled batch or procedure body statement by
// statement, each data statement prepared (through the connection's
// statement cache) with the variables bound as named parameters.
#include "db/tsql/TsqlRunner.h"

#include "db/tsql/dialect/Dialect.h"
#include "db/tsql/LruCache.h"
#include "db/tsql/TsqlSession.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace tsql {
namespace batch {

namespace code = krdb::engine::code;
using krdb::engine::ColumnType;

namespace {

std::atomic<int> g_runnerIds{0};

// The scopes running on this thread, innermost first (Runner::outer_): a
// function's body runs inside a statement of its caller's scope without
// being its callee, and may change rows all the same.
thread_local Runner* t_innermost = nullptr;

// The errors of the batch running on this thread (BatchErrors::current).
thread_local BatchErrors* t_batch = nullptr;


// A table or variable name as the batch wrote it: without the suffix that
// keeps a table variable or a procedure's #temp table apart.
std::string writtenName(std::string n) {
    if (!n.empty() && (n[0] == '#' || n[0] == '@')) {
        size_t cut = n.find_last_of(n[0] == '#' ? '~' : '_');
        if (cut != std::string::npos && cut + 1 < n.size() &&
            n.find_first_not_of("0123456789", cut + 1) == std::string::npos)
            n = n.substr(0, cut);
    }
    return n;
}

// The engine's message in the server's terms where the server has one.
std::string serverMessage(const std::string& msg, int ext) {
    auto after = [&](const char* prefix, std::string& rest) {
        size_t n = std::strlen(prefix);
        if (msg.compare(0, n, prefix) != 0) return false;
        rest = msg.substr(n);
        return true;
    };
    auto tableOf = [](const std::string& tc) { return writtenName(tc.substr(0, tc.find('.'))); };
    auto columnOf = [](const std::string& tc) {
        size_t d = tc.find('.');
        return d == std::string::npos ? tc : tc.substr(d + 1);
    };
    std::string rest;
    // An engine that reports names quoted, with its own state code after the
    // text: "relation \"x\" does not exist (SQLSTATE 42P01)".
    auto quotedThen = [&](const char* prefix, const char* suffix, std::string& name) {
        if (!after(prefix, rest) || rest.empty() || rest[0] != '"') return false;
        const size_t close = rest.find('"', 1);
        if (close == std::string::npos || rest.compare(close + 1, std::strlen(suffix), suffix) != 0) return false;
        name = rest.substr(1, close - 1);
        return true;
    };
    std::string quoted;
    if (quotedThen("relation ", " does not exist", quoted)) return "Invalid object name '" + writtenName(quoted) + "'.";
    // A DROP TABLE of a table that is not there says "table" where the rest say "relation".
    if (quotedThen("table ", " does not exist", quoted)) return "Invalid object name '" + writtenName(quoted) + "'.";
    if (quotedThen("column ", " does not exist", quoted)) return "Invalid column name '" + quoted + "'.";
    if (quotedThen("relation ", " already exists", quoted))
        return "There is already an object named '" + writtenName(quoted) + "' in the database.";
    auto keyViolation = [&](const std::string& t) {
        bool pk = ext == code::kConstraintPrimaryKey;
        return std::string("Violation of ") + (pk ? "PRIMARY KEY" : "UNIQUE KEY") + " constraint '" +
               (pk ? "PK_" : "UQ_") + t + "'. Cannot insert duplicate key in object 'dbo." + t + "'.";
    };
    auto nullViolation = [](const std::string& c, const std::string& t) {
        return "Cannot insert the value NULL into column '" + c + "', table 'dbo." + t +
               "'; column does not allow nulls.";
    };
    // Its key and not-null violations: "... constraint \"c\" of relation
    // \"t\"", "null value in column \"c\" of relation \"t\" violates ...".
    auto quotedAfter = [&](const char* marker) {
        const size_t at = msg.find(marker);
        if (at == std::string::npos) return std::string();
        const size_t open = at + std::strlen(marker), close = msg.find('"', open);
        return close == std::string::npos ? std::string() : msg.substr(open, close - open);
    };
    if (msg.rfind("duplicate key value violates unique constraint ", 0) == 0) {
        const std::string t = writtenName(quotedAfter(" of relation \""));
        if (!t.empty()) return keyViolation(t);
    }
    if (msg.rfind("null value in column \"", 0) == 0 && msg.find("violates not-null constraint") != std::string::npos) {
        const std::string c = quotedAfter("null value in column \""), t = writtenName(quotedAfter(" of relation \""));
        if (!t.empty()) return nullViolation(c, t);
    }
    if (msg.rfind("INSERT has more expressions than target columns", 0) == 0 ||
        msg.rfind("INSERT has more target columns than expressions", 0) == 0)
        return "Column name or number of supplied values does not match table definition.";
    if (after("UNIQUE constraint failed: ", rest)) return keyViolation(tableOf(rest));
    if (after("NOT NULL constraint failed: ", rest)) return nullViolation(columnOf(rest), tableOf(rest));
    if (after("no such table: ", rest)) return "Invalid object name '" + writtenName(columnOf(rest)) + "'.";
    if (after("no such column: ", rest)) return "Invalid column name '" + columnOf(rest) + "'.";
    if (after("no such function: ", rest)) return "'" + rest + "' is not a recognized built-in function name.";
    if (after("table ", rest) && rest.find(" already exists") != std::string::npos) {
        std::string t = rest.substr(0, rest.find(" already exists"));
        if (t.size() >= 2 && t.front() == '"') t = t.substr(1, t.size() - 2);
        return "There is already an object named '" + writtenName(t) + "' in the database.";
    }
    if ((msg.find(" values for ") != std::string::npos && msg.find(" columns") != std::string::npos) ||
        (msg.find(" has ") != std::string::npos && msg.find(" values were supplied") != std::string::npos))
        return "Column name or number of supplied values does not match table definition.";
    if (msg == "integer overflow") return "Arithmetic overflow error converting expression to data type int.";
    return msg;
}

std::string sqlText(const std::string& v) {
    std::string o = "'";
    for (char c : v) {
        if (c == '\'') o += '\'';
        o += c;
    }
    return o + "'";
}

// The names of a run statement's first count columns ("" for one without).
std::vector<std::string> columnNames(Statement* st, int count) {
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(count));
    for (int c = 0; c < count; ++c) {
        const char* nm = st->columnName(c);
        names.push_back(nm ? nm : "");
    }
    return names;
}

// Whether v binds as a number (a statement bound with numbers alone needs no
// texts kept for it).
bool bindsAsNumber(const Value& v) {
    return v.type == Value::Type::Integer || v.type == Value::Type::Null || v.type == Value::Type::Real;
}

}  // namespace

int errorNumber(const Failure& f) {
    if (f.number != 0) return f.number;
    const std::string& m = f.msg;
    auto starts = [&](const char* p) { return m.compare(0, std::strlen(p), p) == 0; };
    struct Known {
        const char* start;
        int number;
    };
    // The server's numbers of the messages the layer gives in its words.
    static const Known kKnown[] = {
        {"Violation of PRIMARY KEY constraint", 2627},
        {"Violation of UNIQUE KEY constraint", 2627},
        {"Cannot insert duplicate key row", 2601},
        {"Cannot insert the value NULL into column", 515},
        {"The INSERT statement conflicted with", 547},
        {"The UPDATE statement conflicted with", 547},
        {"The DELETE statement conflicted with", 547},
        {"Subquery returned more than 1 value", 512},
        {"Divide by zero error encountered", 8134},
        {"Arithmetic overflow error", 8115},
        {"Conversion failed when converting date and/or time", 241},
        {"Conversion failed when converting from a character string to uniqueidentifier", 8169},
        {"Conversion failed when converting", 245},
        {"Error converting data type", 8114},
        {"The conversion of a", 242},
        {"String or binary data would be truncated", 8152},
        {"Invalid object name", 208},
        {"Invalid column name", 207},
        {"Must declare the scalar variable", 137},
        {"Column name or number of supplied values does not match table definition", 213},
        {"Could not find stored procedure", 2812},
        {"There is already an object named", 2714},
        {"Maximum stored procedure", 217},
        {"Cursor is not open", 16917},
        {"The MERGE statement attempted to UPDATE or DELETE the same row more than once", 8672},
    };
    for (const Known& k : kKnown)
        if (starts(k.start)) return k.number;
    if (m.find(" is not a recognized built-in function name") != std::string::npos) return 195;
    return 50000;
}

namespace {
// The number of an error the layer met itself, and the server's severity of it.
void numbered(Failure& x) {
    if (x.number != 0) return;
    x.number = errorNumber(x);
    x.severity = x.number == 2627 || x.number == 2601 ? 14 : x.number == 137 ? 15 : 16;
}
}  // namespace

bool endsStatementOnly(const Failure& f) {
    if (f.code == 1) return false;
    if (f.raised) return f.goesOn;  // THROW ends the batch, whatever error it raises again
    switch (errorNumber(f)) {
    case 2627: case 2601: case 515: case 547: case 512: case 8152:  // the statement's data
    case 3902: case 3903: case 628: case 6401: case 3930: case 3931: case 266:  // transaction statements
        return true;
    default:
        return false;
    }
}

namespace {
thread_local int t_batchDepth = 0;  // BatchErrors alive on the thread
}  // namespace

BatchErrors::BatchErrors(bool runs) : prev_(t_batch), depth_(++t_batchDepth) { t_batch = runs ? this : nullptr; }
BatchErrors::~BatchErrors() {
    t_batch = prev_;
    --t_batchDepth;
}
BatchErrors* BatchErrors::current() { return t_batch; }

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

int endBatch(DbConnection* db, const Failure* escaped, const BatchErrors& errors, std::string& err, int* engineCode) {
    Session* s = errors.outermost() ? sessionIfAny(db) : nullptr;
    const Failure* result = escaped ? escaped : errors.reported ? &errors.first : nullptr;
    Failure uncommittable{3, "Uncommittable transaction is detected at the end of the batch. The transaction is rolled back.", 0};
    uncommittable.number = 3998;
    if (s && s->doomed) {
        rollbackLayerTransaction(db);
        if (!result) result = &uncommittable;
    } else if (s && escaped && (!escaped->raised || s->xactAbort)) {
        // An error that ends the batch ends its transaction too (a THROW's
        // or RAISERROR's leaves it open).
        rollbackLayerTransaction(db);
    }
    if (engineCode) *engineCode = result ? result->engineCode : 0;
    if (!result) return 0;
    err = result->msg;
    return result->code;
}

Runner::Runner(DbConnection* db, ResultSet& out, int depth, const Runner* parent)
    : db_(db), out_(out), depth_(depth), parent_(parent), outer_(t_innermost) {
    t_innermost = this;
    // The first runner of a batch has main's schema version read again (see
    // Session::mainRead). A connection without a session yet gets none made
    // here: its look-ups read the version each time until the next batch.
    if ((counted_ = sessionIfAny(db_)) != nullptr && counted_->runners++ == 0) {
        counted_->mainRead = false;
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
        // Emptied now so that its rows do not stay; a rollback of the
        // transaction may bring them back, so the next take empties it again
        // unless the connection's rollback count tells none happened since.
        CachedStatement del;
        int rc = code::kError;
        if (del.prepare(db_, "DELETE FROM " + quoteIdent(kv.second->name)) == code::kOk)
            while ((rc = del.get()->step()) == code::kRow) {}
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
    const bool mainToo = firstOfBatch_ && !along && program_ &&
                         program_->readsMainVersion.load(std::memory_order_relaxed) && wantsMainVersion(db_);
    if (check_) return check_->firstStep(st, mainToo);
    if (along) return st.stepThenRead(*along);
    if (!mainToo) return st.step();
    CachedStatement read;
    if (read.prepare(db_, mainVersionQuery(db_)) != code::kOk) return st.step();
    const int rc = st.stepThenRead(*read.get());
    // After a failure the look-ups read it themselves, if any comes.
    if ((rc == code::kRow || rc == code::kDone) && read.get()->step() == code::kRow)
        noteMainVersion(db_, read.get()->columnInt64(0));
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

namespace {
[[noreturn]] void raiseNumbered(int number, const std::string& msg) {
    Failure f{3, msg, 0};
    f.number = number;
    throw f;
}
const char* const kDoomedMessage =
    "The current transaction cannot be committed and cannot support operations that write to the log file. Roll "
    "back the transaction.";
}  // namespace

Runner::Flow Runner::run(const Node& n) {
    if (n.kind == Node::Block) {
        for (const auto& k : n.kids) {
            // A statement that does nothing (SET NOCOUNT around a body's
            // SELECT) may run while a check is pending: nothing to call.
            if (k->kind == Node::Nop) continue;
            Flow f = run(*k);
            if (f != Normal) return f;
        }
        return Normal;
    }
    try {
        const Flow f = runStatement(n);
        error_ = 0;
        return f;
    } catch (Failure& x) {
        return failed(n, x);
    }
}

namespace {
// A name an engine's message gives folded (a server folds a bare name to
// lower case), as the statement's text spells it: its first occurrence there
// as a whole name, in any case; the message's own where the text has none.
std::string spelledAsIn(const std::string& name, const std::string& sql) {
    auto nameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '#' || c == '@'; };
    const std::string low = lowerAscii(sql), key = lowerAscii(name);
    for (size_t p = low.find(key); !key.empty() && p != std::string::npos; p = low.find(key, p + 1))
        if ((p == 0 || !nameChar(sql[p - 1])) && (p + key.size() == sql.size() || !nameChar(sql[p + key.size()])))
            return sql.substr(p, key.size());
    return name;
}
}  // namespace

Runner::Flow Runner::failed(const Node& n, Failure& x) {
    if (x.line == 0) {  // the statement that failed: where ERROR_LINE() and ERROR_PROCEDURE() say
        x.line = n.line;
        x.proc = procName_;
        static const std::string kMissing = "Invalid object name '";
        if (n.kind == Node::Sql && x.msg.compare(0, kMissing.size(), kMissing) == 0 && x.msg.size() > kMissing.size() + 2)
            x.msg = kMissing + spelledAsIn(x.msg.substr(kMissing.size(), x.msg.size() - kMissing.size() - 2), n.tr.sql) + "'.";
    }
    numbered(x);
    error_ = x.number;
    // A construct refused is never a runtime error: it ends the batch.
    BatchErrors* b = t_batch;
    if (!b || x.code == 1 || b->tries > 0 || !endsStatementOnly(x) || sess().xactAbort) throw;
    // Going on: a put-off check of the procedure's definition is settled
    // first, so that an error noted comes from a run that counts.
    if (check_) settleCheck();
    if (!b->reported) {
        b->reported = true;
        b->first = x;
    }
    return Normal;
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
    case Node::Block:
        for (const auto& k : n.kids) {
            Flow f = run(*k);
            if (f != Normal) return f;
        }
        return Normal;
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
        return Return;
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
        assign(slotVar(n.slot, n.name), n.name, std::move(v));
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

Runner::Flow Runner::tryCatch(const Node& n) {
    BatchErrors* b = t_batch;
    if (!b) return run(*n.a);  // a function's body: no CATCH takes its errors
    Failure x{0, std::string(), 0};
    ++b->tries;
    try {
        const Flow f = run(*n.a);
        --b->tries;
        return f;
    } catch (Failure& e) {
        --b->tries;
        // A construct refused is no error the batch could handle; a name
        // the scope's own statement does not find ends the scope on the
        // server before its TRY could take it (a called procedure's reaches it).
        if (e.code == 1) throw;
        numbered(e);
        if ((e.number == 208 || e.number == 207) && e.proc == procName_) throw;
        x = std::move(e);
    } catch (...) {
        --b->tries;
        throw;
    }
    // An error that would have ended the batch makes the transaction
    // uncommittable (THROW and RAISERROR do not).
    if (((!endsStatementOnly(x) && !x.raised) || sess().xactAbort) && tranCount() > 0) sess().doomed = true;
    const Failure* outer = caught_;
    caught_ = &x;
    struct Restore {
        Runner* r;
        const Failure* outer;
        ~Restore() { r->caught_ = outer; }
    } restore{this, outer};
    return run(*n.c);
}

const Failure* Runner::caught() const {
    for (const Runner* r = this; r; r = r->parent_)
        if (r->caught_) return r->caught_;
    return nullptr;
}

int Runner::tranCount() {
    Session& s = sess();
    // A transaction of the library's around the layer's counts one, as one
    // a client opened counts on the server; one a statement's own savepoint
    // opened is no one's.
    const bool outside = db_->inTransaction() && !(s.trancount > 0 && s.opened) && s.statementOpens == 0;
    return s.trancount + (outside ? 1 : 0);
}

template <class Steps>
void Runner::atomically(Steps&& steps) {
    Session& s = sess();
    const bool opens = !db_->inTransaction();
    if (db_->savepoint("tsql_statement") != code::kOk) engineFailure(true);
    if (opens) ++s.statementOpens;
    struct Opened {
        Session& s;
        bool opens;
        ~Opened() {
            if (opens) --s.statementOpens;
        }
    } opened{s, opens};
    try {
        steps();
    } catch (...) {
        keepStreamedRows();  // a rollback changes rows, as a write does
        db_->rollbackTo("tsql_statement");
        db_->release("tsql_statement");
        throw;
    }
    if (db_->release("tsql_statement") != code::kOk) engineFailure(true);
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

void Runner::raiserror(const Node& n) {
    Value message = scalar(n.args[0].sql);
    Value severity = scalar(n.args[1].sql);
    Value state = scalar(n.args[2].sql);
    const std::string format = message.isNull() ? std::string() : toText(message);
    // The message's markers: %s, %d, %i, %u (with flags and a width, which
    // are not applied) take the arguments in their order; %% is a '%'.
    std::string text;
    size_t arg = 3;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            text += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            text += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < format.size() && std::strchr("-+ #0123456789.*lhI", format[j])) ++j;
        if (j >= format.size() || !std::strchr("sdiuxXo", format[j])) {
            text += format[i];
            continue;
        }
        if (arg < n.args.size()) {
            Value v = scalar(n.args[arg].sql);
            ++arg;
            text += v.isNull() ? std::string("(null)") : toText(v);
        } else {
            text += "(null)";
        }
        i = j;
    }
    if (severity.type != Value::Type::Integer || severity.i < 0 || severity.i > 25)
        runtimeError("The severity of RAISERROR must be a whole number from 0 to 25.");
    if (severity.i >= 19)
        raiseNumbered(2754, "Error severity levels greater than 18 can only be specified by members of the sysadmin role, "
                    "using the WITH LOG option.");
    Failure f{3, text, 0};
    f.number = 50000;
    f.severity = static_cast<int>(severity.i);
    f.state = state.type == Value::Type::Integer ? static_cast<int>(state.i) : 1;
    f.raised = true;
    f.goesOn = true;
    rowcount_ = 0;
    // Up to severity 10 a message, no error: the batch goes on as after
    // any statement.
    if (f.severity > 10) throw f;
}

Var* Runner::findVar(const std::string& key) { return vars_.find(key); }

void Runner::engineFailure(bool atStep) { throw failureNow(atStep); }

Failure Runner::failureNow(bool atStep) const { return failureOf(db_, atStep); }

Failure failureOf(DbConnection* db, bool atStep) {
    int ext = db->lastErrorCode();
    std::string msg = serverMessage(db->lastError(), ext);
    int primary = ext & 0xFF;
    // Failures of the layer's own functions while a statement runs are
    // runtime errors of the batch; the rest are the engine's, also an error
    // of the statement's SQL an engine finds only when it runs it.
    if (atStep && primary == code::kError && ext != code::kErrorInStatement) return Failure{3, msg, ext};
    return Failure{2, msg, ext};
}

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
                // Arguments the engine works out (its own functions): one row, read first.
                std::vector<Value> args;
                query(c.arguments, [&](const std::vector<Value>& r, Statement*) { args = r; });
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

bool Runner::workedOutHere(const std::string& sql, Value& v) {
    static detail::LruCache<std::shared_ptr<const ValueExpression>> cache(1024);
    std::shared_ptr<const std::shared_ptr<const ValueExpression>> kept = cache.get(sql);
    if (!kept) {
        kept = std::make_shared<const std::shared_ptr<const ValueExpression>>(
            ValueExpression::compile(sql, db_->dialect()));
        cache.put(sql, kept);
    }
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

void Runner::assign(const std::string& key, const Value& v) { assign(findVar(key), key, v); }

bool Runner::keepsAsIs(Var* var, const Value& v) {
    if (v.type != Value::Type::Text) return false;
    if (var->keptUpTo == Var::kNotAsked) var->keptUpTo = textKeptUpTo(var->type);
    return var->keptUpTo >= 0 && v.s.size() <= static_cast<uint64_t>(var->keptUpTo);
}

void Runner::assign(Var* var, const std::string& key, const Value& v) {
    if (!var) runtimeError("Must declare the scalar variable \"@" + key + "\".");
    if ((v.type == Value::Type::Integer &&
         (var->whole == 64 || (var->whole == 32 && v.i >= INT32_MIN && v.i <= INT32_MAX))) ||
        keepsAsIs(var, v)) {
        var->v = v;  // what castTo would give
        return;
    }
    try {
        var->v = castTo(v, var->type);
    } catch (const Error& e) {
        runtimeError(e.what());
    }
}

void Runner::assign(Var* var, const std::string& key, Value&& v) {
    // A text that grows piece by piece is moved in, not copied each time.
    if (var && keepsAsIs(var, v)) var->v = std::move(v);
    else assign(var, key, static_cast<const Value&>(v));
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
            if (!d.init.empty()) assign(&var, d.key, scalarOf(d.init, d.arithmetic.get(), d.built.get()));
            continue;
        }
        var.declare(d);
        if (!d.init.empty()) assign(&var, d.key, scalarOf(d.init, d.arithmetic.get(), d.built.get()));
    }
}

void Runner::appendRows(std::vector<std::string> names, std::vector<std::vector<Value>>&& rows, ResultSet& out) {
    if (out.columns.empty() && out.rowCount() == 0) out.columns = std::move(names);
    if (!out.flat && out.rows.empty()) {
        out.rows = std::move(rows);  // the first rows: taken whole
        return;
    }
    for (auto& r : rows) out.addRow(std::move(r));
}

int64_t Runner::queryInto(const std::string& sql, ResultSet& out) {
    StmtHandle h;
    prepare(sql, h, true);
    const int rc = stepFresh(*h.get());
    if (check_) confirmFirstStep(rc, h);
    const int64_t count = rowsInto(db_, h.get(), rc, out);
    releaseHeldRead();
    return count;
}

int64_t rowsInto(DbConnection* db, Statement* st, int rc, ResultSet& out) {
    std::vector<std::string> names;
    const size_t before = out.rowCount();
    // A statement that fails on a later row delivers none of its rows.
    struct Undo {
        ResultSet& out;
        size_t before;
        bool done = false;
        ~Undo() {
            if (!done) out.truncate(before);
        }
    } undo{out, before};
    const int cols = st->columnCount();  // once run (see Runner::query)
    if (out.withColumns) names = columnNames(st, cols);
    int64_t count = 0;
    for (; rc == code::kRow; rc = st->step()) {
        st->readRow(out.addRow(static_cast<size_t>(cols)), static_cast<size_t>(cols));
        ++count;
    }
    if (rc != code::kDone) throw failureOf(db, true);
    undo.done = true;
    if (out.columns.empty() && before == 0) out.columns = std::move(names);
    return count;
}

void runSingleSelect(DbConnection* db, Plan& plan, const Value* args, ResultSet& out, DeferredCheck*& check,
                     StmtHandle* heldRead, CachedStatement* rest) {
    Plan::Statement& ps = *plan.single;
    StmtHandle h;
    h.borrow(plan, ps);
    Statement* st = h.get();
    bool numbers = true;
    krdb::engine::ParameterValue batch[16];
    size_t pending = 0;
    for (size_t k = 0; k < ps.binds.size(); ++k) {
        const Value& v = args[plan.singleArgs[k]];
        batch[pending++] = {ps.binds[k].index, &v};
        if (pending == 16) {
            st->bindEach(batch, pending);
            pending = 0;
        }
        numbers = numbers && bindsAsNumber(v);
    }
    if (pending) st->bindEach(batch, pending);
    if (numbers) h.boundNumbersOnly();
    const int rc = check ? check->firstStep(*st, false) : st->step();
    if (check) {
        DeferredCheck* c = check;
        check = nullptr;
        confirmAfterFirstStep(db, *c, rc, h);
    }
    if (!rest) {
        rowsInto(db, st, rc, out);
        if (heldRead) heldRead->reset();
        return;
    }
    if (rc != code::kRow && rc != code::kDone) throw failureOf(db, true);
    if (heldRead) heldRead->reset();
    if (out.withColumns && out.columns.empty() && out.rowCount() == 0)
        out.columns = columnNames(st, st->columnCount());  // once run (see Runner::query)
    if (rc == code::kRow) h.handOver(*rest);  // a plan's statement: always handed over
}

void Runner::selectInto(const Translation& tr) {
    StmtHandle h;
    prepare(tr.sql, h);
    int rc = stepFresh(*h.get());
    const int cols = h.get()->columnCount();  // once run (see query)
    std::vector<std::vector<Value>> rows;
    for (; rc == code::kRow; rc = h.get()->step()) {
        std::vector<Value> r(static_cast<size_t>(cols));
        h.get()->readRow(r.data(), r.size());
        rows.push_back(std::move(r));
    }
    if (rc != code::kDone) engineFailure(true);
    // Each column as its source declares it. A computed one (no declared
    // type) has none, or the text collation when its first value is a text;
    // where every column needs a type the engine gives it, and one the layer
    // does not sort into its kinds (an exact number) is kept as the engine
    // names it.
    const krdb::engine::Dialect& d = db_->dialect();
    using Storage = krdb::engine::Dialect::Storage;
    const std::string text = std::string(d.columnType(Storage::Text)) + " COLLATE " + kTextCollation;
    std::string defs;
    for (int c = 0; c < cols; ++c) {
        const char* decl = h.get()->columnDeclaredType(c);
        std::string up;
        for (const char* p = decl; p && *p; ++p) up += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        std::string def;
        if (up.find("INT") != std::string::npos) def = d.columnType(Storage::Integer);
        else if (up.find("REAL") != std::string::npos || up.find("FLOA") != std::string::npos)
            def = d.columnType(Storage::Real);
        else if (up.find("TEXT") != std::string::npos || up.find("CHAR") != std::string::npos)
            def = text;
        else if (d.columnsNeedType())
            def = decl ? decl : text;
        else if (!rows.empty() && rows[0][static_cast<size_t>(c)].type == Value::Type::Text)
            def = text;
        const char* nm = h.get()->columnName(c);
        defs += (c ? ", " : "") + d.batchColumnName(nm ? nm : ("c" + std::to_string(c))) + (def.empty() ? "" : " " + def);
    }
    exec(db_->dialect().createTempTable() + tr.intoTable + " (" + defs + ")");
    insertRows(tr.intoTable, "", rows, cols, true);
    rowcount_ = static_cast<int64_t>(rows.size());
}

void Runner::insertRows(const std::string& table, const std::string& cols, const std::vector<std::vector<Value>>& rows,
                int ncols, bool allColumns) {
    if (rows.empty()) return;
    std::string target = withTableVars(table);
    std::string list = cols;
    if (list.empty()) {
        // Every column but the identity, named: an engine may fill the
        // columns no value is given for, where the server refuses the rows.
        const TableInfo& info = tableInfo(db_, target);
        int listed = 0;
        for (size_t c = 0; c < info.columns.size(); ++c)
            if (allColumns || static_cast<int>(c) != info.identity) {
                list += (list.empty() ? "(" : ", ") + info.columns[c];
                ++listed;
            }
        list += ")";
        if (listed != ncols) runtimeError("Column name or number of supplied values does not match table definition.");
    }
    const std::string marks = db_->dialect().parameters(ncols);
    uint64_t generated = sess().identityCount;
    Statement* along = allColumns ? nullptr : identityAlong(target);  // with the last row
    StmtHandle h;
    prepare("INSERT INTO " + target + (list.empty() ? "" : " " + list) + " VALUES (" + marks + ")", h);
    for (const auto& r : rows) {
        if (static_cast<int>(r.size()) != ncols)
            runtimeError("Column name or number of supplied values does not match table definition.");
        h.get()->reset();
        h.get()->bindAll(1, r.data(), r.size());
        const int rc = along && &r == &rows.back() ? h.get()->stepThenRead(*along) : h.get()->step();
        if (rc != code::kDone) engineFailure(true);
    }
    if (!allColumns) noteInserted(target, generated);
}

Statement* Runner::identityAlong(const std::string& table) {
    if (!db_->readsIdentityAlong()) return nullptr;
    try {
        if (!tableInfo(db_, table).nativeIdentity) return nullptr;
    } catch (const Error&) {
        return nullptr;  // no such table: the insert meets its own failure
    }
    return db_->identityRead();
}

void Runner::noteInserted(const std::string& table, uint64_t generatedBefore) {
    Session& ss = session(db_);
    if (ss.identityCount == generatedBefore) {
        if (db_->changes() == 0) return;
        const TableInfo* info = nullptr;
        try {
            info = &tableInfo(db_, table);
        } catch (const Error&) {
            return;
        }
        if (!info->nativeIdentity) return;
        noteIdentity(db_, db_->lastInsertId());
    }
    hasScopeIdentity_ = true;
    scopeIdentity_ = ss.lastIdentity;
}

void Runner::sqlStatement(const Translation& tr) {
    // A change whose OUTPUT rows go INTO a table, or that the layer writes
    // as steps before its own statement: several of the engine's.
    if (!tr.outputInto.empty() || !tr.before.empty()) return atomically([&] { sqlSteps(tr); });
    sqlSteps(tr);
}

void Runner::sqlSteps(const Translation& tr) {
    if (!tr.intoTable.empty()) {
        if (tr.intoTable.compare(0, 2, "\"#") == 0) declareTemp(tr.intoTable);
        selectInto(tr);
        if (tr.intoTable.compare(0, 2, "\"#") != 0) scoped().created.push_back(tr.intoTable);
        return;
    }
    // The layer's own identity state goes with the table; an engine's own
    // identity goes with it by itself (and setting it back would outlast a rollback).
    const bool layerIdentity = db_->dialect().identityByLayer();
    if (!tr.droppedTable.empty() && layerIdentity) resetIdentity(db_, withTableVars(tr.droppedTable));
    After after{this, tr.after};
    for (const auto& b : tr.before) exec(b);
    if (!tr.assign.empty()) {
        if (assignedHere(tr)) return;
        int64_t n = query(tr.sql, [&](const std::vector<Value>& r, Statement*) {
            for (size_t i = 0; i < tr.assign.size() && i < r.size(); ++i) assign(tr.assign[i], r[i]);
        });
        rowcount_ = n;
        return;
    }
    // A query whose rows go to a flat result as they are needs nothing of
    // an insert's (no target, no column list, no identity count to compare).
    if (out_.flat && tr.returnsRows && tr.isQuery && !tr.hiddenColumns && tr.outputInto.empty() &&
        tr.insertTable.empty() && tr.truncatedTable.empty() && tr.createdTable.empty()) {
        // Rows handed on as they are, into the result's kept cells.
        rowcount_ = queryInto(tr.sql, out_);
        return;
    }
    std::string completed;  // the text with the column list an INSERT without one gets
    std::string insertTarget = tr.insertTable.empty() ? std::string() : withTableVars(tr.insertTable);
    if (tr.insertColsAt != std::string::npos) {
        completed = tr.sql;
        // INSERT without a column list fills every column but the identity,
        // named: with fewer values than those an engine may fill the rest,
        // where the server refuses the statement; named, the engine refuses
        // it too (its message read as the server's).
        const TableInfo& info = tableInfo(db_, insertTarget);
        std::string list;
        for (size_t c = 0; c < info.columns.size(); ++c)
            if (static_cast<int>(c) != info.identity) list += (list.empty() ? " (" : ", ") + info.columns[c];
        completed.insert(tr.insertColsAt, list + ")");
    }
    uint64_t generated = sess().identityCount;
    std::vector<std::string> names;
    std::vector<std::vector<Value>> rows;
    bool wantRows = tr.returnsRows || !tr.outputInto.empty();
    if (!insertTarget.empty()) along_ = identityAlong(insertTarget);
    int64_t n = query(completed.empty() ? tr.sql : completed, [&](std::vector<Value>& r, Statement*) {
        if (wantRows) rows.push_back(std::move(r));
    }, out_.withColumns || tr.hiddenColumns || !tr.outputInto.empty() ? &names : nullptr);
    int64_t changes = tr.isQuery ? n : db_->changes();
    if (tr.hiddenColumns) {
        size_t h = std::min(tr.hiddenColumns, names.size());
        names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(h));
        for (auto& r : rows) r.erase(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(std::min(h, r.size())));
    }
    if (!insertTarget.empty()) noteInserted(insertTarget, generated);
    if (!tr.truncatedTable.empty()) resetIdentity(db_, withTableVars(tr.truncatedTable));
    if (!tr.createdTable.empty()) {
        if (layerIdentity) resetIdentity(db_, withTableVars(tr.createdTable), db_->dialect().declaresIdentity(tr.sql));
        castOnWrite(withTableVars(tr.createdTable), tr.castColumns);
    }
    if (!tr.outputInto.empty()) {
        insertRows(tr.outputInto, tr.outputCols, rows, static_cast<int>(names.size()));
    } else if (tr.returnsRows) {
        appendRows(std::move(names), std::move(rows), out_);
    }
    rowcount_ = changes;
}

bool Runner::leaveRows(const Translation& tr) {
    const Session* open = sessionIfAny(db_);
    if ((open && open->trancount > 0) || (scoped_ && !scoped_->created.empty()) || hasScopedTables()) return false;
    StmtHandle h;
    prepare(tr.sql, h, true);
    Statement* st = h.get();
    int rc = stepFresh(*st);
    if (check_) confirmFirstStep(rc, h);
    if (rc != code::kRow && rc != code::kDone) engineFailure(true);
    releaseHeldRead();
    const int cols = st->columnCount();  // once run (see query)
    std::vector<std::string> names;
    if (out_.withColumns) names = columnNames(st, cols);
    std::vector<std::vector<Value>> rows;
    if (rc == code::kRow && !h.handOver(*rest_)) {
        // A statement of its own cannot be handed on: its rows are read here.
        for (; rc == code::kRow; rc = st->step()) {
            std::vector<Value> row(static_cast<size_t>(cols));
            st->readRow(row.data(), row.size());
            rows.push_back(std::move(row));
        }
        if (rc != code::kDone) engineFailure(true);
    }
    appendRows(std::move(names), std::move(rows), out_);
    return true;
}

Cursor& Runner::cursor(const std::string& name) {
    if (&name == lastCursorName_) return *lastCursor_;
    if (!scoped_) runtimeError("A cursor with the name '" + name + "' does not exist.");
    auto it = scoped_->cursors.find(name);
    if (it == scoped_->cursors.end() || !it->second.decl) runtimeError("A cursor with the name '" + name + "' does not exist.");
    lastCursorName_ = &name;
    lastCursor_ = &it->second;
    return it->second;
}

namespace {

// One row of a cursor's statement into its kept rows; false when its rowid
// (the last column, with rowids) is not a number.
bool keepRow(Statement* st, Cursor& c, size_t kept) {
    // Read in one call into a row kept for the purpose, then moved in.
    thread_local std::vector<Value> row;
    row.resize(kept);
    st->readRow(row.data(), kept);
    for (auto& v : row) c.cells.push_back(std::move(v));
    if (!c.withRowids) return true;
    c.rowids.push_back(st->columnInt64(static_cast<int>(kept)));
    return st->columnType(static_cast<int>(kept)) == ColumnType::Integer;
}

}  // namespace

bool Runner::readCursorRows(const std::string& sql, Cursor& c, bool rowids, bool streaming) {
    prepare(sql, c.stream);
    Statement* st = c.stream.get();
    int rc = stepFresh(*st);
    const int cols = st->columnCount();  // once run (see query)
    const int kept = rowids ? cols - 1 : cols;
    for (int i = 0; i < kept; ++i) {
        const char* nm = st->columnName(i);
        c.names.push_back(nm ? nm : "");
    }
    c.withRowids = rowids;
    bool numbered = true;
    if (streaming && rc == code::kRow) {
        // The rows stay on the statement; their rowids are looked at as they are read.
        c.ahead = true;
        releaseHeldRead();
        return true;
    }
    for (; rc == code::kRow; rc = st->step())
        numbered = keepRow(st, c, static_cast<size_t>(kept)) && numbered;
    if (rc != code::kDone) engineFailure(true);
    releaseHeldRead();
    c.stream.reset();
    return numbered;
}

void Runner::keepRest(Cursor& c) {
    Statement* st = c.stream.get();
    c.cells.clear();
    c.rowids.clear();
    c.pos = 0;
    bool numbered = true;
    int rc = c.ahead ? code::kRow : st->step();
    c.ahead = false;
    for (; rc == code::kRow; rc = st->step()) numbered = keepRow(st, c, c.names.size()) && numbered;
    c.byRowid = c.byRowid && numbered;
    if (rc != code::kDone) {
        c.cells.clear();
        c.rowids.clear();
        engineFailure(true);  // the statement goes with the cursor's close or the scope
    }
    c.stream.reset();
}

void Runner::keepStreamedRows() {
    for (Runner* r = t_innermost; r; r = r->outer_)
        if (r->db_ == db_)
            if (r->scoped_)
                for (auto& kv : r->scoped_->cursors)
                    if (kv.second.stream.get()) r->keepRest(kv.second);
}

void Runner::openCursor(const std::string& name) {
    Cursor& c = cursor(name);
    if (c.open) runtimeError("The cursor is already open.");
    auto clear = [&c] {
        c.cells.clear();
        c.rowids.clear();
        c.names.clear();
        c.stream.reset();
        c.ahead = false;
    };
    clear();
    c.pos = 0;
    c.byRowid = false;
    c.again.clear();
    const bool streaming = c.decl->streams;
    std::string keyed;
    bool follow = c.decl->a != nullptr;
    if (follow && !c.decl->a->name.empty()) {
        // Rows named by the table's key: a table without a one-column key
        // (a view, a table that is gone: its error comes with the read) is read once.
        const TableInfo* info = nullptr;
        try {
            info = &tableInfo(db_, c.decl->a->name);
        } catch (const Error&) {
        }
        follow = info && info->key >= 0;
        if (follow) {
            const std::string column = std::string(".") + kCursorKey;
            const std::string key = "." + info->columns[static_cast<size_t>(info->key)];
            auto writeKey = [&](std::string s) {
                for (size_t at = s.find(column); at != std::string::npos; at = s.find(column, at + key.size()))
                    s.replace(at, column.size(), key);
                return s;
            };
            keyed = writeKey(c.decl->a->tr.sql);
            c.again = writeKey(c.decl->sql);
        }
    }
    if (follow) {
        // A view has no rowid (NULL, or an error): its rows are read once.
        try {
            c.byRowid = readCursorRows(keyed.empty() ? c.decl->a->tr.sql : keyed, c, true, streaming);
        } catch (const Failure&) {
            clear();
            c.again.clear();
            readCursorRows(c.decl->tr.sql, c, false, streaming);
        }
    } else {
        readCursorRows(c.decl->tr.sql, c, false, streaming);
    }
    c.changesAtOpen = db_->totalChanges();
    c.open = true;
}

bool Runner::fetchStreamed(const Node& n, Cursor& c) {
    Statement* st = c.stream.get();
    if (db_->totalChanges() != c.changesAtOpen) {
        // Rows changed on a path that did not ask first (keepStreamedRows):
        // the rest as it reads now, each row then read again by its rowid.
        keepRest(c);
        return false;
    }
    if (!c.ahead) {
        int rc = st->step();
        if (rc == code::kRow) {
            c.ahead = true;
        } else if (rc != code::kDone) {
            engineFailure(true);
        }
    }
    if (!c.ahead) {
        c.stream.reset();
        sess().fetchStatus = -1;
        return true;
    }
    c.ahead = false;
    const size_t width = c.names.size();
    if (c.withRowids && st->columnType(static_cast<int>(width)) != ColumnType::Integer) c.byRowid = false;
    if (n.intoVars.empty()) {
        std::vector<Value> row(width);
        st->readRow(row.data(), width);
        appendRows(c.names, std::vector<std::vector<Value>>{std::move(row)}, out_);
        sess().fetchStatus = 0;
        return true;
    }
    if (n.intoVars.size() != width)
        runtimeError("The number of variables declared in the INTO list must match that of selected columns.");
    for (size_t i = 0; i < width; ++i)
        assign(slotVar(i < n.intoSlots.size() ? n.intoSlots[i] : -1, n.intoVars[i]), n.intoVars[i],
               columnValue(st, static_cast<int>(i)));
    sess().fetchStatus = 0;
    return true;
}

void Runner::fetch(const Node& n) {
    Cursor& c = cursor(n.name);
    if (!c.open) runtimeError("Cursor is not open.");
    if (c.stream.get() && fetchStreamed(n, c)) return;
    // The row fetched: one of the open's rows, or the row as it is now.
    size_t at = 0;
    bool kept = false, found = false;
    std::vector<Value> now;
    const size_t count = c.rowCount();
    while (c.pos < count) {
        at = c.pos++;
        if (!c.byRowid || db_->totalChanges() == c.changesAtOpen) {
            kept = true;
            break;
        }
        // Changed since the open: the row as it is now, unless it is gone
        // or no longer selected.
        cursorRid_ = Value::integer(c.rowids[at]);
        query(c.again.empty() ? c.decl->sql : c.again, [&](std::vector<Value>& r, Statement*) {
            if (!found) now = std::move(r);
            found = true;
        });
        if (found) break;
    }
    if (!kept && !found) {
        sess().fetchStatus = -1;
        return;
    }
    const size_t width = kept ? c.names.size() : now.size();
    auto value = [&](size_t i) -> const Value& { return kept ? c.cell(at, i) : now[i]; };
    if (n.intoVars.empty()) {
        // FETCH without INTO hands the row to the client.
        std::vector<Value> row;
        for (size_t i = 0; i < width; ++i) row.push_back(value(i));
        appendRows(c.names, std::vector<std::vector<Value>>{std::move(row)}, out_);
        sess().fetchStatus = 0;
        return;
    }
    if (n.intoVars.size() != width)
        runtimeError("The number of variables declared in the INTO list must match that of selected columns.");
    for (size_t i = 0; i < n.intoVars.size(); ++i)
        assign(slotVar(i < n.intoSlots.size() ? n.intoSlots[i] : -1, n.intoVars[i]), n.intoVars[i], value(i));
    sess().fetchStatus = 0;
}

void Runner::insertExec(const Node& n) {
    ResultSet rs;
    ResultSet* dummy = nullptr;
    execProc(*n.a, rs, dummy);
    int cols = rs.rows.empty() ? 0 : static_cast<int>(rs.rows[0].size());
    insertRows(withTableVars(n.target), n.targetCols, rs.rows, cols);
    rowcount_ = static_cast<int64_t>(rs.rows.size());
}

void Runner::merge(const Node& n) {
    if (n.whens.size() == 1 && n.whens[0].kind == 2) {
        // Only an insert of the unmatched source rows: one statement. SQLite
        // reads every source row (and whether it matches) before it inserts
        // the first, because the selection reads the table it inserts into,
        // so the match is decided before any change, as the server decides it.
        const Node::When& w = n.whens[0];
        std::string target = withTableVars(n.mergeTarget);
        exec("INSERT INTO " + target + " " + w.cols + " SELECT " + w.values + " FROM " + n.mergeSource + " AS " +
             n.mergeSourceAlias + " WHERE NOT EXISTS (SELECT 1 FROM " + target + " AS " + n.mergeTargetAlias +
             " WHERE " + n.mergeOn + ")" + (w.cond.empty() ? "" : " AND (" + w.cond + ")"));
        rowcount_ = db_->changes();
        return;
    }
    // The source rows with a flag telling whether each matches a target
    // row, taken before any change, as the server decides the actions.
    const krdb::engine::Dialect& d = db_->dialect();
    std::string src = "tsql_merge_" + std::to_string(id());
    std::string target = withTableVars(n.mergeTarget);
    exec(d.dropTempTable(src));
    // The flag and the copied row's own number are whole numbers on every
    // engine (a condition's value is no number on some), so that the copy's
    // first, empty term below (written with numbers) unites with it.
    exec(d.createTempTable() + src + " AS SELECT " + n.mergeSourceAlias + ".*, CASE WHEN EXISTS (SELECT 1 FROM " +
         target + " AS " + n.mergeTargetAlias + " WHERE " + n.mergeOn + ") THEN 1 ELSE 0 END AS tsql_matched, " +
         "ROW_NUMBER() OVER () AS tsql_rid FROM " + n.mergeSource + " AS " + n.mergeSourceAlias);
    // The copy's columns have lost their collation (a table created from a
    // SELECT keeps none), and every clause compares the source columns with
    // theirs. The copy is read under a compound whose first, empty term is the
    // source itself: a subquery's columns take their collation and affinity
    // from its first term, so the copied values compare as the source's own
    // columns (a table's, a table variable's, a #temp table's declared
    // collation, or the one SQLite gives a derived column's expression). The
    // OFFSET keeps SQLite from merging the compound into the statement, which
    // would compare the copied values with the copy's collation again.
    // Each copied row also carries its own number (tsql_rid), so an UPDATE
    // takes its values from the one source row that chose its clause.
    // Conditions the layer writes itself are comparisons: an engine may
    // take no bare number for a condition.
    const std::string copy = "(SELECT " + n.mergeSourceAlias + ".*, 0 AS tsql_matched, 0 AS tsql_rid FROM " +
                             n.mergeSource + " AS " + n.mergeSourceAlias + " WHERE 1 = 0 UNION ALL SELECT * FROM " +
                             d.tempTable(src) + " " + d.noRowLimit() + " OFFSET 0)";
    // Each matched target row takes the first MATCHED clause whose condition
    // holds, decided here before the first change, and only that clause
    // changes it (a later clause re-testing its own condition after an
    // earlier one ran would also take a row that one has just updated).
    // Rows are kept by the target's rowid with their clause's number and the
    // source row that chose it; a pair where no clause's condition holds
    // changes nothing. A target row that two source rows would change (its
    // source row is then none) is refused before any change, as the server
    // refuses it. The rows' ids are of the engine's own type.
    const std::string pick = src + "_rows";
    bool anyMatched = false;
    std::string clauseOf = "CASE";
    for (size_t k = 0; k < n.whens.size(); ++k) {
        const auto& w = n.whens[k];
        if (w.kind == 2) continue;
        anyMatched = true;
        clauseOf += " WHEN " + (w.cond.empty() ? std::string("1 = 1") : "(" + w.cond + ")") + " THEN " + std::to_string(k);
    }
    clauseOf += " END";
    auto rowsOf = [&](size_t k) {
        return d.rowId(n.mergeTargetAlias) + " IN (SELECT rid FROM " + d.tempTable(pick) + " WHERE clause = " + std::to_string(k) +
               ")";
    };
    int64_t total = 0;
    try {
        if (anyMatched) {
            exec(d.dropTempTable(pick));
            exec(d.createTempTableAs(
                pick, "SELECT rid, MIN(clause) AS clause, CASE WHEN COUNT(*) = 1 THEN MIN(srid) END AS srid FROM (SELECT " +
                          d.rowId(n.mergeTargetAlias) + " AS rid, " + clauseOf + " AS clause, " + n.mergeSourceAlias +
                          ".tsql_rid AS srid FROM " + target + " AS " + n.mergeTargetAlias + " JOIN " + copy + " AS " +
                          n.mergeSourceAlias + " ON " + n.mergeSourceAlias + ".tsql_matched = 1 AND (" + n.mergeOn +
                          ")) AS tsql_p_ WHERE clause IS NOT NULL GROUP BY rid"));
            exec("CREATE UNIQUE INDEX " + pick + "_rid ON " + pick + " (rid)");
            if (scalar("SELECT EXISTS (SELECT 1 FROM " + d.tempTable(pick) + " WHERE srid IS NULL)").i)
                runtimeError(
                    "The MERGE statement attempted to UPDATE or DELETE the same row more than once. This happens when "
                    "a target row matches more than one source row. A MERGE statement cannot UPDATE/DELETE the same "
                    "row of the target table multiple times. Refine the ON clause to ensure a target row matches at "
                    "most one source row, or use the GROUP BY clause to group the source rows.");
        }
        for (size_t k = 0; k < n.whens.size(); ++k) {
            const auto& w = n.whens[k];
            if (w.kind == 0) {
                exec("UPDATE " + target + " AS " + n.mergeTargetAlias + " SET " + w.set + " FROM " + copy + " AS " +
                     n.mergeSourceAlias + " WHERE " + n.mergeSourceAlias + ".tsql_rid = (SELECT srid FROM " +
                     d.tempTable(pick) + " WHERE rid = " + d.rowId(n.mergeTargetAlias) + ") AND " + rowsOf(k));
            } else if (w.kind == 1) {
                exec("DELETE FROM " + target + " AS " + n.mergeTargetAlias + " WHERE " + rowsOf(k));
            } else {
                exec("INSERT INTO " + target + " " + w.cols + " SELECT " + w.values + " FROM " + copy + " AS " +
                     n.mergeSourceAlias + " WHERE " + n.mergeSourceAlias + ".tsql_matched = 0" +
                     (w.cond.empty() ? "" : " AND (" + w.cond + ")"));
            }
            total += db_->changes();
        }
    } catch (...) {
        db_->exec(d.dropTempTable(src));
        db_->exec(d.dropTempTable(pick));
        throw;
    }
    exec(d.dropTempTable(src));
    exec(d.dropTempTable(pick));
    rowcount_ = total;
}

void Runner::execProc(const Node& n, ResultSet& out, ResultSet*) {
    std::vector<std::pair<std::string, Value>> named;
    std::vector<Value> positional;
    std::map<std::string, std::string> outMap;  // param -> caller variable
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
            outMap[a.param] = a.outVar;
        }
    }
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
Value Runner::getAppLock(const std::vector<std::pair<std::string, Value>>& named, const std::vector<Value>& positional) {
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
    // Outside a transaction each statement commits alone: there is nothing
    // to hold a claim for. The server answers -999 there; a body that runs
    // both ways (a procedure called with and without a transaction) goes on.
    if (!db_->inTransaction()) return Value::integer(-999);
    const std::string sql = db_->dialect().claimKey();
    if (sql.empty()) return Value::integer(0);
    const std::string resource = toText(given[0]);
    StmtHandle h;
    prepare(sql, h);
    h.get()->bindText(1, resource.data(), resource.size());
    int rc = stepFresh(*h.get());
    while (rc == code::kRow) rc = h.get()->step();
    if (rc != code::kDone) engineFailure(true);
    return Value::integer(0);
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
