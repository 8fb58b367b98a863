// The standard safe form for outside text placed inside a quoted literal of a
// T-SQL format such as "name = N'%s'": the value's single quotes are doubled
// so the text stays one literal whatever it holds. For a value meant
// literally inside a LIKE pattern, the pattern characters are also escaped
// with the server's bracket classes ("[%]", "[_]", "[[]"). A text holding
// the character NUL, which the statement would read only up to it, is noted
// so that the statement it goes into is refused (krdb::noteCallersText).
#pragma once
#include "db/layer/DBnames.h"

#include <string>

namespace krdb {

// "O'Brien" -> "O''Brien"
inline std::string sqlText(const std::string& value) {
    noteCallersText(value);
    std::string out;
    out.reserve(value.size() + 4);
    for (char c : value) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

// "50%_off[x]" -> "50[%][_]off[[]x]"; quotes doubled as by sqlText.
inline std::string sqlLikeLiteral(const std::string& value) {
    noteCallersText(value);
    std::string out;
    out.reserve(value.size() + 8);
    for (char c : value) {
        switch (c) {
            case '%': out += "[%]"; break;
            case '_': out += "[_]"; break;
            case '[': out += "[[]"; break;
            case '\'': out += "''"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace krdb
