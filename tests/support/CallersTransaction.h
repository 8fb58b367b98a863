// Test helper: operations run on a transaction the caller started, checked to
// leave it the caller's. The helper starts the transaction and first writes a
// row of the caller's own (in a table of its own), then runs the operations in
// order, each with its expected result code. After each one the transaction is
// still started, and a connection of its own sees the whole database as it was
// before (nothing committed, the caller's row included); a writing operation
// has changed what the transaction sees, a reading one has not. After the
// caller's rollback the whole database is as it was.
//
//   expectCallersTransactionKept(path(), {
//       {"create", [&](DBtran* t) { return groups->create(g, err, t); }},
//       {"lookup", [&](DBtran* t) { return groups->lookup(g, err, t); }, kReads},
//   });
#pragma once
#include "db/DBconnection.h"
#include "db/DBtran.h"
#include "db/engine/sqlite/SqliteEngine.h"
#include "db/tsql/Tsql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

// What an operation does to the data its transaction sees.
enum CallerOpKind { kWrites, kReads };

struct CallerOp {
    CallerOp(std::string what, std::function<long long(DBtran*)> run, CallerOpKind kind = kWrites,
             long long rc = 0)
        : what(std::move(what)), run(std::move(run)), kind(kind), rc(rc) {}
    CallerOp(std::string what, std::function<long long(DBtran*)> run, long long rc)
        : CallerOp(std::move(what), std::move(run), kWrites, rc) {}
    std::string what;
    std::function<long long(DBtran*)> run;  // the operation on the caller's transaction: its result code
    CallerOpKind kind;
    long long rc;  // the result it must give
};

namespace callers_tran {

// Every row of every table of the database as one sorted list of "table: values" lines.
inline std::vector<std::string> wholeDatabase(sqlite3* db) {
    std::vector<std::string> tables, rows;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &st,
                           nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) tables.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    for (const auto& t : tables) {
        const std::string q = "SELECT * FROM \"" + t + "\"";
        if (sqlite3_prepare_v2(db, q.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            rows.push_back(t + ": <unreadable: " + sqlite3_errmsg(db) + ">");
            continue;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string r = t + ":";
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* v = sqlite3_column_text(st, c);
                r += " " + (v ? std::string(reinterpret_cast<const char*>(v), sqlite3_column_bytes(st, c))
                              : std::string("NULL"));
            }
            rows.push_back(r);
        }
        sqlite3_finalize(st);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The committed database, read on a connection of its own.
inline std::vector<std::string> committed(const std::string& path) {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        krdb::engine::sqlite::registerExtensions(db);
        rows = wholeDatabase(db);
    } else {
        rows.push_back(std::string("<cannot open ") + path + ">");
    }
    sqlite3_close(db);
    return rows;
}

// The rows only one side has, for a failure message ("+" after, "-" before).
inline std::string difference(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::vector<std::string> gone, added;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    std::string out;
    for (const auto& r : gone) out += "\n  - " + r;
    for (const auto& r : added) out += "\n  + " + r;
    return out.empty() ? "\n  (no row differs)" : out;
}

inline bool exec(sqlite3* db, const char* sql) {
    char* msg = nullptr;
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK;
    EXPECT_TRUE(ok) << (msg ? msg : "") << "\n" << sql;
    sqlite3_free(msg);
    return ok;
}

}  // namespace callers_tran

// See the top of the file. path: the test's database file.
inline void expectCallersTransactionKept(const std::string& path, const std::vector<CallerOp>& ops) {
    using namespace callers_tran;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr));
        sqlite3_busy_timeout(db, 5000);
        const bool made = exec(db, "CREATE TABLE IF NOT EXISTS tst_callers_work (n INTEGER)");
        sqlite3_close(db);
        ASSERT_TRUE(made);
    }
    const std::vector<std::string> before = committed(path);
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    sqlite3* inside = tran.connection()->handle();
    ASSERT_TRUE(exec(inside, "INSERT INTO tst_callers_work (n) VALUES (1)"));
    std::vector<std::string> seen = wholeDatabase(inside);
    for (const CallerOp& op : ops) {
        SCOPED_TRACE(op.what);
        EXPECT_EQ(op.rc, op.run(&tran));
        ASSERT_TRUE(tran.isStarted()) << "the caller's transaction was ended";
        const std::vector<std::string> now = committed(path);
        EXPECT_TRUE(now == before) << "committed:" << difference(before, now);
        std::vector<std::string> seenNow = wholeDatabase(inside);
        if (op.kind == kWrites)
            EXPECT_FALSE(seenNow == seen) << "the work is not in the caller's transaction";
        else
            EXPECT_TRUE(seenNow == seen) << "a read changed:" << difference(seen, seenNow);
        seen = std::move(seenNow);
    }
    ASSERT_EQ(0, tran.rollbackTran());
    const std::vector<std::string> after = committed(path);
    EXPECT_TRUE(after == before) << "left after the rollback:" << difference(before, after);
}
