// A scalar function of the catalogue made in the database itself, for an
// engine that cannot call the host to run its T-SQL body (so that a
// statement calls it over its columns). Internal: defineFunction uses it.
#pragma once
#include "db/tsql/dialect/Dialect.h"
#include "db/tsql/TsqlProgram.h"

#include <string>
#include <utility>
#include <vector>

namespace tsql {
namespace detail {

// The statements that make dbo.<name> on the dialect's engine from the
// body ("BEGIN ... END") and its parameters (key, upper-case type): empty
// where the engine calls the host. The body may hold DECLARE (no table),
// SET, SELECT @v = ..., IF ... ELSE, RETURN and BEGIN ... END; another statement is refused
// with a tsql::Error naming it. Compiled with the process's dialect, which
// must be the one given.
std::vector<std::string> serverFunction(const krdb::engine::Dialect& dialect, const std::string& name,
                                        const std::string& params,
                                        const std::vector<std::pair<std::string, std::string>>& paramTypes,
                                        const std::string& returns, const std::string& body);

// What a procedure's body becomes where the engine runs procedure bodies
// itself (Dialect::runsProcedureRoutines): worked out from the compiled
// body alone, the same wherever it is worked out (where the routine is
// made, and by every host that calls it). why is empty where the body is
// taken: its steps then make the routine, and the host takes its claims
// (sp_getapplock at the body's top, on parameters the body never sets)
// ahead of the call, as it would at the body's start. Otherwise why says
// what keeps the body with the layer. params: each parameter's key and
// upper-case type, in order.
struct ProcedureRoutinePlan {
    std::string why;
    bool writes = false;
    std::vector<krdb::engine::Dialect::RoutineStep> steps;
    std::vector<const batch::Node*> claims;  // nodes of the program walked
};
ProcedureRoutinePlan procedureRoutinePlan(const batch::Program& program,
                                          const std::vector<std::pair<std::string, std::string>>& params);
// How a variable's value of the server's type (upper case, with its length
// or precision: "DECIMAL(9,2)") is stored. Throws Error for a type the
// layer does not know.
krdb::engine::Dialect::Storage variableStorage(const std::string& upperType);
// The digest of a definition a routine is made from, as a call names it.
std::string definitionDigest(const std::string& params, const std::string& body);

}  // namespace detail
}  // namespace tsql
