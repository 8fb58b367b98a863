// A T-SQL scalar function's compiled body walked into the steps the
// dialect writes as a function of the engine (Dialect::RoutineStep).
#include "db/tsql/TsqlServerFunction.h"

#include "db/tsql/TsqlProgram.h"

#include <algorithm>
#include <cctype>

namespace tsql {
namespace detail {

namespace {

using Step = krdb::engine::Dialect::RoutineStep;

// The statement a node stands for, as a refusal names it.
std::string statementName(const batch::Node& n) {
    using N = batch::Node;
    switch (n.kind) {
        case N::Sql: {
            const std::string& sql = n.tr.sql;
            size_t e = 0;
            while (e < sql.size() && sql[e] != ' ' && sql[e] != '(') ++e;
            std::string w = sql.substr(0, e);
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

std::vector<std::string> serverFunction(const krdb::engine::Dialect& dialect, const std::string& name,
                                        const std::string& params,
                                        const std::vector<std::pair<std::string, std::string>>& paramTypes,
                                        const std::string& returns, const std::string& body) {
    if (dialect.callsHostFunctions()) return {};
    std::shared_ptr<const batch::Program> program;
    std::string err;
    if (batch::asResult([&] { program = batch::compile(body, params); }, err, nullptr) != 0) throw Error(err);
    std::vector<Step> steps;
    walk(*program->root, name, steps);
    std::vector<std::pair<std::string, krdb::engine::Dialect::Storage>> typed;
    for (const auto& p : paramTypes) typed.emplace_back(p.first, storageOf(p.second));
    return dialect.scalarFunction(batch::lowerAscii(name), typed, storageOf(returns), steps);
}

}  // namespace detail
}  // namespace tsql
