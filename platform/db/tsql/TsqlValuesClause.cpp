// The values clause as the library formats it for a procedure call
// ("12,N'O''Brien','x',-3"), parsed back into values.
#include "db/tsql/Tsql.h"
#include "db/tsql/TsqlLexer.h"

#include <cerrno>
#include <cstdlib>

namespace tsql {

using namespace detail;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' || c == '@' ||
           c == '#' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// Reads the clause when it holds only what the library writes into one
// (whole numbers of up to 18 digits, 'text' and N'text' with doubled quotes,
// NULL, commas, blanks): one pass, no tokens. False for anything else,
// which the lexer reads (the same values, or its error).
bool readPlain(const std::string& c, std::vector<Value>& out) {
    const size_t n = c.size();
    size_t i = 0;
    auto blanks = [&] {
        while (i < n && (c[i] == ' ' || c[i] == '\t' || c[i] == '\r' || c[i] == '\n')) ++i;
    };
    blanks();
    if (i == n) return true;
    for (;;) {
        if (i == n) return false;
        const char ch = c[i];
        if (ch == '-' || ch == '+' || isDigit(ch)) {
            const bool neg = ch == '-';
            if (!isDigit(ch)) ++i;
            const size_t from = i;
            long long v = 0;
            // At most 18 digits are read into the number (more could overflow
            // it); a longer one is left to the lexer.
            while (i < n && isDigit(c[i])) {
                if (i - from < 18) v = v * 10 + (c[i] - '0');
                ++i;
            }
            if (i == from || i - from > 18 || (i < n && isWordChar(c[i]))) return false;
            out.push_back(Value::integer(neg ? -v : v));
        } else if (ch == '\'' || ((ch == 'N' || ch == 'n') && i + 1 < n && c[i + 1] == '\'')) {
            i += ch == '\'' ? 1 : 2;
            std::string text;
            for (;;) {
                if (i == n) return false;
                if (c[i] == '\'') {
                    if (i + 1 < n && c[i + 1] == '\'') {
                        text += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += c[i++];
            }
            out.push_back(Value::text(std::move(text)));
        } else if (n - i >= 4 && (c[i] | 0x20) == 'n' && (c[i + 1] | 0x20) == 'u' && (c[i + 2] | 0x20) == 'l' &&
                   (c[i + 3] | 0x20) == 'l' && (i + 4 == n || !isWordChar(c[i + 4]))) {
            i += 4;
            out.push_back(Value::null());
        } else {
            return false;
        }
        blanks();
        if (i == n) return true;
        if (c[i] != ',') return false;
        ++i;
        blanks();
    }
}

}  // namespace

std::vector<Value> parseValuesClause(const std::string& clause) {
    std::vector<Value> out;
    if (readPlain(clause, out)) return out;
    out.clear();
    std::vector<Token> t = lex(clause);
    size_t i = 0;
    if (t[0].kind == Tok::End) return out;
    for (;;) {
        bool neg = false;
        if (isOp(t[i], "-") || isOp(t[i], "+")) {
            neg = t[i].text == "-";
            ++i;
            if (t[i].kind != Tok::Number) throw Error("Malformed values clause near offset " + std::to_string(t[i].pos) + ".");
        }
        const Token& x = t[i];
        if (x.kind == Tok::Number) {
            bool isInt = x.text.find_first_of(".eE") == std::string::npos;
            if (isInt) {
                errno = 0;
                long long v = std::strtoll(x.text.c_str(), nullptr, 10);
                if (errno == ERANGE) throw Error("Integer out of range in values clause: " + x.text);
                out.push_back(Value::integer(neg ? -v : v));
            } else {
                double d = std::strtod(x.text.c_str(), nullptr);
                out.push_back(Value::real(neg ? -d : d));
            }
        } else if (x.kind == Tok::String) {
            out.push_back(Value::text(x.text));
        } else if (isWord(x, "NULL")) {
            out.push_back(Value::null());
        } else {
            throw Error("Malformed values clause near '" + x.text + "' (offset " + std::to_string(x.pos) + ").");
        }
        ++i;
        if (t[i].kind == Tok::End) break;
        if (!isOp(t[i], ",")) throw Error("Malformed values clause near '" + t[i].text + "' (offset " + std::to_string(t[i].pos) + ").");
        ++i;
        if (t[i].kind == Tok::End) throw Error("Malformed values clause: a value is missing after the last ','.");
    }
    return out;
}

}  // namespace tsql
