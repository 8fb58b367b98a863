// A batch's or procedure call's outcome as one text, for the runner's tests:
// rows separated by ';', values by ','; NULL as "NULL"; a failure as
// "ERR<code>: <message>".
#pragma once
#include "db/tsql/Tsql.h"
#include "db/tsql/TsqlValue.h"

#include <string>

namespace batchoutcome {

inline std::string text(int rc, const tsql::ResultSet& rs, const std::string& err) {
    if (rc) return "ERR" + std::to_string(rc) + ": " + err;
    std::string s;
    for (size_t r = 0; r < rs.rowCount(); ++r) {
        size_t width = 0;
        const tsql::Value* row = rs.row(r, width);
        for (size_t c = 0; c < width; ++c) {
            const tsql::Value& v = row[c];
            s += (r && !c ? ";" : c ? "," : "");
            switch (v.type) {
            case tsql::Value::Type::Null: s += "NULL"; break;
            case tsql::Value::Type::Integer: s += std::to_string(v.i); break;
            case tsql::Value::Type::Real: s += std::to_string(v.r); break;
            default: s += v.s;
            }
        }
    }
    return s;
}

}  // namespace batchoutcome
