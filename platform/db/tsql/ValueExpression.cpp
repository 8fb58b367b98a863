// Texts built from variables and literals in a batch's scalar SELECTs; see ValueExpression.h.
#include "db/tsql/ValueExpression.h"

#include "db/tsql/TsqlValue.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace tsql {
namespace batch {

namespace {
// Deep expressions are left to SQLite: evaluate recurses once per level.
constexpr int kMaxDepth = 32;

bool hasNul(const std::string& s) { return std::memchr(s.data(), 0, s.size()) != nullptr; }
}  // namespace

// Recursive descent over the translated text:
//   SELECT <value> | SELECT CASE WHEN <value> IS [NOT] NULL THEN <n> ELSE <n> END
//   value := term ('||' term)*
//   term  := '(' value ')' | @var | 'text' | <whole number>
//          | tsql_cast(value, 'TYPE') | tsql_replace(value, value, value)
class ValueExpressionParser {
public:
    ValueExpressionParser(const std::string& sql, ValueExpression& out) : s_(sql), out_(out) {}

    bool parse() {
        if (!word("SELECT")) return false;
        int root = -1;
        if (word("CASE")) {
            ValueExpression::Part t;
            t.kind = ValueExpression::Part::NullTest;
            if (!word("WHEN") || (t.a = value(0)) < 0 || !word("IS")) return false;
            t.negated = word("NOT");
            if (!word("NULL") || !word("THEN") || !number(t.yes) || !word("ELSE") || !number(t.no) || !word("END"))
                return false;
            root = add(std::move(t));
        } else {
            root = value(0);
            if (root < 0) return false;
        }
        skipBlanks();
        if (p_ != s_.size()) return false;
        out_.m_root = root;
        return true;
    }

private:
    using Part = ValueExpression::Part;

    int add(Part&& p) {
        out_.m_parts.push_back(std::move(p));
        return static_cast<int>(out_.m_parts.size()) - 1;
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

    bool number(int64_t& v) {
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

    // A quoted text literal, its doubled quotes read as one.
    bool text(std::string& v) {
        skipBlanks();
        if (p_ >= s_.size() || s_[p_] != '\'') return false;
        v.clear();
        for (++p_; p_ < s_.size(); ++p_) {
            if (s_[p_] != '\'') {
                v += s_[p_];
                continue;
            }
            if (p_ + 1 < s_.size() && s_[p_ + 1] == '\'') {
                v += '\'';
                ++p_;
                continue;
            }
            ++p_;
            return true;
        }
        return false;
    }

    int value(int depth) {
        if (depth > kMaxDepth) return -1;
        int left = term(depth + 1);
        while (left >= 0 && op("||")) {
            Part c;
            c.kind = Part::Concat;
            c.a = left;
            if ((c.b = term(depth + 1)) < 0) return -1;
            left = add(std::move(c));
        }
        return left;
    }

    int term(int depth) {
        if (depth > kMaxDepth) return -1;
        skipBlanks();
        if (p_ >= s_.size()) return -1;
        const char ch = s_[p_];
        Part t;
        if (ch == '(') {
            ++p_;
            int inner = value(depth + 1);
            if (inner < 0 || !op(")")) return -1;
            return inner;
        }
        if (ch == '@') {
            size_t b = ++p_;
            while (p_ < s_.size() && isNameChar(s_[p_])) ++p_;
            if (p_ == b) return -1;
            std::string key = s_.substr(b, p_ - b);
            for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            size_t index = 0;
            while (index < out_.m_vars.size() && out_.m_vars[index] != key) ++index;
            if (index == out_.m_vars.size()) out_.m_vars.push_back(key);
            t.kind = Part::Variable;
            t.var = index;
            return add(std::move(t));
        }
        if (ch == '\'') {
            std::string v;
            if (!text(v)) return -1;
            t.kind = Part::Literal;
            t.value = Value::text(std::move(v));
            return add(std::move(t));
        }
        if (std::isdigit(static_cast<unsigned char>(ch))) {
            int64_t v = 0;
            if (!number(v)) return -1;
            t.kind = Part::Literal;
            t.value = Value::integer(v);
            return add(std::move(t));
        }
        if (word("tsql_cast")) {
            t.kind = Part::Cast;
            if (!op("(") || (t.a = value(depth + 1)) < 0 || !op(",") || !text(t.type) || !op(")")) return -1;
            return add(std::move(t));
        }
        if (word("tsql_replace")) {
            t.kind = Part::Replace;
            if (!op("(") || (t.a = value(depth + 1)) < 0 || !op(",") || (t.b = value(depth + 1)) < 0 || !op(",") ||
                (t.c = value(depth + 1)) < 0 || !op(")"))
                return -1;
            return add(std::move(t));
        }
        return -1;
    }

    const std::string& s_;
    ValueExpression& out_;
    size_t p_ = 0;
};

std::unique_ptr<ValueExpression> ValueExpression::compile(const std::string& sql) {
    std::unique_ptr<ValueExpression> e(new ValueExpression);
    ValueExpressionParser p(sql, *e);
    if (!p.parse()) return nullptr;
    return e;
}

bool ValueExpression::evaluate(Reader read, void* ctx, Value& result) const {
    return eval(m_root, read, ctx, result);
}

bool ValueExpression::view(int part, Reader read, void* ctx, Value& buf, const Value*& v) const {
    const Part& p = m_parts[static_cast<size_t>(part)];
    if (p.kind == Part::Literal) {
        v = &p.value;
        return true;
    }
    if (p.kind == Part::Variable) {
        v = read(ctx, p.var);
        return v != nullptr;
    }
    if (!eval(part, read, ctx, buf)) return false;
    v = &buf;
    return true;
}

bool ValueExpression::append(int part, Reader read, void* ctx, std::string& out, bool& isNull) const {
    const Part& p = m_parts[static_cast<size_t>(part)];
    if (p.kind == Part::Concat) {
        // The left side is appended in place: a text built piece by piece
        // is not copied once per piece.
        if (!append(p.a, read, ctx, out, isNull)) return false;
        return append(p.b, read, ctx, out, isNull);
    }
    Value own;
    const Value* v = nullptr;
    if (!view(part, read, ctx, own, v)) return false;
    switch (v->type) {
    case Value::Type::Null: isNull = true; return true;
    case Value::Type::Integer: out += std::to_string(v->i); return true;  // as SQLite writes an integer
    case Value::Type::Text:
        if (hasNul(v->s)) return false;
        out += v->s;
        return true;
    default: return false;  // a real is written by SQLite's own rules; a blob is left to SQLite
    }
}

bool ValueExpression::eval(int part, Reader read, void* ctx, Value& out) const {
    const Part& p = m_parts[static_cast<size_t>(part)];
    switch (p.kind) {
    case Part::Literal: out = p.value; return true;
    case Part::Variable: {
        const Value* v = read(ctx, p.var);
        if (!v) return false;
        out = *v;
        return true;
    }
    case Part::Concat: {
        std::string s;
        bool isNull = false;
        if (!append(part, read, ctx, s, isNull)) return false;
        if (isNull) out = Value();
        else out = Value::text(std::move(s));
        return true;
    }
    case Part::Cast: {
        Value own;
        const Value* arg = nullptr;
        if (!view(p.a, read, ctx, own, arg)) return false;
        try {
            out = detail::castTo(*arg, p.type);
        } catch (const std::exception&) {
            return false;  // the statement raises it, in its own words
        }
        return true;
    }
    case Part::Replace: {
        Value own[3];
        const Value* arg[3] = {};
        const int parts[3] = {p.a, p.b, p.c};
        for (int i = 0; i < 3; ++i)
            if (!view(parts[i], read, ctx, own[i], arg[i])) return false;
        if (arg[0]->isNull() || arg[1]->isNull() || arg[2]->isNull()) {
            out = Value();
            return true;
        }
        // Each argument's text as the function reads it.
        std::string formatted[3];
        std::string_view text[3];
        for (int i = 0; i < 3; ++i) {
            if (arg[i]->type != Value::Type::Text) formatted[i] = detail::toText(*arg[i]);
            text[i] = arg[i]->type == Value::Type::Text ? std::string_view(arg[i]->s) : std::string_view(formatted[i]);
            if (std::memchr(text[i].data(), 0, text[i].size())) return false;
        }
        std::string r;
        if (!text[1].empty() && detail::replaceText(text[0], text[1], text[2], r)) out = Value::text(std::move(r));
        else if (arg[0] == &own[0] && own[0].type == Value::Type::Text) out = std::move(own[0]);
        else out = Value::text(std::string(text[0]));
        return true;
    }
    case Part::NullTest: {
        Value own;
        const Value* v = nullptr;
        if (!view(p.a, read, ctx, own, v)) return false;
        out = Value::integer(v->isNull() != p.negated ? p.yes : p.no);
        return true;
    }
    }
    return false;
}

}  // namespace batch
}  // namespace tsql
