// The helpers and the fixture the engine tests share: a statement run to
// its end, a query's rows with each value shown by type and content, and
// PgEngine, a connection to a fresh schema of the PostgreSQL test server
// (scripts/pg-test-cluster.sh).
#pragma once
#include "../../../support/PgTestServer.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBconnection.h"
#include "db/tsql/dialect/Dialect.h"
#include "db/engine/Engine.h"
#include "db/engine/postgres/PgEngine.h"
#include "db/engine/sqlite/SqliteEngine.h"
#include "util/Settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace enginetest {

using krdb::engine::DriverConnection;
using krdb::engine::Statement;
using tsql::Value;
namespace code = krdb::engine::code;

inline Value blob(std::string bytes) {
    Value v = Value::text(std::move(bytes));
    v.type = Value::Type::Blob;
    return v;
}

// A value as a comparable text: its type and its exact content.
inline std::string shown(const Value& v) {
    char buf[64];
    switch (v.type) {
        case Value::Type::Null: return "null";
        case Value::Type::Integer: return "int " + std::to_string(v.i);
        case Value::Type::Real: std::snprintf(buf, sizeof buf, "real %.17g", v.r); return buf;
        case Value::Type::Text: return "text '" + v.s + "'";
        case Value::Type::Blob: {
            std::string h = "blob ";
            for (unsigned char c : v.s) {
                std::snprintf(buf, sizeof buf, "%02x", c);
                h += buf;
            }
            return h;
        }
    }
    return "?";
}

// Runs one statement with its parameters to its end; the code of the
// failing call, or kDone.
inline int run(DriverConnection& c, const std::string& sql, const std::vector<Value>& params = {}) {
    std::unique_ptr<Statement> st;
    int rc = c.prepare(sql, st);
    if (rc != code::kOk) return rc;
    if (!params.empty() && (rc = st->bindAll(1, params.data(), params.size())) != code::kOk) return rc;
    while ((rc = st->step()) == code::kRow) {
    }
    return rc;
}

// The rows of a query, each value shown.
inline std::vector<std::vector<std::string>> rows(DriverConnection& c, const std::string& sql, const std::vector<Value>& params = {}) {
    std::unique_ptr<Statement> st;
    std::vector<std::vector<std::string>> out;
    EXPECT_EQ(code::kOk, c.prepare(sql, st)) << sql << ": " << c.lastError();
    if (!st) return out;
    if (!params.empty()) {
        EXPECT_EQ(code::kOk, st->bindAll(1, params.data(), params.size()));
    }
    std::vector<Value> row;
    int rc;
    while ((rc = st->step()) == code::kRow) {
        // A statement prepared at its first run has its columns from then on.
        row.resize(st->columnCount());
        st->readRow(row.data(), row.size());
        out.emplace_back();
        for (const Value& v : row) out.back().push_back(shown(v));
    }
    EXPECT_EQ(code::kDone, rc) << sql << ": " << c.lastError();
    return out;
}

inline int64_t count(DriverConnection& c, const std::string& table) {
    std::unique_ptr<Statement> st;
    if (c.prepare("SELECT count(*) FROM " + table, st) != code::kOk || st->step() != code::kRow) return -1;
    return st->columnInt64(0);
}

// A connection to a fresh schema of the test server, made the search path;
// the schema is dropped after the test.
class PgEngine : public ::testing::Test {
protected:
    void SetUp() override {
        const testpg::Server& s = testpg::server();
        if (!s.skip.empty()) GTEST_SKIP() << s.skip;
        m_schema = testpg::freshSchema();
        m_conn = open();
        ASSERT_EQ(code::kOk, m_conn->exec("CREATE SCHEMA " + m_schema + "; SET search_path TO " + m_schema))
            << m_conn->lastError();
    }
    void TearDown() override {
        m_conn.reset();
        if (!m_schema.empty()) open()->exec("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
    }
    std::unique_ptr<DriverConnection> open() {
        std::unique_ptr<DriverConnection> c = krdb::engine::postgres::engine().open(testpg::server().conninfo);
        c->exec("SET search_path TO " + m_schema);
        return c;
    }
    std::string m_schema;
    std::unique_ptr<DriverConnection> m_conn;
};

}  // namespace enginetest
