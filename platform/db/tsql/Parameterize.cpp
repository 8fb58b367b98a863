// Lifting the literal constants of a fragment into parameters; see Parameterize.h.
#include "db/tsql/Parameterize.h"

#include "db/tsql/LruCache.h"
#include "db/tsql/TsqlLexer.h"
#include "db/tsql/TsqlTranslate.h"
#include "db/tsql/TsqlValue.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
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
void trimCompared(ParameterizedFragment& out, const std::vector<size_t>& compared) {
    for (size_t i : compared) {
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

// Texts that differ only in what their string literals hold ("GUID = 'a'",
// "GUID = 'b'": a look-up by a name or a GUID, a new text at every call)
// have one translation, found by the text with those contents left out
// and without reading the text for its tokens: the translation, and of
// each literal whether it became a parameter (and which) or stayed as
// written, depend on nothing else. A quote starts a literal wherever the
// lexer's does, outside a comment or a quoted identifier; a text with
// either (or an unclosed literal) is read in full as before.
struct QuickShape {
    std::string key;  // the role, then the text with each literal's contents left out
    unsigned epoch = 0;
    std::string sql;
    std::vector<std::pair<std::string, Value>> params;  // as the text that made the entry gave them
    std::vector<int> paramOfLiteral;  // each literal's parameter, or -1: kept as written
    std::vector<std::string> kept;    // what the kept literals held: another text is another translation
    std::vector<size_t> compared;     // the parameters trimCompared trims
};

struct QuickShapes {
    static constexpr size_t kSlots = 64;
    std::array<QuickShape, kSlots> slots;
    std::string key;                               // the look-up's key, built in place
    std::vector<std::pair<size_t, size_t>> spans;  // each literal's contents, quotes left out
};
QuickShapes& quickShapes() {
    thread_local QuickShapes q;
    return q;
}

// Builds the key and the literals' spans; false where the text must be read in full.
bool maskLiterals(const std::string& text, FragmentRole role, std::string& key,
                  std::vector<std::pair<size_t, size_t>>& spans) {
    key.assign(1, static_cast<char>(role));
    spans.clear();
    const size_t n = text.size();
    size_t from = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '[' || c == '"') return false;
        if ((c == '-' || c == '/') && i + 1 < n && text[i + 1] == (c == '-' ? '-' : '*')) return false;
        if (c != '\'') continue;
        const size_t start = i + 1;
        for (i = start;; ++i) {
            if (i >= n) return false;
            if (text[i] != '\'') continue;
            if (i + 1 < n && text[i + 1] == '\'') {
                ++i;
                continue;
            }
            break;
        }
        key.append(text, from, start - from);
        spans.emplace_back(start, i);
        from = i;
    }
    key.append(text, from, n - from);
    return true;
}

// A literal's value as the lexer reads it: '' is one quote.
void literalValue(const std::string& text, std::pair<size_t, size_t> span, std::string& out) {
    out.clear();
    for (size_t i = span.first; i < span.second; ++i) {
        out += text[i];
        if (text[i] == '\'') ++i;
    }
}

size_t quickSlot(const std::string& key) { return std::hash<std::string>()(key) % QuickShapes::kSlots; }

}  // namespace

ParameterizedFragment parameterizeFragment(const std::string& text, FragmentRole role) {
    QuickShapes& quick = quickShapes();
    const bool maskable = maskLiterals(text, role, quick.key, quick.spans);
    if (maskable) {
        const QuickShape& q = quick.slots[quickSlot(quick.key)];
        if (q.epoch == krdb::engine::epoch() && q.key == quick.key && q.paramOfLiteral.size() == quick.spans.size()) {
            ParameterizedFragment out;
            out.params = q.params;
            std::string held;
            bool same = true;
            for (size_t j = 0, k = 0; j < quick.spans.size() && same; ++j) {
                const int p = q.paramOfLiteral[j];
                if (p >= 0) {
                    literalValue(text, quick.spans[j], out.params[static_cast<size_t>(p)].second.s);
                } else {
                    literalValue(text, quick.spans[j], held);
                    same = held == q.kept[k++];
                }
            }
            if (same) {
                out.sql = q.sql;
                trimCompared(out, q.compared);
                return out;
            }
        }
    }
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

    // The translation found or made, kept for the texts of the same quick key.
    auto remember = [&](const LiftedTranslation& shape) {
        if (!maskable) return;
        QuickShape q;
        size_t lifted = 0;
        for (size_t i = 0; i < toks.size(); ++i) {
            while (lifted < lifts.size() && lifts[lifted].last < i) ++lifted;
            if (toks[i].kind != Tok::String) continue;
            if (lifted < lifts.size() && lifts[lifted].at == i) {
                q.paramOfLiteral.push_back(static_cast<int>(lifted));
            } else {
                q.paramOfLiteral.push_back(-1);
                q.kept.push_back(toks[i].text);
            }
        }
        if (q.paramOfLiteral.size() != quick.spans.size()) return;  // not read alike: not kept
        for (size_t j = 0; j < quick.spans.size(); ++j) {
            const int p = q.paramOfLiteral[j];
            if (p >= 0 && out.params[static_cast<size_t>(p)].second.type != Value::Type::Text) return;
        }
        q.key = quick.key;
        q.epoch = krdb::engine::epoch();
        q.sql = shape.sql;
        q.params = out.params;
        q.compared = shape.compared;
        quick.slots[quickSlot(quick.key)] = std::move(q);
    };
    if (auto s = shapeCache().get(key)) {
        if (s->lifted) {
            remember(*s);
            out.sql = s->sql;
            trimCompared(out, s->compared);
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
    remember(*shape);
    out.sql = shape->sql;
    trimCompared(out, shape->compared);
    return out;
}

}  // namespace tsql
