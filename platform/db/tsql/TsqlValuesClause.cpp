// The values clause as the library formats it for a procedure call
// ("12,N'O''Brien','x',-3"), parsed back into values.
#include "db/tsql/Tsql.h"
#include "db/tsql/TsqlLexer.h"

#include <cerrno>
#include <cstdlib>

namespace tsql {

using namespace detail;

std::vector<Value> parseValuesClause(const std::string& clause) {
    std::vector<Value> out;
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
