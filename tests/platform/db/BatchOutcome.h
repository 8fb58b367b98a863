// A batch's or procedure call's outcome as one text, for the runner's tests:
// rows separated by ';', values by ','; NULL as "NULL"; a failure as
// "ERR<code>: <message>". And a connection of a test's own that keeps
// plans and statements, with its batches and calls answered so.
#pragma once
#include "../../support/TestDatabase.h"

#include "db/engine/Engine.h"
#include "db/tsql/StatementCache.h"
#include "db/tsql/Tsql.h"
#include "db/tsql/TsqlValue.h"

#include <memory>
#include <string>
#include <vector>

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

// A connection of its own that keeps plans and statements, as the library's do.
struct Kept {
    std::unique_ptr<krdb::engine::DriverConnection> db;
    std::unique_ptr<tsql::StatementCache> cache;
    explicit Kept(const std::string& path) : db(owndb::open(path)) {
        if (db) cache = std::make_unique<tsql::StatementCache>(db.get());
    }
    ~Kept() { cache.reset(); }
    std::string batch(const std::string& sql) {
        tsql::ResultSet rs;
        std::string err;
        const int rc = tsql::runBatch(db.get(), sql, {}, rs, err);
        return text(rc, rs, err);
    }
    std::string call(const std::string& name, const std::vector<tsql::Value>& args = {}) {
        tsql::ResultSet rs;
        std::string err;
        const int rc = tsql::execProcedure(db.get(), name, args, rs, err);
        return text(rc, rs, err);
    }
};

}  // namespace batchoutcome
