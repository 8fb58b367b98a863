// dbo. calls worked out before their statement, for an engine that cannot
// call a function whose body is in the host (Dialect::callsHostFunctions).
// A call whose arguments hold no column (no name but a function's, a
// variable's or a word of the language) is taken out of the statement's
// text and replaced by a variable tsql_hoist_<n>, which the
// batch runner binds to the call's value, made on the runner's connection
// (so in the caller's transaction) just before the statement runs; its
// arguments are read by the value reader (ValueExpression) where it can,
// else by one SELECT of them on the engine. A call among the arguments of
// another is worked out first. Calls
// over columns stay in the text, for the function the database holds (its
// server text, registerScalarFunction).
// Every such call is made, even one in a CASE branch no row takes: only a
// call that fails shows it. Internal to the batch runner.
#pragma once
#include "db/tsql/dialect/Dialect.h"
#include "db/tsql/ValueExpression.h"

#include <memory>
#include <string>
#include <vector>

namespace tsql {
namespace batch {

struct HoistedCalls {
    std::string sql;  // the text with each hoisted call replaced by its variable
    // Call n (from 1) is bound as the variable tsql_hoist_<n>; a call among
    // another's arguments comes before it.
    struct Call {
        // The call as the value reader evaluates it, or null when its
        // arguments are worked out by the engine first:
        std::unique_ptr<const ValueExpression> call;
        std::string name;       // the function's name, as written
        std::string arguments;  // "SELECT <its arguments>", without a table
    };
    std::vector<Call> calls;
};

// The variable a hoisted call is bound as, by its key: "tsql_hoist_".
constexpr const char* kHoistPrefix = "tsql_hoist_";

// The statement as it runs on dialect's engine, kept by text: null when
// the engine calls host functions itself or the text has no call to hoist.
std::shared_ptr<const HoistedCalls> hoistCalls(const std::string& sql, const krdb::engine::Dialect& dialect);

}  // namespace batch
}  // namespace tsql
