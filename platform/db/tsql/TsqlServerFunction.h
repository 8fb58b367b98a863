// A scalar function of the catalogue made in the database itself, for an
// engine that cannot call the host to run its T-SQL body (so that a
// statement calls it over its columns). Internal: defineFunction uses it.
#pragma once
#include "db/tsql/dialect/Dialect.h"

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

}  // namespace detail
}  // namespace tsql
