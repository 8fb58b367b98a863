// Texts built from variables and literals in a batch's scalar SELECTs; see ValueExpression.h.
#include "db/tsql/ValueExpression.h"

#include "db/tsql/ExpressionScanner.h"

#include "db/tsql/TsqlSession.h"
#include "db/tsql/TsqlValue.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace tsql {
namespace batch {

namespace {
// Deep expressions are left to SQLite: evaluate recurses once per level.
constexpr int kMaxDepth = 32;

// The connection evaluate was given, for the parts that ask the session
// (Part::TempObject): an expression is shared between threads, so the
// connection goes with the evaluating thread, not with the expression.
thread_local DbConnection* t_evaluatingOn = nullptr;
struct EvaluatingOn {
    DbConnection* before;
    explicit EvaluatingOn(DbConnection* db) : before(t_evaluatingOn) { t_evaluatingOn = db; }
    ~EvaluatingOn() { t_evaluatingOn = before; }
};

bool hasNul(std::string_view s) { return std::memchr(s.data(), 0, s.size()) != nullptr; }

// Whether s is well-formed UTF-8 (no overlong form, surrogate or code
// beyond U+10FFFF): the only texts a server's engine takes as texts.
bool wellFormedUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t n = 0;
        uint32_t cp = 0, least = 0;
        if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (s.size() - i <= n) return false;  // cut short
        for (size_t k = 1; k <= n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// A value's text as the layer's text functions read it: a text where it is,
// anything else formatted into buf.
std::string_view textOf(const Value& v, std::string& buf) {
    if (v.type == Value::Type::Text) return v.s;
    buf = detail::toText(v);
    return buf;
}
// Whether a match of text against pattern answers alike where the engine
// folds both to small letters and reads a class's ranges by character codes
// (Dialect::likeRangesByCode) and where the layer reads them in the
// collation's order: both in ASCII (folded one letter to one letter), and
// each range ascending between two digits or two letters, which hold the
// same characters in either order. A range between kinds ("[!-9]") or a
// descending one (refused as an invalid expression there) is the engine's.
bool likeReadAlike(std::string_view text, std::string_view pattern) {
    for (unsigned char ch : text)
        if (ch >= 0x80) return false;
    for (unsigned char ch : pattern)
        if (ch >= 0x80) return false;
    auto folded = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    auto kind = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) ? 1 : std::isalpha(static_cast<unsigned char>(c)) ? 2 : 0; };
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '[') continue;
        size_t j = i + 1;
        if (j < pattern.size() && pattern[j] == '^') ++j;
        const size_t close = pattern.find(']', j);
        if (close == std::string_view::npos) return true;  // an unclosed '[' matches nothing in either
        for (size_t k = j; k < close; ++k) {
            if (k + 2 < close && pattern[k + 1] == '-') {
                const char a = folded(pattern[k]), b = folded(pattern[k + 2]);
                if (kind(a) == 0 || kind(a) != kind(b) || a > b) return false;
                k += 2;
            }
        }
        i = close;
    }
    return true;
}
}  // namespace

// Recursive descent over the translated text:
//   SELECT <value> | SELECT CASE WHEN <or> THEN <n> ELSE <n> END
//   | SELECT tsql_call('name' [, @var | 'text' | <whole number>]...)
//   or    := and ('OR' and)*      and := not ('AND' not)*
//   not   := 'NOT' not | '(' or ')' | value [IS [NOT] NULL | <comparison> value]
//   value := term ('||' term)*
//   term  := primary ['::text'] [COLLATE name]   (a COLLATE only as a comparison's operand)
//   primary := '(' value ')' | '(' value ('+' | '-' | '*') term ')'
//          | @var | 'text' | <whole number> | NULL
//          | tsql_cast(value, [1,] 'TYPE') | tsql_replace(value, value, value)
//          | tsql_len(value) | tsql_checksum(value) | tsql_like(value, value) | rtrim(value)
class ValueExpressionParser : ExpressionScanner {
public:
    ValueExpressionParser(const std::string& sql, const Spelling& sp, ValueExpression& out)
        : ExpressionScanner(sql, sp), out_(out) {}

    // A dbo. call alone, as the dialect writes it.
    bool parseCall() {
        const int root = call(true);
        skipBlanks();
        if (root < 0 || p_ != s_.size()) return false;
        out_.m_root = root;
        return true;
    }

    bool parse() {
        if (!word("SELECT") || !item()) return false;
        skipBlanks();
        return p_ == s_.size();
    }

    // A select list's item from pos on, up to the ',' after it or the end
    // of the text (pos then past the ','; at the end when it was the last):
    // the expression's text as written and its name after it ("AS x",
    // "AS \"x\"" or a bare name; empty for none). A word that goes on the
    // statement (FROM, ORDER, UNION ...) is no name: false.
    bool rowItem(size_t& pos, std::string& expression, std::string& alias) {
        p_ = pos;
        skipBlanks();
        const size_t begin = p_;
        if (!item()) return false;
        expression = s_.substr(begin, p_ - begin);
        alias.clear();
        const bool as = word("AS");
        skipBlanks();
        const size_t at = p_;
        if (p_ < s_.size() && s_[p_] == '"') {
            std::string name;
            if (!text(name, '"')) return false;
            alias = s_.substr(at, p_ - at);
        } else if (p_ < s_.size() && (std::isalpha(static_cast<unsigned char>(s_[p_])) || s_[p_] == '_')) {
            while (p_ < s_.size() && isNameChar(s_[p_])) ++p_;
            alias = s_.substr(at, p_ - at);
        } else if (as) {
            return false;
        }
        skipBlanks();
        if (p_ == s_.size()) {
            pos = p_;
            return true;
        }
        if (s_[p_] != ',') return false;
        ++p_;
        skipBlanks();
        pos = p_;
        return p_ < s_.size();  // a ',' closing the list is the engine's error
    }

    // At a text's opening SELECT: the position past it.
    bool select(size_t& pos) {
        p_ = 0;
        if (!word("SELECT")) return false;
        pos = p_;
        return true;
    }

private:
    // One value: a dbo. call, a CASE choosing between two whole numbers, or
    // a value; ends where the value does.
    bool item() {
        int root = -1;
        if (atCall()) {
            if ((root = call(false)) < 0) return false;
        } else if (word("CASE")) {
            ValueExpression::Part t;
            t.kind = ValueExpression::Part::Choose;
            if (!word("WHEN") || (t.a = condition(0)) < 0 || !word("THEN") || !wholeNumber(t.yes) || !word("ELSE") ||
                !wholeNumber(t.no) || !word("END"))
                return false;
            root = add(std::move(t));
        } else {
            root = value(0);
            if (root < 0) return false;
        }
        out_.m_root = root;
        return true;
    }

    using Part = ValueExpression::Part;

    int add(Part&& p) {
        out_.m_parts.push_back(std::move(p));
        return static_cast<int>(out_.m_parts.size()) - 1;
    }

    // A quoted text literal (or name), its doubled quotes read as one.
    bool text(std::string& v, char quote = '\'') {
        skipBlanks();
        if (p_ >= s_.size() || s_[p_] != quote) return false;
        v.clear();
        for (++p_; p_ < s_.size(); ++p_) {
            if (s_[p_] != quote) {
                v += s_[p_];
                continue;
            }
            if (p_ + 1 < s_.size() && s_[p_ + 1] == quote) {
                v += quote;
                ++p_;
                continue;
            }
            ++p_;
            return true;
        }
        return false;
    }

    bool atCall() {
        skipBlanks();
        return s_.compare(p_, sp_.dboOpen.size(), sp_.dboOpen) == 0;
    }

    // A dbo. call: the function's name, then arguments that are read as
    // they are (literals and variables), or, where anyValue, any value
    // this parser evaluates (a call worked out before its statement).
    int call(bool anyValue) {
        if (!atCall()) return -1;
        p_ += sp_.dboOpen.size() - 1;  // at the quote that opens the name
        Part t;
        t.kind = Part::Call;
        if (!text(t.type, sp_.dboQuote)) return -1;
        auto argument = [&]() {
            const int a = anyValue ? value(1) : term(1);
            if (a < 0) return false;
            const auto k = out_.m_parts[static_cast<size_t>(a)].kind;
            if (!anyValue && k != Part::Literal && k != Part::Variable) return false;
            t.args.push_back(a);
            return true;
        };
        if (sp_.dboNameIsArgument) {
            while (op(","))
                if (!argument()) return -1;
        } else {
            if (!op("(")) return -1;
            skipBlanks();
            if (p_ < s_.size() && s_[p_] != ')') {
                do {
                    if (!argument()) return -1;
                } while (op(","));
            }
        }
        if (!op(")")) return -1;
        t.key = detail::functionKey(t.type);
        out_.m_calls = true;
        return add(std::move(t));
    }

    // Conditions, loosest first: OR, AND, NOT, then one test of values.
    int condition(int depth) { return joined(depth, "OR", Part::Or); }

    int joined(int depth, const char* w, Part::Kind kind) {
        if (depth > kMaxDepth) return -1;
        int left = kind == Part::Or ? joined(depth + 1, "AND", Part::And) : negation(depth + 1);
        while (left >= 0 && word(w)) {
            Part j;
            j.kind = kind;
            j.a = left;
            if ((j.b = kind == Part::Or ? joined(depth + 1, "AND", Part::And) : negation(depth + 1)) < 0) return -1;
            left = add(std::move(j));
        }
        return left;
    }

    int negation(int depth) {
        if (depth > kMaxDepth) return -1;
        Part t;
        if (word("NOT")) {
            t.kind = Part::Not;
            if ((t.a = negation(depth + 1)) < 0) return -1;
            return add(std::move(t));
        }
        // A condition in parentheses ("@l = 1 OR (@l = 2 AND @id = 37)"),
        // where what follows closes a condition; otherwise the parentheses
        // hold a value ("(@a + 1) = 2"), read again as one.
        skipBlanks();
        if (p_ < s_.size() && s_[p_] == '(') {
            const size_t at = p_, parts = out_.m_parts.size(), vars = out_.m_vars.size();
            const bool calls = out_.m_calls;
            ++p_;
            const int grouped = condition(depth + 1);
            if (grouped >= 0 && op(")") && closesCondition()) return grouped;
            p_ = at;
            out_.m_parts.resize(parts);
            out_.m_vars.resize(vars);
            out_.m_calls = calls;
        }
        if ((t.a = value(depth + 1)) < 0) return -1;
        if (word("IS")) {
            t.kind = Part::IsNull;
            t.negated = word("NOT");
            if (!word("NULL")) return -1;
            return add(std::move(t));
        }
        if (const char cmp = comparison()) {
            t.kind = Part::Compare;
            t.cmp = cmp;
            if ((t.b = value(depth + 1)) < 0 || comparisonFollows()) return -1;
            return add(std::move(t));
        }
        t.kind = Part::Truth;
        return add(std::move(t));
    }

    // Whether the text goes on as after a whole condition: its end, a
    // closing parenthesis, AND, OR or THEN (nothing read).
    bool closesCondition() {
        skipBlanks();
        if (p_ == s_.size() || s_[p_] == ')') return true;
        const size_t at = p_;
        const bool closes = word("AND") || word("OR") || word("THEN");
        p_ = at;
        return closes;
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

    // A primary, made text where the dialect writes a helper's argument so
    // ("(:t)::text"); any other type after "::" is the engine's to read.
    // A collation given to it ("@t COLLATE KRCASE", "(:t COLLATE \"C\")"),
    // bound tighter than any operator as both engines bind it, with the
    // order the dialect says the engine compares by under it.
    int term(int depth) {
        int inner = primary(depth);
        if (inner >= 0 && op("::")) {
            if (!word("text")) return -1;
            Part t;
            t.kind = Part::AsText;
            t.a = inner;
            inner = add(std::move(t));
        }
        if (inner < 0 || !word("COLLATE")) return inner;
        Part c;
        c.kind = Part::Collate;
        c.a = inner;
        skipBlanks();
        const size_t at = p_;
        if (p_ < s_.size() && s_[p_] == '"') {
            std::string name;
            if (!text(name, '"')) return -1;
        } else {
            while (p_ < s_.size() && isNameChar(s_[p_])) ++p_;
        }
        if (p_ == at) return -1;
        c.type = s_.substr(at, p_ - at);
        c.order = sp_.dialect.collationOrder(c.type);
        return add(std::move(c));
    }

    int primary(int depth) {
        if (depth > kMaxDepth) return -1;
        skipBlanks();
        if (p_ >= s_.size()) return -1;
        const char ch = s_[p_];
        Part t;
        if (ch == '(') {
            ++p_;
            int inner = value(depth + 1);
            if (inner < 0) return -1;
            // Whole numbers added, subtracted or multiplied, two at a time
            // in their own parentheses as the translator writes them: the
            // engines rank these operators and || otherwise, so one of
            // them beside a join is left to the engine.
            const bool joined = out_.m_parts[static_cast<size_t>(inner)].kind == Part::Concat;
            skipBlanks();
            if (!joined && p_ < s_.size() && std::strchr("+-*", s_[p_]) && s_.compare(p_, 2, "--") != 0) {
                t.kind = Part::Arithmetic;
                t.cmp = s_[p_++];
                t.a = inner;
                if ((t.b = term(depth + 1)) < 0 || !op(")")) return -1;
                return add(std::move(t));
            }
            if (!op(")")) return -1;
            return inner;
        }
        if (atVariable()) {
            size_t index = 0;
            if (!variable(out_.m_vars, index)) return -1;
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
            if (!wholeNumber(v)) return -1;
            t.kind = Part::Literal;
            t.value = Value::integer(v);
            return add(std::move(t));
        }
        if (word("NULL")) {
            t.kind = Part::Literal;  // a NULL value: SQL's unknown wherever it is read
            return add(std::move(t));
        }
        if (word(sp_.cast.c_str())) {
            t.kind = Part::Cast;
            if (!op("(") || (t.a = value(depth + 1)) < 0 || !op(",")) return -1;
            // A value of a character type without N (", 1, 'TYPE'"): that
            // type names it only in a failure's words, which the statement
            // gives.
            skipBlanks();
            if (s_.compare(p_, 1, "1") == 0 && op("1") && !op(",")) return -1;
            if (!text(t.type) || !op(")")) return -1;
            return add(std::move(t));
        }
        if (word(sp_.len.c_str())) {
            t.kind = Part::Len;
            if (!op("(") || (t.a = value(depth + 1)) < 0 || !op(")")) return -1;
            return add(std::move(t));
        }
        if (word(sp_.checksum.c_str())) {
            t.kind = Part::Checksum;
            if (!op("(") || (t.a = value(depth + 1)) < 0 || !op(")")) return -1;
            return add(std::move(t));
        }
        if (word(sp_.like.c_str())) {
            t.kind = Part::Like;
            t.byCode = sp_.likeByCode;
            if (!op("(") || (t.a = value(depth + 1)) < 0 || !op(",") || (t.b = value(depth + 1)) < 0 || !op(")"))
                return -1;
            return add(std::move(t));
        }
        if (word(sp_.ifnull.c_str())) {
            t.kind = Part::IfNull;
            if (!op("(")) return -1;
            do {
                const int a = value(depth + 1);
                if (a < 0) return -1;
                t.args.push_back(a);
            } while (op(","));
            if (!op(")") || t.args.size() < 2) return -1;
            return add(std::move(t));
        }
        if (word(sp_.objectId.c_str())) {
            // OBJECT_ID('[db.][schema.]#name'): a #temp table's, named by a
            // literal (as fnObjectId reads the name).
            std::string name;
            if (!op("(") || !text(name) || !op(")")) return -1;
            const size_t dot = name.rfind('.');
            if (dot != std::string::npos) name = name.substr(dot + 1);
            if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
            if (name.size() < 2 || name[0] != '#') return -1;
            t.kind = Part::TempObject;
            t.type = std::move(name);
            return add(std::move(t));
        }
        if (word(sp_.rtrim.c_str())) {
            t.kind = Part::RTrim;
            if (!op("(") || (t.a = value(depth + 1)) < 0 || !op(")")) return -1;
            return add(std::move(t));
        }
        if (word(sp_.replace.c_str())) {
            t.kind = Part::Replace;
            if (!op("(") || (t.a = value(depth + 1)) < 0 || !op(",") || (t.b = value(depth + 1)) < 0 || !op(",") ||
                (t.c = value(depth + 1)) < 0 || !op(")"))
                return -1;
            // REPLACE(x, 'what', 'by') with texts written in the statement:
            // they are not looked through for a NUL when it runs (see eval).
            auto plainText = [&](int part) {
                const Part& q = out_.m_parts[static_cast<size_t>(part)];
                return q.kind == Part::Literal && q.value.type == Value::Type::Text && !hasNul(q.value.s);
            };
            t.literalArgs = plainText(t.b) && plainText(t.c);
            return add(std::move(t));
        }
        return -1;
    }

    ValueExpression& out_;
};

std::unique_ptr<ValueExpression> ValueExpression::compile(const std::string& sql, const krdb::engine::Dialect& dialect) {
    std::unique_ptr<ValueExpression> e(new ValueExpression);
    const Spelling spelling(dialect);
    ValueExpressionParser p(sql, spelling, *e);
    if (!p.parse() || !e->collationsCompared()) return nullptr;
    e->findGrowth();
    return e;
}

std::unique_ptr<ValueExpression::Row> ValueExpression::compileRow(const std::string& sql,
                                                                   const krdb::engine::Dialect& dialect) {
    const Spelling spelling(dialect);
    std::unique_ptr<Row> row(new Row);
    size_t pos = 0;
    {
        ValueExpression none;
        if (!ValueExpressionParser(sql, spelling, none).select(pos)) return nullptr;
    }
    while (pos < sql.size()) {
        std::unique_ptr<ValueExpression> e(new ValueExpression);
        std::string expression, alias;
        if (!ValueExpressionParser(sql, spelling, *e).rowItem(pos, expression, alias) || e->calls() ||
            !e->collationsCompared())
            return nullptr;
        // A bare word of the statement's own after the list ("SELECT @x
        // FROM", cut short) is not a name: the engine's to read.
        static const char* const kWords[] = {"FROM", "WHERE", "GROUP", "HAVING", "ORDER", "UNION", "EXCEPT",
                                             "INTERSECT", "LIMIT", "OFFSET", "INTO", "WINDOW", "FETCH", "FOR",
                                             "COLLATE", "ESCAPE", "AS", "IS", "NOT", "AND", "OR", "LIKE", "IN"};
        for (const char* w : kWords)
            if (strcasecmp(alias.c_str(), w) == 0) return nullptr;
        std::string name = dialect.selectedColumnName(expression, alias);
        if (name.empty()) return nullptr;
        row->items.push_back(std::move(e));
        row->names.push_back(std::move(name));
    }
    if (row->items.empty()) return nullptr;
    return row;
}

std::unique_ptr<ValueExpression> ValueExpression::compileCall(const std::string& call,
                                                              const krdb::engine::Dialect& dialect) {
    std::unique_ptr<ValueExpression> e(new ValueExpression);
    const Spelling spelling(dialect);
    ValueExpressionParser p(call, spelling, *e);
    if (!p.parseCall()) return nullptr;
    return e;
}

bool ValueExpression::collationsCompared() const {
    for (size_t k = 0; k < m_parts.size(); ++k) {
        if (m_parts[k].kind != Part::Collate) continue;
        bool operand = false;
        for (const Part& c : m_parts)
            if (c.kind == Part::Compare && (c.a == static_cast<int>(k) || c.b == static_cast<int>(k))) operand = true;
        if (!operand) return false;
    }
    return true;
}

void ValueExpression::findGrowth() {
    int first = m_root;
    if (m_parts[static_cast<size_t>(first)].kind != Part::Concat) return;
    while (m_parts[static_cast<size_t>(first)].kind == Part::Concat) first = m_parts[static_cast<size_t>(first)].a;
    const Part& leaf = m_parts[static_cast<size_t>(first)];
    if (leaf.kind != Part::Variable) return;
    for (size_t k = 0; k < m_parts.size(); ++k)
        if (static_cast<int>(k) != first && m_parts[k].kind == Part::Variable && m_parts[k].var == leaf.var) return;
    m_grows = static_cast<int>(leaf.var);
}

bool ValueExpression::appendRest(Reader read, void* ctx, std::string& out, bool& isNull) const {
    return m_grows >= 0 && appendAfterFirst(m_root, read, ctx, out, isNull);
}

bool ValueExpression::appendAfterFirst(int part, Reader read, void* ctx, std::string& out, bool& isNull) const {
    const Part& p = m_parts[static_cast<size_t>(part)];
    const Part& left = m_parts[static_cast<size_t>(p.a)];
    if (left.kind == Part::Concat) {
        if (!appendAfterFirst(p.a, read, ctx, out, isNull)) return false;
    }
    return append(p.b, read, ctx, out, isNull);
}

bool ValueExpression::callComputesOnly(DbConnection* db) const {
    const Part& root = m_parts[static_cast<size_t>(m_root)];
    return root.kind == Part::Call && detail::callComputesOnly(db, root.key);
}

bool ValueExpression::evaluate(Reader read, void* ctx, Value& result, DbConnection* db) const {
    const Part& root = m_parts[static_cast<size_t>(m_root)];
    if (root.kind != Part::Call) {
        const EvaluatingOn on(db);
        return eval(m_root, read, ctx, result);
    }
    if (!db) return false;
    // Every argument is read before the function runs: nothing can give
    // the statement back once it has.
    std::vector<Value> args;
    args.reserve(root.args.size());
    for (int a : root.args) {
        Value own;
        const Value* v = nullptr;
        if (!view(a, read, ctx, own, v)) return false;
        args.push_back(*v);
    }
    result = detail::callScalarFunction(db, root.type, args);
    return true;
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
    if (p.kind == Part::Replace && p.literalArgs) {
        // Escaping a value with a chain of REPLACEs: the value is copied
        // only where something is replaced, then appended once.
        std::string buf;
        std::string_view text;
        bool null = false;
        if (!replaced(part, read, ctx, buf, text, null)) return false;
        if (null) isNull = true;
        else out += text;
        return true;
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
    case Part::Arithmetic: {
        // Whole numbers alone, or one and a NULL (NULL); two NULLs (whose
        // types an engine may not tell), an overflow (a real on one
        // engine, an error on another) and any other kind are the engine's.
        Value ownA, ownB;
        const Value *x = nullptr, *y = nullptr;
        if (!view(p.a, read, ctx, ownA, x) || !view(p.b, read, ctx, ownB, y)) return false;
        if (x->isNull() != y->isNull()) {
            if ((x->isNull() ? y : x)->type != Value::Type::Integer) return false;
            out = Value();
            return true;
        }
        if (x->type != Value::Type::Integer || y->type != Value::Type::Integer) return false;
        int64_t r = 0;
        const bool overflow = p.cmp == '+'   ? __builtin_add_overflow(x->i, y->i, &r)
                              : p.cmp == '-' ? __builtin_sub_overflow(x->i, y->i, &r)
                                             : __builtin_mul_overflow(x->i, y->i, &r);
        if (overflow) return false;
        out = Value::integer(r);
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
    case Part::AsText: {
        Value own;
        const Value* v = nullptr;
        if (!view(p.a, read, ctx, own, v)) return false;
        switch (v->type) {
        case Value::Type::Null: out = Value(); return true;
        case Value::Type::Integer: out = Value::text(std::to_string(v->i)); return true;
        case Value::Type::Text:
            if (hasNul(v->s)) return false;  // no engine text holds one: the engine's error
            out = *v;
            return true;
        default: return false;  // a real or a blob is written by the engine's own rules
        }
    }
    case Part::Replace: {
        if (p.literalArgs) {
            std::string buf;
            std::string_view text;
            bool null = false;
            if (!replaced(part, read, ctx, buf, text, null)) return false;
            if (null) out = Value();
            else if (text.data() == buf.data() && text.size() == buf.size()) out = Value::text(std::move(buf));
            else out = Value::text(std::string(text));
            return true;
        }
        Value own[3];
        const Value* arg[3] = {};
        const int parts[3] = {p.a, p.b, p.c};
        for (int i = 0; i < 3; ++i)
            if (!view(parts[i], read, ctx, own[i], arg[i])) return false;
        if (arg[0]->isNull() || arg[1]->isNull() || arg[2]->isNull()) {
            out = Value();
            return true;
        }
        // Each argument's text as the function reads it. What is replaced,
        // and by what, written in the statement as texts were found without
        // a NUL when compiled: only the value is looked through then.
        std::string formatted[3];
        std::string_view text[3];
        for (int i = 0; i < 3; ++i) {
            text[i] = textOf(*arg[i], formatted[i]);
            if ((i == 0 || !p.literalArgs) && hasNul(text[i])) return false;
        }
        std::string r;
        if (!text[1].empty() && detail::replaceText(text[0], text[1], text[2], r)) out = Value::text(std::move(r));
        else if (arg[0] == &own[0] && own[0].type == Value::Type::Text) out = std::move(own[0]);
        else out = Value::text(std::string(text[0]));
        return true;
    }
    case Part::Len: {
        Value own;
        const Value* v = nullptr;
        if (!view(p.a, read, ctx, own, v)) return false;
        if (v->isNull()) {
            out = Value();
            return true;
        }
        // Counted as the function counts them.
        std::string formatted;
        out = Value::integer(detail::lenOfText(textOf(*v, formatted)));
        return true;
    }
    case Part::Checksum: {
        // Of one text (a name claimed by its checksum): as the function
        // digests it. Any other kind of value is the engine's to digest.
        Value own;
        const Value* v = nullptr;
        if (!view(p.a, read, ctx, own, v) || v->type != Value::Type::Text) return false;
        out = Value::integer(detail::checksumOf(v, 1));
        return true;
    }
    case Part::Like: {
        Value own[2];
        const Value* arg[2] = {};
        if (!view(p.a, read, ctx, own[0], arg[0]) || !view(p.b, read, ctx, own[1], arg[1])) return false;
        if (arg[0]->isNull() || arg[1]->isNull()) {
            out = Value();
            return true;
        }
        std::string formatted[2];
        std::string_view text[2];
        for (int i = 0; i < 2; ++i) text[i] = textOf(*arg[i], formatted[i]);
        if (p.byCode && !likeReadAlike(text[0], text[1])) return false;
        out = Value::integer(detail::likeMatch(text[0], text[1], -1) ? 1 : 0);
        return true;
    }
    case Part::IfNull: {
        for (int a : p.args) {
            Value own;
            const Value* v = nullptr;
            if (!view(a, read, ctx, own, v)) return false;
            if (!v->isNull()) {
                out = *v;
                return true;
            }
        }
        out = Value();
        return true;
    }
    case Part::Collate: {
        // The value is its operand's; the collation is read by the comparison.
        Value own;
        const Value* v = nullptr;
        if (!view(p.a, read, ctx, own, v)) return false;
        out = v == &own ? std::move(own) : *v;
        return true;
    }
    case Part::TempObject:
        // A hidden table is no table to any statement: NULL, as the
        // engine's OBJECT_ID answers it. Whether another is there, and its
        // number, is the engine's to say.
        if (!t_evaluatingOn || !detail::hiddenTemp(t_evaluatingOn, p.type)) return false;
        out = Value();
        return true;
    case Part::RTrim: {
        // A text without its trailing blanks, as both engines' rtrim cuts
        // them (a text variable compared where the engine counts them); a
        // number is formatted and typed by the engine's rules: its own.
        Value own;
        const Value* v = nullptr;
        if (!view(p.a, read, ctx, own, v)) return false;
        if (v->isNull()) {
            out = Value();
            return true;
        }
        if (v->type != Value::Type::Text || hasNul(v->s)) return false;
        out = Value::text(std::string(detail::withoutTrailingBlanks(v->s)));
        return true;
    }
    case Part::Choose: {
        Truth3 t = Unknown;
        if (!test(p.a, read, ctx, t)) return false;
        out = Value::integer(t == True ? p.yes : p.no);
        return true;
    }
    default: return false;  // a condition is no value here
    }
    return false;
}

bool ValueExpression::replaced(int part, Reader read, void* ctx, std::string& buf, std::string_view& text,
                               bool& isNull) const {
    const Part& p = m_parts[static_cast<size_t>(part)];
    const Part& inner = m_parts[static_cast<size_t>(p.a)];
    if (inner.kind == Part::Replace && inner.literalArgs) {
        if (!replaced(p.a, read, ctx, buf, text, isNull)) return false;
        if (isNull) return true;
    } else {
        Value own;
        const Value* v = nullptr;
        if (!view(p.a, read, ctx, own, v)) return false;
        if (v->isNull()) {
            isNull = true;
            return true;
        }
        if (v == &own) {
            // Worked out here: kept in buf, as it goes when this returns.
            if (own.type == Value::Type::Text) buf = std::move(own.s);
            else buf = detail::toText(own);
            text = buf;
        } else {
            text = textOf(*v, buf);
        }
        // Replacing by texts without a NUL keeps a text without one: the
        // value is looked through once, not once per REPLACE around it.
        if (hasNul(text)) return false;
    }
    const std::string& what = m_parts[static_cast<size_t>(p.b)].value.s;
    const std::string& by = m_parts[static_cast<size_t>(p.c)].value.s;
    std::string r;
    if (!what.empty() && detail::replaceText(text, what, by, r)) {
        buf = std::move(r);
        text = buf;
    }
    return true;
}

bool ValueExpression::test(int part, Reader read, void* ctx, Truth3& out) const {
    const Part& p = m_parts[static_cast<size_t>(part)];
    switch (p.kind) {
    case Part::And:
    case Part::Or: {
        // Both sides are read, as SQLite may read them: a side that cannot
        // be evaluated here gives the whole back.
        Truth3 x = Unknown, y = Unknown;
        if (!test(p.a, read, ctx, x) || !test(p.b, read, ctx, y)) return false;
        const Truth3 decides = p.kind == Part::And ? False : True;
        out = x == decides || y == decides ? decides : (x == Unknown || y == Unknown) ? Unknown : (p.kind == Part::And ? True : False);
        return true;
    }
    case Part::Not: {
        Truth3 x = Unknown;
        if (!test(p.a, read, ctx, x)) return false;
        out = x == Unknown ? Unknown : x == True ? False : True;
        return true;
    }
    case Part::IsNull: {
        Value own;
        const Value* v = nullptr;
        if (!view(p.a, read, ctx, own, v)) return false;
        out = v->isNull() != p.negated ? True : False;
        return true;
    }
    case Part::Truth: {
        // A whole number is true when not 0; any other value is left to SQLite.
        Value own;
        const Value* v = nullptr;
        if (!view(p.a, read, ctx, own, v)) return false;
        if (v->isNull()) out = Unknown;
        else if (v->type == Value::Type::Integer) out = v->i != 0 ? True : False;
        else return false;
        return true;
    }
    case Part::Compare: {
        Value ownA, ownB;
        const Value *x = nullptr, *y = nullptr;
        if (!view(p.a, read, ctx, ownA, x) || !view(p.b, read, ctx, ownB, y)) return false;
        const Part& left = m_parts[static_cast<size_t>(p.a)];
        const Part& right = m_parts[static_cast<size_t>(p.b)];
        if (left.kind == Part::Collate || right.kind == Part::Collate) {
            // Two texts under a collation given to either (the same one
            // where both are given one: engines part ways on two), in the
            // order the engine compares by under it. A NULL or a number
            // (which one engine types statically, refusing a collation of a
            // number or a comparison of a number with a text), a text no
            // server holds, a collation whose order is the engine's alone:
            // the engine's answer.
            if (left.kind == Part::Collate && right.kind == Part::Collate && left.type != right.type) return false;
            const Part& named = left.kind == Part::Collate ? left : right;
            if (!named.order || x->type != Value::Type::Text || y->type != Value::Type::Text) return false;
            if (hasNul(x->s) || hasNul(y->s) || !wellFormedUtf8(x->s) || !wellFormedUtf8(y->s)) return false;
            const int c = named.order(x->s.data(), x->s.size(), y->s.data(), y->s.size());
            bool r = false;
            switch (p.cmp) {
            case '=': r = c == 0; break;
            case '!': r = c != 0; break;
            case '<': r = c < 0; break;
            case 'l': r = c <= 0; break;
            case '>': r = c > 0; break;
            case 'g': r = c >= 0; break;
            default: return false;
            }
            out = r ? True : False;
            return true;
        }
        if (x->isNull() || y->isNull()) {
            out = Unknown;
            return true;
        }
        // Only whole numbers: texts compare by their collation and affinity.
        if (x->type != Value::Type::Integer || y->type != Value::Type::Integer) return false;
        const int64_t a = x->i, b = y->i;
        bool r = false;
        switch (p.cmp) {
        case '=': r = a == b; break;
        case '!': r = a != b; break;
        case '<': r = a < b; break;
        case 'l': r = a <= b; break;
        case '>': r = a > b; break;
        case 'g': r = a >= b; break;
        default: return false;
        }
        out = r ? True : False;
        return true;
    }
    default: return false;
    }
}

}  // namespace batch
}  // namespace tsql
