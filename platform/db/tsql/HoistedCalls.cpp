// dbo. calls taken out of a statement's text; see HoistedCalls.h.
#include "db/tsql/HoistedCalls.h"

#include "db/tsql/ExpressionScanner.h"
#include "db/tsql/LruCache.h"

#include <cctype>
#include <strings.h>

namespace tsql {
namespace batch {

namespace {
// Past a quoted text or name starting at i (its doubled quotes inside).
size_t pastQuoted(const std::string& s, size_t i) {
    const char q = s[i];
    for (++i; i < s.size(); ++i) {
        if (s[i] != q) continue;
        if (i + 1 < s.size() && s[i + 1] == q) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return s.size();
}

// The position after the parenthesis that closes the one opened at open,
// or npos.
size_t pastClose(const std::string& s, size_t open) {
    int depth = 0;
    for (size_t i = open; i < s.size();) {
        const char c = s[i];
        if (c == '\'' || c == '"') {
            i = pastQuoted(s, i);
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) return i + 1;
        ++i;
    }
    return std::string::npos;
}

bool nameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Whether translated arguments name no column: every name in them is a
// function's (followed by '(' or '.'), a variable's or a cast's type
// (after ':'), a collation's, or a word of the language. A quoted name
// counts as a column unless a call follows it. Answers false rather than
// guess: the call then stays in the statement.
bool holdsNoColumn(const std::string& s) {
    static const char* const kWords[] = {"NULL", "CASE", "WHEN", "THEN", "ELSE", "END", "AND", "OR", "NOT", "IS",
                                         "AS", "IN", "LIKE", "ESCAPE", "BETWEEN", "TRUE", "FALSE"};
    bool collation = false;
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '\'') {
            i = pastQuoted(s, i);
            continue;
        }
        if (c == '"' || (nameChar(c) && !std::isdigit(static_cast<unsigned char>(c)))) {
            const size_t b = i;
            if (c == '"') i = pastQuoted(s, i);
            else
                while (i < s.size() && nameChar(s[i])) ++i;
            size_t n = i;
            while (n < s.size() && s[n] == ' ') ++n;
            const bool called = n < s.size() && (s[n] == '(' || s[n] == '.');
            const bool afterColon = b > 0 && s[b - 1] == ':';
            if (called || afterColon || collation) {
                collation = false;
                continue;
            }
            if (c == '"') return false;
            const std::string word = s.substr(b, i - b);
            if (strcasecmp(word.c_str(), "COLLATE") == 0) {
                collation = true;
                continue;
            }
            bool known = false;
            for (const char* w : kWords) known = known || strcasecmp(word.c_str(), w) == 0;
            if (!known) return false;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c)))
            while (i < s.size() && (nameChar(s[i]) || s[i] == '.')) ++i;  // 12, 1.5, 1e3
        else
            ++i;
    }
    return true;
}

std::shared_ptr<HoistedCalls> hoist(const std::string& sql, const krdb::engine::Dialect& dialect, size_t first) {
    const Spelling sp(dialect);
    auto out = std::make_shared<HoistedCalls>();
    size_t copied = 0;
    for (size_t i = 0; i < sql.size();) {
        if (sql.compare(i, sp.dboOpen.size(), sp.dboOpen) != 0) {
            // A quoted text or name is skipped whole: a call's spelling in it is no call.
            if (sql[i] == '\'' || sql[i] == '"') i = pastQuoted(sql, i);
            else ++i;
            continue;
        }
        // The call's name ends at its quote; its arguments' parenthesis follows.
        const size_t nameEnd = pastQuoted(sql, i + sp.dboOpen.size() - 1);
        const size_t open = sp.dboNameIsArgument ? i + sp.dboOpen.size() - 2 : nameEnd;
        const size_t end = open < sql.size() && sql[open] == '(' ? pastClose(sql, open) : std::string::npos;
        if (end == std::string::npos) break;
        // The arguments' text: after the name (and its comma), up to the closing parenthesis.
        size_t from = sp.dboNameIsArgument ? nameEnd : open + 1;
        while (from < end - 1 && (sql[from] == ' ' || (sp.dboNameIsArgument && sql[from] == ','))) ++from;
        const std::string arguments = sql.substr(from, end - 1 - from);
        HoistedCalls::Call c;
        c.call = ValueExpression::compileCall(sql.substr(i, end - i), dialect);
        if (!c.call) {
            if (!holdsNoColumn(arguments) || sql.find(sp.dboOpen, open) < end) {
                i = nameEnd;  // over columns, or over another call: a call among its arguments may go
                continue;
            }
            std::string name;
            const size_t nameAt = i + sp.dboOpen.size() - 1;
            for (size_t k = nameAt + 1; k + 1 < nameEnd; ++k) {
                name += sql[k];
                if (sql[k] == sp.dboQuote) ++k;
            }
            c.name = name;
            c.arguments = "SELECT " + arguments;
        } else {
            c.name = c.call->calledName();
        }
        out->sql.append(sql, copied, i - copied);
        out->calls.push_back(std::move(c));
        out->sql += dialect.variable(kHoistPrefix + std::to_string(first + out->calls.size()));
        copied = i = end;
    }
    if (out->calls.empty()) return nullptr;
    out->sql.append(sql, copied, std::string::npos);
    return out;
}
}  // namespace

std::shared_ptr<const HoistedCalls> hoistCalls(const std::string& sql, const krdb::engine::Dialect& dialect) {
    if (dialect.callsHostFunctions()) return nullptr;
    // What a text holds is worked out once; a text without a call is kept too.
    static detail::LruCache<std::shared_ptr<const HoistedCalls>> cache(4096);
    if (auto kept = cache.get(sql)) return *kept;
    std::shared_ptr<HoistedCalls> h;
    if (sql.find(Spelling(dialect).dboOpen) != std::string::npos) {
        // Calls among another's arguments go first; the one around them, once
        // its arguments are variables, in the next round.
        while (auto round = hoist(h ? h->sql : sql, dialect, h ? h->calls.size() : 0)) {
            if (!h) {
                h = std::move(round);
                continue;
            }
            for (auto& c : round->calls) h->calls.push_back(std::move(c));
            h->sql = std::move(round->sql);
        }
    }
    cache.put(sql, std::make_shared<const std::shared_ptr<const HoistedCalls>>(h));
    return h;
}

}  // namespace batch
}  // namespace tsql
