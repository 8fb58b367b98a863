// Whole-number arithmetic of a batch's scalar SELECTs; see IntegerExpression.h.
#include "db/tsql/IntegerExpression.h"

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
class IntegerExpressionParser {
public:
    IntegerExpressionParser(const std::string& sql, IntegerExpression& out) : s_(sql), out_(out) {}

    bool parse() {
        if (!word("SELECT")) return false;
        if (word("CASE")) {
            // CASE WHEN <comparison> THEN <number> ELSE <number> END.
            int64_t yes = 0, no = 0;
            if (!word("WHEN") || !comparison() || !endsInComparison() || !word("THEN") || !literal(yes) ||
                !word("ELSE") || !literal(no) || !word("END"))
                return false;
            emit(IntegerExpression::Op::Literal, yes);
            emit(IntegerExpression::Op::Literal, no);
            // cond ? yes : no == no + cond * (yes - no), all exact for 0/1 and small numbers;
            // written out as ops so that the evaluation stays one loop.
            if (!chooseOps()) return false;
        } else if (!comparison()) {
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

    void skipBlanks() {
        while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) ++p_;
    }

    static bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

    bool word(const char* w) {
        skipBlanks();
        size_t n = std::strlen(w);
        if (s_.size() - p_ < n || strncasecmp(s_.c_str() + p_, w, n) != 0) return false;
        if (p_ + n < s_.size() && isNameChar(s_[p_ + n])) return false;
        p_ += n;
        return true;
    }

    bool op(const char* o) {
        skipBlanks();
        size_t n = std::strlen(o);
        if (s_.compare(p_, n, o) != 0) return false;
        p_ += n;
        return true;
    }

    bool literal(int64_t& v) {
        skipBlanks();
        bool negative = op("-");
        skipBlanks();
        if (p_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[p_]))) return false;
        uint64_t x = 0;
        while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) {
            if (x > (static_cast<uint64_t>(INT64_MAX) - 9) / 10) return false;  // SQLite would read a real
            x = x * 10 + static_cast<uint64_t>(s_[p_++] - '0');
        }
        if (p_ < s_.size() && (isNameChar(s_[p_]) || s_[p_] == '.')) return false;  // 1.5, 1e3, 0x10
        v = negative ? -static_cast<int64_t>(x) : static_cast<int64_t>(x);
        return true;
    }

    bool comparison() {
        if (!sum()) return false;
        static const struct {
            const char* text;
            Op::Kind kind;
        } ops[] = {{"<>", Op::Ne}, {"!=", Op::Ne}, {"<=", Op::Le}, {">=", Op::Ge}, {"==", Op::Eq},
                   {"=", Op::Eq},  {"<", Op::Lt},  {">", Op::Gt}};
        for (const auto& o : ops) {
            if (!op(o.text)) continue;
            if (!sum()) return false;
            emit(o.kind);
            skipBlanks();
            // a = b = c: SQLite's reading is left to SQLite.
            return p_ >= s_.size() || std::strchr("<>=!", s_[p_]) == nullptr;
        }
        return true;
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
            if (!comparison() || !op(")")) return false;
            return true;
        }
        if (c == '@') {
            size_t b = ++p_;
            while (p_ < s_.size() && isNameChar(s_[p_])) ++p_;
            if (p_ == b) return false;
            std::string key = s_.substr(b, p_ - b);
            for (auto& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            size_t index = 0;
            while (index < out_.m_vars.size() && out_.m_vars[index] != key) ++index;
            if (index == out_.m_vars.size()) out_.m_vars.push_back(key);
            emit(Op::Variable, static_cast<int64_t>(index));
            return true;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            int64_t v = 0;
            if (!literal(v)) return false;
            emit(Op::Literal, v);
            return true;
        }
        return false;
    }

    const std::string& s_;
    IntegerExpression& out_;
    size_t p_ = 0;
    size_t stack_ = 0;
    size_t depth_ = 0;
};

std::unique_ptr<IntegerExpression> IntegerExpression::compile(const std::string& sql) {
    std::unique_ptr<IntegerExpression> e(new IntegerExpression);
    IntegerExpressionParser p(sql, *e);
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
