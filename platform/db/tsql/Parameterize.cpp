// Lifting the literal constants of a fragment into parameters; see Parameterize.h.
#include "db/tsql/Parameterize.h"

#include "db/tsql/LruCache.h"
#include "db/tsql/TsqlLexer.h"
#include "db/tsql/TsqlTranslate.h"
#include "db/tsql/TsqlValue.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tsql {

using namespace detail;

namespace {

// The translation of one shape: the SQL with parameters @<prefix>1..n in the
// order of the literals, or, when the shape cannot take parameters, a note
// that its texts are translated as they are.
struct LiftedTranslation {
    std::string sql;
    bool lifted = true;
    // The parameters (by position) that hold a text compared as a text in
    // a condition or ordering; noted only where the engine's comparison
    // counts trailing blanks (the cache is dropped when the engine changes).
    std::vector<size_t> compared;
};

// A text constant only compared (a condition's "name = 'x  '") is bound
// without its trailing blanks on an engine whose comparison counts them:
// there the layer's blank-blind comparison holds for what is stored
// without them (a column holding them counts them). The value, not the
// SQL, is trimmed: the column compared may be a number ("id = '5'"), where
// rtrim() in the SQL would make the server refuse a number compared with a
// text, and the column keeps its index as with any parameter. A set list's
// texts are stored as written: its values are never trimmed.
void trimCompared(ParameterizedFragment& out, const LiftedTranslation& shape) {
    if (shape.compared.empty()) return;
    for (size_t i : shape.compared) {
        Value& v = out.params[i].second;
        if (v.type != Value::Type::Text) continue;
        v.s.resize(detail::withoutTrailingBlanks(v.s).size());
    }
}

LruCache<LiftedTranslation>& shapeCache() {
    static LruCache<LiftedTranslation> c(4096);
    return c;
}

// Every token of a text is held against several of these lists: the words'
// lengths are known, so most comparisons end at the length.
bool isAnyWord(const Token& t, std::initializer_list<std::string_view> words) {
    if (t.kind != Tok::Ident) return false;
    const std::string_view up(t.up);
    for (std::string_view w : words)
        if (up == w) return true;
    return false;
}

// A '-' at this place is a sign, not a subtraction.
bool signPosition(const std::vector<Token>& t, size_t i) {
    if (i == 0) return true;
    const Token& p = t[i - 1];
    if (p.kind == Tok::Op) return p.text != ")";
    return isAnyWord(p, {"AND", "OR", "NOT", "WHEN", "THEN", "ELSE", "BETWEEN", "LIKE", "SELECT", "WHERE", "ON",
                         "CASE", "RETURN", "IS", "SET", "TOP", "ESCAPE"});
}

// Reads a number literal (with its sign) as the value it stands for; false
// when it must stay a literal (an integer beyond 64 bits).
bool numberValue(const std::string& text, bool negative, Value& v) {
    std::string signedText;
    const std::string& s = negative ? (signedText = "-" + text) : text;
    if (text.find_first_of(".eE") == std::string::npos) {
        errno = 0;
        char* end = nullptr;
        long long n = std::strtoll(s.c_str(), &end, 10);
        if (errno == ERANGE || !end || *end) return false;
        v = Value::integer(n);
        return true;
    }
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    if (!end || *end) return false;
    v = Value::real(d);
    return true;
}

struct Frame {
    bool ordering = false;   // an ORDER BY / GROUP BY list is being read at this depth
    bool typeLength = false; // the parentheses of a type name or an index hint
};

}  // namespace

ParameterizedFragment parameterizeFragment(const std::string& text, FragmentRole role) {
    const char prefix[4] = {'k', 'r', static_cast<char>(role), '\0'};
    std::vector<Token> toks = lex(text);
    const size_t end = toks.size() - 1;  // the End token
    // A set list's items are assignments (target = value), never comparisons.
    const bool setList = role == FragmentRole::SetList;
    auto asWritten = [&]() {
        return setList ? translateSetList(text) : translateFragment(text);
    };

    // Literals that stay as written.
    std::vector<bool> keep(toks.size(), false);
    std::vector<Frame> frames(1);
    frames[0].ordering = role == FragmentRole::Ordering;
    for (size_t i = 0; i < end; ++i) {
        const Token& t = toks[i];
        const Token* prev = i > 0 ? &toks[i - 1] : nullptr;
        const Token& next = toks[i + 1];
        if (isOp(t, "(")) {
            Frame f;
            if (prev && prev->kind == Tok::Ident) {
                const Token* before = i > 1 ? &toks[i - 2] : nullptr;
                bool convertType = before && isOp(*before, "(") && i > 2 && isAnyWord(toks[i - 3], {"CONVERT", "TRY_CONVERT"});
                f.typeLength = (before && isWord(*before, "AS")) || convertType || isWord(*prev, "INDEX");
                // The date part of the date functions is a keyword, also when written as a text.
                if (isAnyWord(*prev, {"DATEPART", "DATEADD", "DATEDIFF", "DATENAME"})) keep[i + 1] = true;
            }
            frames.push_back(f);
            continue;
        }
        if (isOp(t, ")")) {
            if (frames.size() > 1) frames.pop_back();
            continue;
        }
        if (isWord(t, "BY") && prev && isAnyWord(*prev, {"ORDER", "GROUP"})) {
            frames.back().ordering = true;
            continue;
        }
        if (isAnyWord(t, {"HAVING", "UNION", "EXCEPT", "INTERSECT", "OPTION", "FOR", "LIMIT", "OFFSET", "WHERE",
                          "FROM", "SELECT"})) {
            frames.back().ordering = false;
            continue;
        }
        if (t.kind == Tok::Number) {
            bool itemStart = !prev || isOp(*prev, ",") || isWord(*prev, "BY");
            bool itemEnd = next.kind == Tok::End || isOp(next, ",") || isOp(next, ")") || isAnyWord(next, {"ASC", "DESC"});
            if (frames.back().typeLength || (frames.back().ordering && itemStart && itemEnd)) keep[i] = true;
            // The operand of a bitwise NOT: a bound value there has no type
            // an engine that types parameters by their place could give it.
            if (prev && isOp(*prev, "~")) keep[i] = true;
        } else if (t.kind == Tok::String && prev) {
            // An alias: "AS 'x'", or "'x' = value" as a select item.
            if (isWord(*prev, "AS")) keep[i] = true;
            if (isOp(next, "=") && (isOp(*prev, ",") || isAnyWord(*prev, {"SELECT", "DISTINCT", "ALL"}))) keep[i] = true;
        }
    }

    // The values and the shape key. The lifted tokens and their types are
    // built only when the shape is not cached yet: most texts share a shape
    // met before, and their translation is the cached one.
    struct Lift {
        size_t at;    // the literal's first token (its sign, if any)
        size_t last;  // its last token
        const char* type;
    };
    ParameterizedFragment out;
    std::vector<Lift> lifts;
    std::string key(1, static_cast<char>(role));
    key.reserve(text.size() + 16);
    for (size_t i = 0; i < toks.size(); ++i) {
        const Token& t = toks[i];
        Value v;
        const char* type = nullptr;
        size_t used = i;
        if (t.kind == Tok::String && !keep[i]) {
            v = Value::text(t.text);
            type = "NVARCHAR(4000)";
        } else if (t.kind == Tok::Number && !keep[i] && numberValue(t.text, false, v)) {
            type = v.type == Value::Type::Integer ? "BIGINT" : "FLOAT";
        } else if (isOp(t, "-") && i + 1 < end && toks[i + 1].kind == Tok::Number && !keep[i + 1] &&
                   signPosition(toks, i) && numberValue(toks[i + 1].text, true, v)) {
            type = v.type == Value::Type::Integer ? "BIGINT" : "FLOAT";
            used = i + 1;
        }
        if (type) {
            std::string name = "@";
            name += prefix;
            name += std::to_string(out.params.size() + 1);
            out.params.emplace_back(std::move(name), std::move(v));
            lifts.push_back({i, used, type});
            key += '\x01';
            key += type[0];
            i = used;
            continue;
        }
        key += static_cast<char>('A' + static_cast<int>(t.kind));
        key += t.text;
        key += '\x1f';
    }

    if (auto s = shapeCache().get(key)) {
        if (s->lifted) {
            out.sql = s->sql;
            trimCompared(out, *s);
            return out;
        }
        out.params.clear();
        out.sql = asWritten();
        return out;
    }
    std::vector<Token> lifted;
    lifted.reserve(toks.size());
    VarTypes types;
    std::vector<std::string> keys;  // of the parameters, in their order
    size_t next = 0;
    for (size_t i = 0; i < toks.size(); ++i) {
        if (next < lifts.size() && lifts[next].at == i) {
            const Lift& l = lifts[next];
            Token p;
            p.kind = Tok::Var;
            p.text = out.params[next].first;
            p.up = p.text.substr(1);
            for (auto& c : p.up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            p.pos = toks[i].pos;
            keys.push_back(varKey(p.up));
            types[keys.back()] = l.type;
            lifted.push_back(std::move(p));
            i = l.last;
            ++next;
            continue;
        }
        lifted.push_back(toks[i]);
    }
    auto shape = std::make_shared<LiftedTranslation>();
    std::vector<std::string> compared;
    try {
        shape->sql = setList ? translateSetListRange(lifted, 0, lifted.size() - 1, &types, nullptr)
                             : translateFragmentRange(lifted, 0, lifted.size() - 1, &types, nullptr, &compared);
    } catch (const Error&) {
        // A construct that needs its constants as written: this shape is
        // translated text by text (an error of the text itself surfaces here).
        out.params.clear();
        out.sql = asWritten();
        shape->lifted = false;
        shapeCache().put(key, shape);
        return out;
    }
    if (out.params.empty()) shape->lifted = true;
    const bool trims = !compared.empty() && processDialect().trailingBlanksCount();
    for (size_t i = 0; trims && i < keys.size(); ++i)
        if (std::find(compared.begin(), compared.end(), keys[i]) != compared.end()) shape->compared.push_back(i);
    shapeCache().put(key, shape);
    out.sql = shape->sql;
    trimCompared(out, *shape);
    return out;
}

}  // namespace tsql
