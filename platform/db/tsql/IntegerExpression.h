// A batch's scalar SELECT that is whole-number arithmetic on variables and
// literals ("SELECT (@n + 1)", "SELECT CASE WHEN @tsql_fetch_status = 0 THEN 1
// ELSE 0 END"), compiled once and evaluated without a statement. A loop's
// counters and its condition would otherwise each be a statement stepped
// through SQLite on every turn. Only integers that SQLite itself would add,
// subtract, multiply and compare exactly are evaluated here: a NULL, a value
// of another type, an unknown variable or an overflow makes evaluate answer
// false, and the runner then runs the statement as before, so the result is
// SQLite's in every case. Internal to the batch runner; immutable once
// compiled, so programs shared between threads may hold one.
#pragma once
#include "db/tsql/ExpressionVariables.h"

#include "db/tsql/dialect/Dialect.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tsql {
namespace batch {

class IntegerExpression : public ExpressionVariables {
public:
    // The compiled form of sql (translated, "SELECT <expression>"), or null
    // when sql is anything but such arithmetic.
    // Read as dialect writes it (by default the embedded engine's).
    static std::unique_ptr<IntegerExpression> compile(
        const std::string& sql, const krdb::engine::Dialect& dialect = krdb::engine::sqliteDialect());

    // Evaluates with the variables' values from read(ctx, index, value),
    // which answers false when the variable has no integer value. False when
    // the expression cannot be evaluated here (see above).
    using Reader = bool (*)(void* ctx, size_t index, int64_t& value);
    bool evaluate(Reader read, void* ctx, int64_t& result) const;

private:
    struct Op {
        enum Kind : uint8_t { Literal, Variable, Negate, Add, Subtract, Multiply, Eq, Ne, Lt, Le, Gt, Ge } kind;
        int64_t value;  // Literal: the number; Variable: its index
    };
    std::vector<Op> m_code;  // postfix
    friend class IntegerExpressionParser;
};

}  // namespace batch
}  // namespace tsql
