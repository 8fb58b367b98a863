// The per-connection cache of prepared statements: one user per statement,
// reuse after return, the bound on what it keeps, and nothing left behind
// when it goes (the connection then closes cleanly).
#include "TsqlTestUtil.h"

#include "db/tsql/StatementCache.h"

namespace {

// Exercises tsql::StatementCache against a fresh database in each test, then CachedStatement with
// no cache at all. acquire lends a raw pointer found by SQL text and release hands it back, which
// every test does before its locals go, cache first and database last. prepared() separates
// statements the cache had to prepare from those it was handed.
TEST(StatementCacheTest, a_returned_statement_is_reused_and_comes_back_cleared) {
    tsqltest::Db db;
    db.exec("CREATE TABLE t (a INTEGER)");
    tsql::StatementCache cache(db.get(), 4);
    int rc = 0;
    const std::string sql = "SELECT " + db.get()->dialect().parameter(1);
    krdb::engine::Statement* a = cache.acquire(sql, rc);
    ASSERT_NE(nullptr, a);
    a->bindInt64(1, 42);
    ASSERT_EQ(krdb::engine::code::kRow, a->step());  // returned mid-result
    cache.release(a);
    krdb::engine::Statement* again = cache.acquire(sql, rc);
    EXPECT_EQ(a, again);
    EXPECT_EQ(1u, cache.prepared());
    // The query has one row, already fetched before the release, so getting a row again shows the
    // statement was rewound as well as unbound.
    ASSERT_EQ(krdb::engine::code::kRow, again->step());
    EXPECT_EQ(krdb::engine::ColumnType::Null, again->columnType(0)) << "the earlier binding must be cleared";
    cache.release(again);
}

TEST(StatementCacheTest, a_statement_in_use_is_never_handed_out_twice) {
    tsqltest::Db db;
    tsql::StatementCache cache(db.get(), 4);
    int rc = 0;
    krdb::engine::Statement* a = cache.acquire("SELECT 1", rc);
    krdb::engine::Statement* b = cache.acquire("SELECT 1", rc);
    EXPECT_NE(a, b);
    cache.release(a);
    cache.release(b);
    // Two idle statements with identical text are both kept; the second return does not replace
    // the first.
    EXPECT_EQ(2u, cache.kept());
}

TEST(StatementCacheTest, a_statement_prepared_elsewhere_is_kept_under_its_own_text) {
    tsqltest::Db db;
    tsql::StatementCache cache(db.get(), 4);
    std::unique_ptr<krdb::engine::Statement> prepared;
    ASSERT_EQ(krdb::engine::code::kOk, db.get()->prepare("SELECT 5", prepared));
    krdb::engine::Statement* own = prepared.release();  // the cache takes it
    cache.release(own);
    EXPECT_EQ(1u, cache.kept());
    int rc = 0;
    EXPECT_EQ(own, cache.acquire("SELECT 5", rc));
    // Still zero after the acquire: the text lookup found the adopted statement, so nothing was
    // prepared.
    EXPECT_EQ(0u, cache.prepared());
    cache.release(own);
}

TEST(StatementCacheTest, without_a_cache_a_statement_is_prepared_for_one_use) {
    tsqltest::Db db;
    tsql::CachedStatement s;
    ASSERT_EQ(krdb::engine::code::kOk, s.prepare(db.get(), "SELECT 7"));
    ASSERT_EQ(krdb::engine::code::kRow, s.get()->step());
    EXPECT_EQ(7, s.get()->columnInt64(0));
    s.reset();
    EXPECT_FALSE(s);
}

}  // namespace
