// Secret values kept out of the debug log; see SecretMask.h.
#include "foundation/SecretMask.h"

#include "db/tsql/TsqlLexer.h"

#include <algorithm>
#include <strings.h>

namespace krdb {

const char* const kSecretMask = "******";

namespace {

using tsql::detail::isOp;
using tsql::detail::isWord;
using tsql::detail::Tok;
using tsql::detail::Token;

// A name: bare, [bracketed], "quoted", @variable or #temp.
bool isName(const Token& t) {
    return t.kind == Tok::Ident || t.kind == Tok::QIdent || t.kind == Tok::Var || t.kind == Tok::SysVar ||
           t.kind == Tok::Temp;
}
bool isLiteral(const Token& t) { return t.kind == Tok::String; }
bool isNumber(const Token& t) { return t.kind == Tok::Number || t.kind == Tok::Hex; }
bool isOpen(const Token& t) { return isOp(t, "("); }
bool isClose(const Token& t) { return isOp(t, ")"); }

bool isComparison(const Token& t) {
    static const char* const ops[] = {"=", "==", "<>", "!=", "!<", "!>", "<", ">", "<=", ">="};
    if (t.kind != Tok::Op) return false;
    for (const char* op : ops)
        if (t.text == op) return true;
    return false;
}

// Index just past the parenthesis that closes the one at `open`.
size_t pastClose(const std::vector<Token>& t, size_t open) {
    int depth = 0;
    for (size_t k = open; k < t.size(); ++k) {
        if (isOpen(t[k])) ++depth;
        if (isClose(t[k]) && --depth == 0) return k + 1;
    }
    return t.size();
}

// The end (token index) of the one value starting at k, or k when there is none.
size_t oneValue(const std::vector<Token>& t, size_t k) {
    if (k >= t.size()) return k;
    if ((isOp(t[k], "-") || isOp(t[k], "+")) && k + 1 < t.size() && isNumber(t[k + 1])) return k + 2;
    if (isLiteral(t[k]) || isNumber(t[k])) return k + 1;
    if (isOpen(t[k])) return pastClose(t, k);
    if (isName(t[k])) {  // a function call, dotted names included: dbo.f(...)
        size_t j = k + 1;
        while (j + 1 < t.size() && isOp(t[j], ".") && isName(t[j + 1])) j += 2;
        if (j < t.size() && isOpen(t[j])) return pastClose(t, j);
    }
    return k;
}

// The end of a value and whatever + or || joins to it.
size_t joinedValue(const std::vector<Token>& t, size_t k) {
    size_t end = oneValue(t, k);
    while (end > k && end + 1 < t.size() && (isOp(t[end], "+") || isOp(t[end], "||"))) {
        size_t next = oneValue(t, end + 1);
        if (next == end + 1) break;
        end = next;
    }
    return end;
}

bool isSecret(const Token& t, const std::vector<std::string>& names) {
    if (!isName(t)) return false;
    for (const auto& n : names)
        if (strcasecmp(trimBlanks(t.text).c_str(), n.c_str()) == 0) return true;
    return false;
}

}  // namespace

std::string maskSecretValues(const std::string& sql, const std::vector<std::string>& secretNames) {
    if (secretNames.empty() || sql.empty()) return sql;
    std::vector<Token> t = tsql::detail::lex(sql, tsql::detail::LexMode::Lenient);
    t.pop_back();  // the End token
    // Spans (in tokens) to mask, as [from, to).
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t i = 0; i < t.size(); ++i) {
        if (!isSecret(t[i], secretNames)) continue;
        if (i + 1 < t.size() && isOp(t[i + 1], ".")) continue;  // a qualifier
        // name <op> value
        size_t j = i + 1;
        if (j < t.size() && isWord(t[j], "NOT")) ++j;
        if (j < t.size() && (isComparison(t[j]) || isWord(t[j], "LIKE") || isWord(t[j], "IN"))) {
            size_t from = j + 1, to = joinedValue(t, from);
            if (to > from) spans.push_back({from, to});
        }
        // value <op> name: a literal or number just before the operator
        if (i >= 2 && isComparison(t[i - 1]) &&
            (isLiteral(t[i - 2]) || isNumber(t[i - 2]) || isClose(t[i - 2]))) {
            size_t to = i - 1, from = i - 2;
            if (isClose(t[from])) {
                int depth = 0;
                for (size_t k = from + 1; k-- > 0;) {
                    if (isClose(t[k])) ++depth;
                    if (isOpen(t[k]) && --depth == 0) {
                        from = k;
                        break;
                    }
                }
                if (from > 0 && isName(t[from - 1])) {  // a function call, dotted names included
                    --from;
                    while (from >= 2 && isOp(t[from - 1], ".") && isName(t[from - 2])) from -= 2;
                }
            } else if (from > 0 && isOp(t[from - 1], "-")) {
                --from;
            }
            spans.push_back({from, to});
        }
    }
    if (spans.empty()) return sql;
    std::string out;
    size_t at = 0;
    std::vector<std::pair<size_t, size_t>> chars;
    for (auto& sp : spans) chars.push_back({t[sp.first].pos, t[sp.second - 1].end});
    std::sort(chars.begin(), chars.end());
    for (auto& c : chars) {
        if (c.first < at) {  // overlapping spans: extend the one already written
            if (c.second > at) at = c.second;
            continue;
        }
        out.append(sql, at, c.first - at);
        out += kSecretMask;
        at = c.second;
    }
    out.append(sql, at, std::string::npos);
    return out;
}

std::string maskSecretValues(const std::string& sql, const ObjectDecl& decl) {
    std::vector<std::string> names;
    for (int i = 0; i < decl.columnCount; ++i)
        if (decl.columns[i].secret) names.push_back(decl.columns[i].name);
    return maskSecretValues(sql, names);
}

bool hasSecretColumns(const ObjectDecl& decl) {
    for (int i = 0; i < decl.columnCount; ++i)
        if (decl.columns[i].secret) return true;
    return false;
}

}  // namespace krdb
