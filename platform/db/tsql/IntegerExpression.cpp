// Whole-number arithmetic of a batch's scalar SELECTs; see IntegerExpression.h.
#include "db/tsql/IntegerExpression.h"

#include "db/tsql/ExpressionScanner.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace tsql {
namespace batch {

namespace {
// Deep expressions are left to SQLite: evaluate keeps its stack on the stack.
constexpr size_t kMaxDepth = 16;
}  // namespace

// Recursive descent over the translated text. Precedence as SQLite reads
// it: unary minus, then *, then + and -, then one comparison (a chain of
// comparisons is refused rather than given SQLite's reading).
class IntegerExpressionParser : ExpressionScanner {
public:
    IntegerExpressionParser(const std::string& sql, const Spelling& sp, IntegerExpression& out)
        : ExpressionScanner(sql, sp), out_(out) {}

    bool parse() {
        if (!word("SELECT")) return false;
        if (word("CASE")) {
            // CASE WHEN <comparison> THEN <number> ELSE <number> END.
            int64_t yes = 0, no = 0;
            if (!word("WHEN") || !compared() || !endsInComparison() || !word("THEN") || !wholeNumber(yes) ||
                !word("ELSE") || !wholeNumber(no) || !word("END"))
                return false;
            emit(IntegerExpression::Op::Literal, yes);
            emit(IntegerExpression::Op::Literal, no);
            // cond ? yes : no == no + cond * (yes - no), all exact for 0/1 and small numbers;
            // written out as ops so that the evaluation stays one loop.
            if (!chooseOps()) return false;
        } else if (!compared()) {
            return false;
        }
        skipBlanks();
        return p_ == s_.size() && depth_ <= kMaxDepth;
    }

private:
    using Op = IntegerExpression::Op;

    void emit(Op::Kind k, int64_t v = 0) {
        out_.m_code.push_back(Op{k, v});
        // Depth of the evaluation stack after this op.
        if (k == Op::Literal || k == Op::Variable) ++stack_;
        else if (k != Op::Negate) --stack_;
        if (stack_ > depth_) depth_ = stack_;
    }

    // The stack holds cond, yes, no: rewrites it to the chosen one.
    bool chooseOps() {
        // no + cond * (yes - no): keeps to the ops evaluate knows; an
        // overflow of yes - no or the product makes evaluate give up.
        std::vector<Op>& c = out_.m_code;
        Op no = c.back();
        c.pop_back();
        Op yes = c.back();
        c.pop_back();
        stack_ -= 2;
        emit(Op::Literal, yes.value);
        emit(Op::Literal, no.value);
        emit(Op::Subtract);
        emit(Op::Multiply);
        emit(Op::Literal, no.value);
        emit(Op::Add);
        return true;
    }

    // WHEN takes any non-zero number for true: only a comparison's 0 or 1 is chosen on here.
    bool endsInComparison() const {
        Op::Kind k = out_.m_code.back().kind;
        return k >= Op::Eq && k <= Op::Ge;
    }

    bool compared() {
        if (!sum()) return false;
        Op::Kind kind;
        switch (comparison()) {
        case 0: return true;
        case '=': kind = Op::Eq; break;
        case '!': kind = Op::Ne; break;
        case '<': kind = Op::Lt; break;
        case 'l': kind = Op::Le; break;
        case '>': kind = Op::Gt; break;
        default: kind = Op::Ge; break;
        }
        if (!sum()) return false;
        emit(kind);
        return !comparisonFollows();
    }

    bool sum() {
        if (!product()) return false;
        for (;;) {
            skipBlanks();
            if (op("+")) {
                if (!product()) return false;
                emit(Op::Add);
            } else if (s_.compare(p_, 2, "--") != 0 && op("-")) {
                if (!product()) return false;
                emit(Op::Subtract);
            } else {
                return true;
            }
        }
    }

    bool product() {
        if (!unary()) return false;
        while (op("*")) {
            if (!unary()) return false;
            emit(Op::Multiply);
        }
        return true;
    }

    bool unary() {
        skipBlanks();
        if (s_.compare(p_, 2, "--") == 0) return false;  // a comment
        if (op("-")) {
            if (!unary()) return false;
            emit(Op::Negate);
            return true;
        }
        return atom();
    }

    bool atom() {
        skipBlanks();
        if (p_ >= s_.size()) return false;
        char c = s_[p_];
        if (c == '(') {
            ++p_;
            if (!compared() || !op(")")) return false;
            return true;
        }
        if (atVariable()) {
            size_t index = 0;
            if (!variable(out_.m_vars, index)) return false;
            emit(Op::Variable, static_cast<int64_t>(index));
            return true;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            int64_t v = 0;
            if (!wholeNumber(v)) return false;
            emit(Op::Literal, v);
            return true;
        }
        return false;
    }

    IntegerExpression& out_;
    size_t stack_ = 0;
    size_t depth_ = 0;
};

std::unique_ptr<IntegerExpression> IntegerExpression::compile(const std::string& sql,
                                                              const krdb::engine::Dialect& dialect) {
    std::unique_ptr<IntegerExpression> e(new IntegerExpression);
    const Spelling spelling(dialect);
    IntegerExpressionParser p(sql, spelling, *e);
    if (!p.parse() || e->m_code.empty()) return nullptr;
    return e;
}

bool IntegerExpression::evaluate(Reader read, void* ctx, int64_t& result) const {
    int64_t stack[kMaxDepth];
    size_t n = 0;
    for (const Op& op : m_code) {
        switch (op.kind) {
        case Op::Literal: stack[n++] = op.value; continue;
        case Op::Variable:
            if (!read(ctx, static_cast<size_t>(op.value), stack[n])) return false;
            ++n;
            continue;
        case Op::Negate:
            if (stack[n - 1] == INT64_MIN) return false;
            stack[n - 1] = -stack[n - 1];
            continue;
        default: break;
        }
        int64_t b = stack[--n];
        int64_t& a = stack[n - 1];
        switch (op.kind) {
        case Op::Add:
            if (__builtin_add_overflow(a, b, &a)) return false;  // SQLite goes on in floating point
            break;
        case Op::Subtract:
            if (__builtin_sub_overflow(a, b, &a)) return false;
            break;
        case Op::Multiply:
            if (__builtin_mul_overflow(a, b, &a)) return false;
            break;
        case Op::Eq: a = a == b; break;
        case Op::Ne: a = a != b; break;
        case Op::Lt: a = a < b; break;
        case Op::Le: a = a <= b; break;
        case Op::Gt: a = a > b; break;
        case Op::Ge: a = a >= b; break;
        default: return false;
        }
    }
    if (n != 1) return false;
    result = stack[0];
    return true;
}

}  // namespace batch
}  // namespace tsql
