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
#include "OwnConnection.h"
#include "db/layer/DBconnection.h"
#include "db/layer/DBtran.h"
#include "db/tsql/dialect/Dialect.h"
#include "db/tsql/Tsql.h"

#include <gtest/gtest.h>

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
inline std::vector<std::string> wholeDatabase(krdb::engine::DriverConnection& db) {
    std::vector<std::string> rows;
    // The engine's own list of the schema's objects: its tables by name.
    for (const owndb::Row& t : owndb::query(db, db.dialect().schemaObjectsQuery()).rows) {
        if (t[0].value_or("") != "table") continue;
        const std::string name = t[1].value_or("");
        const owndb::Result r = owndb::query(db, "SELECT * FROM \"" + name + "\"");
        if (!r.ok && r.rows.empty()) {
            rows.push_back(name + ": <unreadable: " + r.error + ">");
            continue;
        }
        for (const owndb::Row& row : r.rows) rows.push_back(name + ": " + owndb::joined(row));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The committed database, read on a connection of its own.
inline std::vector<std::string> committed(const std::string& path) {
    std::unique_ptr<krdb::engine::DriverConnection> db = owndb::open(path);
    return db ? wholeDatabase(*db) : std::vector<std::string>{"<cannot open " + path + ">"};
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

inline bool exec(krdb::engine::DriverConnection& db, const char* sql) {
    const bool ok = db.exec(sql) == krdb::engine::code::kOk;
    EXPECT_TRUE(ok) << db.lastError() << "\n" << sql;
    return ok;
}

}  // namespace callers_tran

// See the top of the file. path: the test's database file.
inline void expectCallersTransactionKept(const std::string& path, const std::vector<CallerOp>& ops) {
    using namespace callers_tran;
    {
        std::string why;
        std::unique_ptr<krdb::engine::DriverConnection> db = owndb::open(path, &why);
        ASSERT_TRUE(db) << why;
        db->setBusyTimeout(5000);
        ASSERT_TRUE(exec(*db, "CREATE TABLE IF NOT EXISTS tst_callers_work (n INTEGER)"));
    }
    const std::vector<std::string> before = committed(path);
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    krdb::engine::DriverConnection& inside = *tran.connection()->handle();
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
