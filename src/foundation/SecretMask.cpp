// Secret values kept out of the debug log; see SecretMask.h.
#include "foundation/SecretMask.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace krdb {

const char* const kSecretMask = "******";

namespace {

enum class Kind { Name, Literal, Number, Op, Open, Close, Other };

struct Token {
    Kind kind;
    size_t begin, end;  // span in the text
    std::string name;   // Name: the bare identifier; Op: the operator
};

bool isWordChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '@' || c == '#' || c == '$' || u >= 0x80;
}

// Splits the text into the tokens the rule needs; blanks and comments are
// dropped. An unterminated literal or quoted name runs to the end.
std::vector<Token> scan(const std::string& s) {
    std::vector<Token> out;
    size_t i = 0, n = s.size();
    while (i < n) {
        char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t e = s.find("*/", i + 2);
            i = e == std::string::npos ? n : e + 2;
        } else if (c == '\'' || ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'' &&
                                 (i == 0 || !isWordChar(s[i - 1])))) {
            size_t b = i;
            i += c == '\'' ? 1 : 2;
            while (i < n) {
                if (s[i] == '\'') {
                    if (i + 1 < n && s[i + 1] == '\'') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
                if (i == n) break;
            }
            out.push_back({Kind::Literal, b, i, ""});
        } else if (c == '[' || c == '"') {
            char close = c == '[' ? ']' : '"';
            size_t b = i;
            std::string name;
            ++i;
            while (i < n) {
                if (s[i] == close) {
                    if (i + 1 < n && s[i + 1] == close) {
                        name += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += s[i++];
            }
            out.push_back({Kind::Name, b, i, name});
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            size_t b = i;
            while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.' ||
                             ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
                ++i;
            out.push_back({Kind::Number, b, i, ""});
        } else if (isWordChar(c)) {
            size_t b = i;
            while (i < n && isWordChar(s[i])) ++i;
            out.push_back({Kind::Name, b, i, s.substr(b, i - b)});
        } else if (c == '(') {
            out.push_back({Kind::Open, i, i + 1, "("});
            ++i;
        } else if (c == ')') {
            out.push_back({Kind::Close, i, i + 1, ")"});
            ++i;
        } else if (std::strchr("=<>!|+-*/%&^~.,;", c)) {
            size_t b = i;
            std::string op(1, c);
            ++i;
            if (c == '!') {  // the server reads "! =" with blanks between as "!="
                size_t j = i;
                while (j < n && (s[j] == ' ' || s[j] == '\t')) ++j;
                if (j < n && (s[j] == '=' || s[j] == '<' || s[j] == '>')) {
                    op += s[j];
                    i = j + 1;
                }
            } else if ((c == '<' && i < n && (s[i] == '=' || s[i] == '>')) || (c == '>' && i < n && s[i] == '=') ||
                       (c == '=' && i < n && s[i] == '=') || (c == '|' && i < n && s[i] == '|')) {
                op += s[i++];
            }
            out.push_back({Kind::Op, b, i, op});
        } else {
            out.push_back({Kind::Other, i, i + 1, ""});
            ++i;
        }
    }
    return out;
}

bool isWord(const Token& t, const char* word) { return t.kind == Kind::Name && strcasecmp(t.name.c_str(), word) == 0; }

bool isComparison(const Token& t) {
    static const char* const ops[] = {"=", "==", "<>", "!=", "!<", "!>", "<", ">", "<=", ">="};
    if (t.kind != Kind::Op) return false;
    for (const char* op : ops)
        if (t.name == op) return true;
    return false;
}

// Index just past the parenthesis that closes the one at `open`.
size_t pastClose(const std::vector<Token>& t, size_t open) {
    int depth = 0;
    for (size_t k = open; k < t.size(); ++k) {
        if (t[k].kind == Kind::Open) ++depth;
        if (t[k].kind == Kind::Close && --depth == 0) return k + 1;
    }
    return t.size();
}

// The end (token index) of the one value starting at k, or k when there is none.
size_t oneValue(const std::vector<Token>& t, size_t k) {
    if (k >= t.size()) return k;
    if (t[k].kind == Kind::Op && (t[k].name == "-" || t[k].name == "+") && k + 1 < t.size() &&
        t[k + 1].kind == Kind::Number)
        return k + 2;
    if (t[k].kind == Kind::Literal || t[k].kind == Kind::Number) return k + 1;
    if (t[k].kind == Kind::Open) return pastClose(t, k);
    if (t[k].kind == Kind::Name) {  // a function call, dotted names included: dbo.f(...)
        size_t j = k + 1;
        while (j + 1 < t.size() && t[j].kind == Kind::Op && t[j].name == "." && t[j + 1].kind == Kind::Name) j += 2;
        if (j < t.size() && t[j].kind == Kind::Open) return pastClose(t, j);
    }
    return k;
}

// The end of a value and whatever + or || joins to it.
size_t joinedValue(const std::vector<Token>& t, size_t k) {
    size_t end = oneValue(t, k);
    while (end > k && end + 1 < t.size() && t[end].kind == Kind::Op && (t[end].name == "+" || t[end].name == "||")) {
        size_t next = oneValue(t, end + 1);
        if (next == end + 1) break;
        end = next;
    }
    return end;
}

bool isSecret(const Token& t, const std::vector<std::string>& names) {
    if (t.kind != Kind::Name) return false;
    for (const auto& n : names)
        if (strcasecmp(trimBlanks(t.name).c_str(), n.c_str()) == 0) return true;
    return false;
}

}  // namespace

std::string maskSecretValues(const std::string& sql, const std::vector<std::string>& secretNames) {
    if (secretNames.empty() || sql.empty()) return sql;
    std::vector<Token> t = scan(sql);
    // Spans (in tokens) to mask, as [from, to).
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t i = 0; i < t.size(); ++i) {
        if (!isSecret(t[i], secretNames)) continue;
        if (i + 1 < t.size() && t[i + 1].kind == Kind::Op && t[i + 1].name == ".") continue;  // a qualifier
        // name <op> value
        size_t j = i + 1;
        if (j < t.size() && isWord(t[j], "NOT")) ++j;
        if (j < t.size() && (isComparison(t[j]) || isWord(t[j], "LIKE") || isWord(t[j], "IN"))) {
            size_t from = j + 1, to = joinedValue(t, from);
            if (to > from) spans.push_back({from, to});
        }
        // value <op> name: a literal or number just before the operator
        if (i >= 2 && isComparison(t[i - 1]) &&
            (t[i - 2].kind == Kind::Literal || t[i - 2].kind == Kind::Number || t[i - 2].kind == Kind::Close)) {
            size_t to = i - 1, from = i - 2;
            if (t[from].kind == Kind::Close) {
                int depth = 0;
                for (size_t k = from + 1; k-- > 0;) {
                    if (t[k].kind == Kind::Close) ++depth;
                    if (t[k].kind == Kind::Open && --depth == 0) {
                        from = k;
                        break;
                    }
                }
                if (from > 0 && t[from - 1].kind == Kind::Name) --from;  // a function call
            } else if (from > 0 && t[from - 1].kind == Kind::Op && t[from - 1].name == "-") {
                --from;
            }
            spans.push_back({from, to});
        }
    }
    if (spans.empty()) return sql;
    std::string out;
    size_t at = 0;
    std::vector<std::pair<size_t, size_t>> chars;
    for (auto& sp : spans) chars.push_back({t[sp.first].begin, t[sp.second - 1].end});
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
