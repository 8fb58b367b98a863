// The batch runner's errors: the server's number and message of a failure,
// what an error ends (the statement or the batch), TRY...CATCH, RAISERROR
// and the errors a batch reports at its end.
#include "db/tsql/TsqlRunnerInternal.h"

#include <cctype>
#include <cstring>

namespace tsql {
namespace batch {

namespace {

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

}  // namespace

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
    // A CHECK constraint a batch made: its engine name holds the server's
    // name, the table and a column constraint's column (checkConstraint).
    // The statement is an INSERT unless the runner knows better
    // (Runner::failed).
    std::string check;
    if (after("CHECK constraint failed: ", rest)) check = rest;
    else if (msg.rfind("new row for relation ", 0) == 0) check = quotedAfter("violates check constraint \"");
    const size_t bar = check.find('|'), bar2 = bar == std::string::npos ? bar : check.find('|', bar + 1);
    if (bar2 != std::string::npos) {
        const std::string table = writtenName(check.substr(bar + 1, bar2 - bar - 1)), column = check.substr(bar2 + 1);
        return "The INSERT statement conflicted with the CHECK constraint \"" + check.substr(0, bar) +
               "\". The conflict occurred in database \"" + (!table.empty() && (table[0] == '#' || table[0] == '@') ? "tempdb" : "main") +
               "\", table \"dbo." + table + "\"" + (column.empty() ? "" : ", column '" + column + "'") + ".";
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

// The number of an error the layer met itself, and the server's severity of it.
void numbered(Failure& x) {
    if (x.number != 0) return;
    x.number = errorNumber(x);
    x.severity = x.number == 2627 || x.number == 2601 ? 14 : x.number == 137 ? 15 : 16;
}

bool endsStatementOnly(const Failure& f) {
    if (f.code == 1) return false;
    if (f.raised) return f.goesOn;  // THROW ends the batch, whatever error it raises again
    switch (errorNumber(f)) {
    case 2627: case 2601: case 515: case 547: case 512: case 8152:  // the statement's data
    case 3902: case 3903: case 628: case 6401: case 3930: case 3931: case 266:  // transaction statements
    // A division by zero and an overflow, with the server's default
    // ANSI_WARNINGS ON (with it OFF they would end the batch).
    case 8134: case 8115:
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

int endBatch(DbConnection* db, const Failure* escaped, const BatchErrors& errors, std::string& err, int* engineCode) {
    Session* s = errors.outermost() ? sessionIfAny(db) : nullptr;
    const Failure* result = escaped ? escaped : errors.reported ? &errors.first : nullptr;
    // Made once: every batch and procedure call ends here, almost none doomed.
    static const Failure uncommittable = [] {
        Failure f{3, "Uncommittable transaction is detected at the end of the batch. The transaction is rolled back.", 0};
        f.number = 3998;
        return f;
    }();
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

[[noreturn]] void raiseNumbered(int number, const std::string& msg) {
    Failure f{3, msg, 0};
    f.number = number;
    throw f;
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
        // A CHECK constraint's violation names the statement (serverMessage
        // says INSERT).
        static const std::string kCheck = "The INSERT statement conflicted with the CHECK constraint";
        if (x.msg.compare(0, kCheck.size(), kCheck) == 0) {
            if (n.kind == Node::Merge) x.msg.replace(4, 6, "MERGE");
            else if (n.kind == Node::Sql && n.tr.insertTable.empty() && !n.tr.writtenTable.empty())
                x.msg.replace(4, 6, "UPDATE");
        }
    }
    numbered(x);
    error_ = x.number;
    // A key another writer added since this unit's snapshot was taken
    // looks like any key violation here: the unit counts them (Unit).
    if (sess().unit && (x.engineCode == code::kConstraintPrimaryKey || x.engineCode == code::kConstraintUnique))
        ++sess().unitKeyViolations;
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

}  // namespace batch
}  // namespace tsql
