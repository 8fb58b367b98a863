// How the PostgreSQL server reads a statement's text; see PgText.h.
#include "db/engine/postgres/PgText.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace krdb {
namespace engine {
namespace postgres {

// When s[i] opens a quoted text, a quoted name, a dollar-quoted text or a
// comment: the index just past it (or n when it runs to the end); else i.
size_t pastQuoteOrComment(const char* s, size_t n, size_t i) {
    const char c = s[i];
    if (c == '\'' || c == '"') {
        // E'...' escapes with backslashes; everything else doubles the quote.
        const bool escapes = c == '\'' && i > 0 && (s[i - 1] == 'E' || s[i - 1] == 'e') &&
                             (i == 1 || !isWordChar(s[i - 2]));
        for (size_t j = i + 1; j < n; ++j) {
            if (escapes && s[j] == '\\') {
                ++j;
            } else if (s[j] == c) {
                if (j + 1 < n && s[j + 1] == c) ++j;
                else return j + 1;
            }
        }
        return n;
    }
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
        const void* eol = std::memchr(s + i, '\n', n - i);
        return eol ? static_cast<size_t>(static_cast<const char*>(eol) - s) + 1 : n;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {  // comments nest
        int depth = 0;
        for (size_t j = i; j + 1 < n; ++j) {
            if (s[j] == '/' && s[j + 1] == '*') ++depth, ++j;
            else if (s[j] == '*' && s[j + 1] == '/' && --depth == 0) return j + 2;
            else if (s[j] == '*' && s[j + 1] == '/') ++j;
        }
        return n;
    }
    if (c == '$' && (i == 0 || !isWordChar(s[i - 1]))) {  // $tag$ ... $tag$ (not $1)
        size_t j = i + 1;
        if (j < n && s[j] >= '0' && s[j] <= '9') return i;
        while (j < n && isWordChar(s[j])) ++j;
        if (j >= n || s[j] != '$') return i;
        const std::string tag(s + i, j + 1 - i);
        for (size_t k = j + 1; k + tag.size() <= n; ++k)
            if (std::memcmp(s + k, tag.data(), tag.size()) == 0) return k + tag.size();
        return n;
    }
    return i;
}

bool appendInputText(const tsql::Value& v, std::string& out) {
    switch (v.type) {
        case tsql::Value::Type::Integer: out += std::to_string(v.i); return true;
        case tsql::Value::Type::Real: {
            if (std::isnan(v.r)) {
                out += "NaN";
            } else if (std::isinf(v.r)) {
                out += v.r > 0 ? "Infinity" : "-Infinity";
            } else {
                char t[32];
                std::snprintf(t, sizeof t, "%.17g", v.r);
                out += t;
            }
            return true;
        }
        case tsql::Value::Type::Blob: {
            static const char hex[] = "0123456789abcdef";
            out += "\\\\x";
            for (unsigned char ch : v.s) {
                out += hex[ch >> 4];
                out += hex[ch & 15];
            }
            return true;
        }
        default: return false;
    }
}

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
