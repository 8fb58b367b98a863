// A T-SQL scalar function's compiled body walked into the steps the
// dialect writes as a function of the engine (Dialect::RoutineStep).
#include "db/tsql/TsqlServerFunction.h"

#include "db/tsql/TsqlProgram.h"

#include "db/tsql/HoistedCalls.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace tsql {
namespace detail {

namespace {

using Step = krdb::engine::Dialect::RoutineStep;

// The statement a node stands for, as a refusal names it.
std::string statementName(const batch::Node& n) {
    using N = batch::Node;
    switch (n.kind) {
        case N::Sql: {
            // The name is the translated text's first word, cut at a space or an opening
            // parenthesis and put in upper case: "insert into t" is named INSERT. An empty text
            // gives "a statement".
            const std::string& sql = n.tr.sql;
            size_t e = 0;
            while (e < sql.size() && sql[e] != ' ' && sql[e] != '(') ++e;
            std::string w = sql.substr(0, e);
            // toupper takes an int in the range of unsigned char (or EOF), so a byte from 0x80 up
            // must not reach it as a negative char.
            for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return w.empty() ? "a statement" : w;
        }
        case N::While: return "WHILE";
        case N::Declare: return "DECLARE of a table variable";
        case N::DeclareCursor: return "DECLARE CURSOR";
        case N::Exec: return "EXEC";
        case N::InsertExec: return "INSERT ... EXEC";
        case N::Open: return "OPEN";
        case N::Fetch: return "FETCH";
        case N::Close: return "CLOSE";
        case N::Deallocate: return "DEALLOCATE";
        case N::Break: return "BREAK";
        case N::Continue: return "CONTINUE";
        case N::Merge: return "MERGE";
        case N::BeginTran: return "BEGIN TRANSACTION";
        case N::CommitTran: return "COMMIT";
        case N::RollbackTran: return "ROLLBACK";
        case N::Throw: return "THROW";
        case N::CreateFunction: return "CREATE FUNCTION";
        case N::CreateProcedure: return "CREATE PROCEDURE";
        default: return "a statement";
    }
}

// Appends the steps of n to out and goes down into blocks and branches. A case that can be written
// returns; one that breaks out of the switch reaches the throw at the end, which names the
// statement. Steps already appended then don't matter, since the caller's list is lost with the
// exception.
void walk(const batch::Node& n, const std::string& name, std::vector<Step>& out) {
    using N = batch::Node;
    switch (n.kind) {
        case N::Block:
            for (const auto& k : n.kids) walk(*k, name, out);
            return;
        case N::Nop: return;  // SET NOCOUNT and the like
        case N::Sql: {
            // SELECT @v = ... [FROM ...]: a query whose rows set variables.
            const Translation& tr = n.tr;
            // The SELECT has to stand alone as one query: with statements to run before or after
            // it, or rows going into a table, it couldn't be given as a single AssignRows step.
            if (tr.assign.empty() || !tr.isQuery || !tr.before.empty() || !tr.after.empty() ||
                !tr.intoTable.empty())
                break;
            Step s;
            s.kind = Step::AssignRows;
            s.vars = tr.assign;
            s.sql = tr.sql;
            out.push_back(std::move(s));
            return;
        }
        case N::Declare:
            for (const batch::Decl& d : n.decls) {
                // This break leaves the for loop, not the switch. The all_of after the loop finds
                // the same table variable again and sends the node on to the refusal.
                if (d.table) break;
                Step s;
                s.kind = Step::Declare;
                s.var = d.key;
                s.type = storageOf(d.type);
                s.sql = d.init;
                out.push_back(std::move(s));
            }
            if (std::all_of(n.decls.begin(), n.decls.end(), [](const batch::Decl& d) { return !d.table; })) return;
            break;
        case N::SetVar:
        case N::If:
        case N::Return: {
            Step s;
            s.kind = n.kind == N::SetVar ? Step::Assign : n.kind == N::If ? Step::If : Step::Return;
            s.sql = n.sql;
            if (n.kind == N::SetVar) s.var = n.name;
            if (n.kind == N::If) {
                // Each branch is walked into a list of its own inside the step, so nested IFs
                // become nested steps. The ELSE branch is optional, hence the test of n.c, while
                // n.a has to be there.
                walk(*n.a, name, s.then);
                if (n.c) walk(*n.c, name, s.otherwise);
            }
            out.push_back(std::move(s));
            return;
        }
        default: break;
    }
    throw Error("The function dbo." + name + " cannot be made in this database: its body holds " + statementName(n) +
                ", and a function made there holds only DECLARE, SET, SELECT @variable = ..., IF and RETURN.");
}

}  // namespace

// Compiles the body, walks it into steps, maps the parameter and return types to storage and lets
// the dialect write the statements. An engine that can call back into the host gets an empty list
// and the body isn't even compiled. A body that doesn't compile, or that holds a statement walk()
// refuses, ends in an Error.
std::vector<std::string> serverFunction(const krdb::engine::Dialect& dialect, const std::string& name,
                                        const std::string& params,
                                        const std::vector<std::pair<std::string, std::string>>& paramTypes,
                                        const std::string& returns, const std::string& body) {
    if (dialect.callsHostFunctions()) return {};
    std::shared_ptr<const batch::Program> program;
    std::string err;
    // asResult turns a failed compile into a non-zero result with its text in err, which is thrown
    // on as the Error type that walk() uses too. Past this line program is set.
    if (batch::asResult([&] { program = batch::compile(body, params); }, err, nullptr) != 0) throw Error(err);
    std::vector<Step> steps;
    walk(*program->root, name, steps);
    std::vector<std::pair<std::string, krdb::engine::Dialect::Storage>> typed;
    for (const auto& p : paramTypes) typed.emplace_back(p.first, storageOf(p.second));
    return dialect.scalarFunction(batch::lowerAscii(name), typed, storageOf(returns), steps);
}

namespace {

// Bytes from 0x80 up count as word characters, so a name with UTF-8 letters stays in one piece.
bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }

// The variables a translated statement reads (":key", outside literals and
// quoted names; not the second ':' of a cast), in order.
std::vector<std::string> variablesOf(const std::string& sql) {
    // A variable read twice is listed twice; the callers check each entry and need no unique list.
    std::vector<std::string> keys;
    const size_t n = sql.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = sql[i];
        // Skips to the closing quote. A doubled quote closes the literal and opens the next at
        // once, so 'it''s :x' yields no key.
        if (c == '\'' || c == '"') {
            for (++i; i < n && sql[i] != c; ++i)
                if (c == '\'' && sql[i] == '\\' && i > 1 && (sql[i - 1] == 'E' || sql[i - 1] == 'e')) ++i;
            continue;
        }
        // In ":id + x::int" this finds id alone: the first colon of the cast is followed by a
        // colon, the second is preceded by one. The digit test keeps out something like [1:2], and
        // the test of the character before keeps out a colon inside a word.
        if (c == ':' && i + 1 < n && wordChar(sql[i + 1]) && !std::isdigit(static_cast<unsigned char>(sql[i + 1])) &&
            (i == 0 || (!wordChar(sql[i - 1]) && sql[i - 1] != ':'))) {
            size_t j = i + 1;
            while (j < n && wordChar(sql[j])) ++j;
            keys.push_back(batch::lowerAscii(sql.substr(i + 1, j - i - 1)));
            // Back by one, because the loop's own ++i then lands on the first character after the
            // name.
            i = j - 1;
        }
    }
    return keys;
}

// Looks for the type words as whole words in any case, and also with "var" before them:
// "varbinary(16)" counts, "binary_id" doesn't, since the underscore continues the word. Quotes
// aren't considered, so a column or a literal holding the word image counts as well, and the body
// is then refused as a routine.
bool mentionsBinary(const std::string& sql) {
    std::string low = batch::lowerAscii(sql);
    for (const char* w : {"bytea", "binary", "image"}) {
        for (size_t at = low.find(w); at != std::string::npos; at = low.find(w, at + 1)) {
            const size_t e = at + std::strlen(w);
            if ((at == 0 || !wordChar(low[at - 1]) || low.compare(at >= 3 ? at - 3 : 0, 3, "var") == 0) &&
                (e >= low.size() || !wordChar(low[e])))
                return true;
        }
    }
    return false;
}

// Walks a procedure's body into routine steps; a construct the routine
// cannot hold ends the walk with its reason (Refused).
struct Refused {
    // Completes a sentence about the procedure ("it declares a table variable");
    // procedureRoutinePlan copies it into the plan.
    std::string why;
};

// Serves one walk of one body: the sets and maps below fill up as statements are met in source
// order, which is how a read before its DECLARE is noticed. It writes straight into the caller's
// plan, so after a Refused the plan is half filled and has to be reset.
class ProcedureWalk {
public:
    ProcedureWalk(const std::vector<std::pair<std::string, std::string>>& params, ProcedureRoutinePlan& plan)
        : plan_(plan) {
        for (const auto& p : params) {
            known_.insert(p.first);
            storage_[p.first] = variableStorage(p.second);
            type_[p.first] = p.second;
        }
        // Copied before the walk adds the body's own variables to known_, so params_ stays the
        // list of parameters that claim() tests against.
        params_ = known_;
    }

    void top(const batch::Node& root) {
        // Has to run before the first claim() call: a parameter set anywhere in the body, even
        // after the claim, rules that claim out.
        collectAssigned(root);
        if (root.kind == batch::Node::Block) {
            for (const auto& k : root.kids) {
                // A claim leaves no step behind; it goes to the plan's list of claims. Just the
                // root block's direct children are tried here, so one nested deeper reaches
                // walk(), which refuses it.
                if (claim(*k)) continue;
                walk(*k, plan_.steps);
            }
        } else if (!claim(root)) {
            walk(root, plan_.steps);
        }
        // An insert's identity is asked for only where the body reads it.
        if (!readsIdentity_) forgetIdentity(plan_.steps);
    }

private:
    using N = batch::Node;

    [[noreturn]] static void refuse(const std::string& why) { throw Refused{why}; }

    // Every variable a SET or a SELECT @v = ... of the body assigns.
    void collectAssigned(const N& n) {
        // A SET and a SELECT that assigns are recorded alike, and the recursion below covers
        // nested statements and both branches of an IF, whether or not they would run.
        if (n.kind == N::SetVar) assigned_.insert(n.name);
        if (n.kind == N::Sql)
            for (const std::string& v : n.tr.assign) assigned_.insert(v);
        for (const auto& k : n.kids) collectAssigned(*k);
        if (n.a) collectAssigned(*n.a);
        if (n.c) collectAssigned(*n.c);
    }

    // sp_getapplock at the body's top, on parameters the body never sets:
    // the host works its resource out from the call's arguments.
    bool claim(const N& n) {
        // False means "not a claim", and the caller walks the node as an ordinary statement. A
        // procedure named through a variable is never taken for a claim, as its name isn't known
        // here.
        if (n.kind != N::Exec || !n.nameVarSql.empty() || procedureName(n.name).key != "sp_getapplock") return false;
        if (!n.returnVar.empty()) refuse("its sp_getapplock's answer is read");
        for (const batch::ExecArg& a : n.args) {
            if (!a.outVar.empty()) refuse("its sp_getapplock has an OUTPUT argument");
            // With @name a parameter, a resource of @name is accepted; if the body also has SET
            // @name = ..., or the resource comes from a declared variable, the procedure is
            // refused, since the call's arguments alone no longer give the value.
            for (const std::string& v : variablesOf(a.sql))
                if (!params_.count(v) || assigned_.count(v))
                    refuse("it claims a resource named by a value the body works out");
        }
        // Keeps a pointer into the compiled program, not a copy, so the Program has to outlive the
        // use of the plan's claims.
        plan_.claims.push_back(&n);
        return true;
    }

    // Checks the variables a statement reads: each declared (or a
    // parameter) before it, of the layer's only @@ROWCOUNT right after a
    // statement that counts rows, and SCOPE_IDENTITY().
    void reads(const std::string& sql, const std::vector<Step>& before) {
        // The list in before holds the steps of the same block or branch so far. Besides checking,
        // this sets readsIdentity_ and collects names in untrim_, so it has to be called on a
        // statement before untrimmed() is.
        for (const std::string& v : variablesOf(sql)) {
            if (v.compare(0, 5, "tsql_") == 0) {
                if (v == "tsql_rowcount") {
                    // Steps back over the casts that castAssigned adds. After SELECT @p = ... the
                    // list ends in AssignRows and a cast of @p; last passes the cast and stops at
                    // AssignRows, so @@ROWCOUNT may be read. At the start of an IF branch the list
                    // is empty and the read is refused.
                    size_t last = before.size();
                    while (last > 0 && before[last - 1].keepsRowcount) --last;
                    const bool afterCount = last > 0 && (before[last - 1].kind == Step::Change ||
                                                         before[last - 1].kind == Step::Rows ||
                                                         before[last - 1].kind == Step::AssignRows);
                    if (!afterCount) refuse("it reads @@ROWCOUNT other than right after a statement");
                    continue;
                }
                if (v == "tsql_scope_identity") {
                    readsIdentity_ = true;
                    continue;
                }
                // A text variable compared with a column, without its
                // trailing blanks (the routine trims it; another keeps it).
                const size_t trimmed = std::strlen(kTrimmedVarPrefix);
                if (v.compare(0, trimmed, kTrimmedVarPrefix) == 0) {
                    const std::string name = v.substr(trimmed);
                    if (!known_.count(name)) refuse("it reads @" + name + " before its DECLARE");
                    // Trimming makes sense for text alone. For other storage the name is noted,
                    // and untrimmed() puts the plain variable back into the statement.
                    if (storage_[name] != krdb::engine::Dialect::Storage::Text) untrim_.push_back(name);
                    continue;
                }
                refuse("it reads a value the layer keeps (" + v.substr(5) + ")");
            }
            if (!known_.count(v)) refuse("it reads @" + v + " before its DECLARE");
        }
    }

    // sql with each trimmed read of a variable that holds no text read as
    // the variable itself (as the layer binds it).
    std::string untrimmed(std::string sql) {
        // Works on the names the last reads() call left in untrim_, so the two have to be given
        // the same statement, one right after the other.
        for (const std::string& name : untrim_) {
            const std::string from = std::string(":") + kTrimmedVarPrefix + name, to = ":" + name;
            for (size_t at = sql.find(from); at != std::string::npos; at = sql.find(from, at + to.size())) {
                const size_t e = at + from.size();
                // The match has to end where the name ends: a trimmed read of @code2 must not be
                // rewritten as one of @code.
                if (e < sql.size() && wordChar(sql[e])) continue;
                sql.replace(at, from.size(), to);
            }
        }
        // Emptied so that these names don't carry over to the next statement.
        untrim_.clear();
        return sql;
    }

    // Goes into the branches too, since an INSERT inside an IF carries its table name in a nested
    // step.
    static void forgetIdentity(std::vector<Step>& steps) {
        for (Step& s : steps) {
            s.identityTable.clear();
            forgetIdentity(s.then);
            forgetIdentity(s.otherwise);
        }
    }

    void walk(const N& n, std::vector<Step>& out) {
        switch (n.kind) {
            case N::Block:
                for (const auto& k : n.kids) walk(*k, out);
                return;
            case N::Nop: return;
            case N::Declare:
                for (const batch::Decl& d : n.decls) {
                    if (d.table) refuse("it declares a table variable");
                    // insert() reports a name already there. As known_ starts out with the
                    // parameters, a DECLARE that repeats a parameter's name is refused too.
                    if (!known_.insert(d.key).second) refuse("it declares @" + d.key + " twice");
                    Step s;
                    s.kind = Step::Declare;
                    s.var = d.key;
                    s.type = variableStorage(d.type);
                    // Has to be set before cutsToWhole() below, which looks the storage up by
                    // name, and before any later read that asks whether the variable holds text.
                    storage_[d.key] = s.type;
                    type_[d.key] = d.type;
                    if (!d.init.empty()) reads(d.init, out);
                    s.sql = untrimmed(d.init);
                    s.whole = cutsToWhole(d.key, s.sql);
                    // Taken before the step is moved away. A variable declared without a value has
                    // nothing to convert, so no cast follows it.
                    const bool init = !s.sql.empty();
                    out.push_back(std::move(s));
                    if (init) castAssigned(d.key, out);
                }
                return;
            case N::SetVar: {
                // A compound assignment such as SET @v += 1 is refused; a plain "=" or an empty
                // operator passes.
                if (!n.op.empty() && n.op != "=") refuse("it assigns with SET @v " + n.op);
                if (!known_.count(n.name)) refuse("it sets @" + n.name + " before its DECLARE");
                reads(n.sql, out);
                Step s;
                s.kind = Step::Assign;
                s.var = n.name;
                s.sql = untrimmed(n.sql);
                s.whole = cutsToWhole(n.name, s.sql);
                out.push_back(std::move(s));
                castAssigned(n.name, out);
                return;
            }
            case N::If: {
                // The condition is checked against the steps before the IF, so IF @@ROWCOUNT = 0
                // right after an UPDATE passes. Names declared in a branch stay in known_
                // afterwards, as a T-SQL variable's scope is the whole body and not the block.
                reads(n.sql, out);
                Step s;
                s.kind = Step::If;
                s.sql = untrimmed(n.sql);
                walk(*n.a, s.then);
                if (n.c) walk(*n.c, s.otherwise);
                out.push_back(std::move(s));
                return;
            }
            case N::Return: {
                // A bare RETURN has no expression; its step is kept with empty sql.
                if (!n.sql.empty()) reads(n.sql, out);
                Step s;
                s.kind = Step::Return;
                s.sql = untrimmed(n.sql);
                out.push_back(std::move(s));
                return;
            }
            case N::Sql: sql(n, out); return;
            case N::Throw: {
                // The call ends there with what it did undone; the layer's
                // run of the body gives the error its number, text and state.
                Step s;
                s.kind = Step::Fail;
                out.push_back(std::move(s));
                return;
            }
            case N::Exec:
                // top() has already taken the claims it accepts, so a sp_getapplock that gets here
                // is nested in a block or a branch. It gets a reason of its own instead of the
                // general one for EXEC.
                if (n.nameVarSql.empty() && procedureName(n.name).key == "sp_getapplock")
                    refuse("it claims a resource inside a condition or after its start");
                refuse("it calls another procedure (" + n.name + ")");
            default: refuse("it holds " + statementName(n));
        }
    }

    void sql(const N& n, std::vector<Step>& out) {
        const Translation& tr = n.tr;
        // The refusals come first, before any step is made: a statement passes only if the routine
        // can run it whole, with no work by the layer before, after or around it.
        if (!n.createsTemp.empty() || !tr.intoTable.empty() || !tr.createdTable.empty() || !tr.droppedTable.empty() ||
            !tr.truncatedTable.empty())
            refuse("it makes, fills or drops a table (" + statementName(n) + ")");
        if (!tr.before.empty() || !tr.after.empty() || !tr.outputInto.empty() || tr.hiddenColumns > 0 ||
            tr.insertColsAt != std::string::npos)
            refuse("the layer completes one of its statements (" + statementName(n) + ")");
        // Translated names of temp tables and table variables are quoted with their # or @ inside,
        // so the opening quote plus that sign finds them.
        if (tr.sql.find("\"#") != std::string::npos || tr.sql.find("\"@") != std::string::npos)
            refuse("it uses a #temp table or a table variable");
        if (tr.assignsBinary || mentionsBinary(tr.sql)) refuse("it handles binary values");
        // A call the layer would work out before sending the statement has no host to do it inside
        // the routine.
        if (batch::hoistCalls(tr.sql, processDialect())) refuse("it calls a dbo. function the layer works out first");
        reads(tr.sql, out);
        Step s;
        s.sql = untrimmed(tr.sql);
        // Three shapes pass: a query that sets variables, a query that returns rows, and a write
        // to a known table that returns none. A write that also returns rows falls through to the
        // refusal.
        if (tr.isQuery && !tr.assign.empty()) {
            s.kind = Step::AssignRows;
            s.vars = tr.assign;
            for (const std::string& v : tr.assign)
                if (!known_.count(v)) refuse("it sets @" + v + " before its DECLARE");
        } else if (tr.isQuery && tr.returnsRows) {
            s.kind = Step::Rows;
        } else if (!tr.isQuery && !tr.writtenTable.empty() && !tr.returnsRows) {
            s.kind = Step::Change;
            // Noted for each INSERT for now, because a later statement may read SCOPE_IDENTITY();
            // top() clears it again when none did.
            if (!tr.insertTable.empty()) s.identityTable = tr.insertTable;
            plan_.writes = true;
        } else {
            refuse("it holds " + statementName(n));
        }
        // The names are copied out because s is moved into the list on the next line, and the
        // casts have to come after it.
        const std::vector<std::string> assigned = s.kind == Step::AssignRows ? s.vars : std::vector<std::string>();
        out.push_back(std::move(s));
        for (const std::string& v : assigned) castAssigned(v, out);
    }

    // A value assigned to a variable takes the variable's type as the
    // layer's run gives it (a text cut to its length, a decimal rounded to
    // its scale, a truth made 0 or 1): an assignment of CAST(@v AS its
    // type) after it, as the layer translates that CAST. A text of no
    // length limit takes any value as it is.
    void castAssigned(const std::string& key, std::vector<Step>& out) {
        auto it = type_.find(key);
        if (it == type_.end()) return;
        const std::string& type = it->second;
        // VARCHAR(MAX) matches through "(MAX)", so no cast is added for it; VARCHAR(50) goes on to
        // get one.
        const bool unlimitedText = type.find("(MAX)") != std::string::npos || type == "TEXT" || type == "NTEXT" ||
                                   type == "SQL_VARIANT";
        if (unlimitedText) return;
        // A whole-number variable is cut to a whole number as it is
        // assigned (Step::whole); its range is not checked again here: the
        // bodies' whole numbers are ids and counts of columns of their types.
        if (type == "INT" || type == "INTEGER" || type == "BIGINT" || type == "SMALLINT" || type == "TINYINT") return;
        std::shared_ptr<const batch::Program> cast;
        try {
            // The layer's own translator writes the cast, from a one-line batch whose only
            // parameter is the variable. For a DECIMAL(10,2) @price it compiles SET @price =
            // CAST(@price AS DECIMAL(10,2)), so an assigned 3.14159 becomes 3.14 in a second
            // Assign step.
            cast = batch::compile("SET @" + key + " = CAST(@" + key + " AS " + type + ")", "@" + key + " " + type);
        } catch (const batch::Failure& f) {
            refuse("its variable @" + key + " is of a type the routine cannot keep (" + f.msg + ")");
        }
        const batch::Node* set = cast->root.get();
        // The compiled root may be a block around the single SET; it is unwrapped before the kind
        // is checked.
        if (set->kind == N::Block && set->kids.size() == 1) set = set->kids[0].get();
        if (set->kind != N::SetVar) refuse("its variable @" + key + " is of a type the routine cannot keep");
        Step s;
        s.kind = Step::Assign;
        s.var = key;
        s.sql = set->sql;
        // Lets reads() look past this step, so @@ROWCOUNT still belongs to the statement whose
        // value is being cast.
        s.keepsRowcount = true;
        out.push_back(std::move(s));
    }

    // A value assigned to a whole-number variable is cut to a whole number
    // first (a routine's variable of that storage would round it).
    bool cutsToWhole(const std::string& key, const std::string& value) {
        // An assigned 2.7 has to become 2, where rounding would give 3. No value at all, or a
        // plain literal such as "SELECT 12", needs no cut. The storage has to be recorded for key
        // by now.
        return !value.empty() && storage_[key] == krdb::engine::Dialect::Storage::Integer &&
               !wholeNumberLiteral(value);
    }

    // "SELECT 12" (or -12): a whole number as the layer writes one.
    static bool wholeNumberLiteral(const std::string& sql) {
        static const std::string select = "SELECT ";
        if (sql.compare(0, select.size(), select) != 0) return false;
        size_t i = select.size();
        if (i < sql.size() && sql[i] == '-') ++i;
        // The digits are counted without the sign. Nine at most keeps the number within 32 bits
        // (999999999 is below 2147483647); a longer literal just goes through the cut like any
        // other expression. A lone "-" is no number.
        if (i == sql.size() || sql.size() - i > 9) return false;
        for (; i < sql.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(sql[i]))) return false;
        return true;
    }

    ProcedureRoutinePlan& plan_;
    // known_ grows with each DECLARE, params_ is fixed at construction, and assigned_ is complete
    // before the first statement is walked.
    std::set<std::string> known_, params_, assigned_;
    std::map<std::string, krdb::engine::Dialect::Storage> storage_;
    std::map<std::string, std::string> type_;  // each variable's declared type, upper case
    // Filled by reads() and emptied by untrimmed(), statement by statement.
    std::vector<std::string> untrim_;  // trimmed reads of variables that hold no text
    bool readsIdentity_ = false;
};

}  // namespace

// Drops a precision or length before the storage is looked up, so DECIMAL(10,2) is looked up as
// DECIMAL. Character and binary types are passed whole, with their length. The type has to be in
// upper case, or the tests for CHAR and BINARY miss it.
krdb::engine::Dialect::Storage variableStorage(const std::string& upperType) {
    const size_t open = upperType.find('(');
    if (open == std::string::npos || upperType.find("CHAR") != std::string::npos ||
        upperType.find("BINARY") != std::string::npos)
        return storageOf(upperType);
    return storageOf(upperType.substr(0, open));
}

// A body that can't become a routine is no error for the caller: Refused and Error both come back
// as a plan that holds nothing but its reason in why. The plan's claims point into program, which
// the caller has to keep alive.
ProcedureRoutinePlan procedureRoutinePlan(const batch::Program& program,
                                          const std::vector<std::pair<std::string, std::string>>& params) {
    ProcedureRoutinePlan plan;
    try {
        ProcedureWalk(params, plan).top(*program.root);
    } catch (const Refused& r) {
        // Starts over from an empty plan, so that steps, claims and the writes flag gathered
        // before the refusal aren't taken for a usable routine.
        plan = ProcedureRoutinePlan();
        plan.why = r.why;
    } catch (const Error& e) {
        plan = ProcedureRoutinePlan();
        plan.why = e.what();
    }
    return plan;
}

// Hashes both texts byte by byte into 64 bits, by xor and multiplication; the unsigned overflow
// wraps by definition. The result depends on every byte, case and blanks included, and on both
// constants: with either changed, digests computed earlier no longer match.
std::string definitionDigest(const std::string& params, const std::string& body) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const std::string& t) {
        for (unsigned char c : t) {
            h ^= c;
            h *= 1099511628211ull;
        }
    };
    mix(params);
    // The zero byte marks where the parameters end: without it "ab" with "c" and "a" with "bc"
    // would feed the same bytes. The count of 1 is spelled out because a string built from the
    // literal "\0" would be empty.
    mix(std::string(1, '\0'));
    mix(body);
    // Sixteen hex digits and the closing zero. The format pads with zeros, so the digest has the
    // same length for every value.
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

}  // namespace detail
}  // namespace tsql
