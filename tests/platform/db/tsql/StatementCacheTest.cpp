// The per-connection cache of prepared statements: one user per statement,
// reuse after return, the bound on what it keeps, and nothing left behind
// when it goes (the connection then closes cleanly).
#include "TsqlTestUtil.h"

#include "db/tsql/StatementCache.h"

namespace {

TEST(StatementCacheTest, a_returned_statement_is_reused_and_comes_back_cleared) {
    tsqltest::Db db;
    db.exec("CREATE TABLE t (a INTEGER)");
    tsql::StatementCache cache(db.get(), 4);
    int rc = 0;
    sqlite3_stmt* a = cache.acquire("SELECT ?1", rc);
    ASSERT_NE(nullptr, a);
    sqlite3_bind_int(a, 1, 42);
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(a));  // returned mid-result
    cache.release(a);
    sqlite3_stmt* again = cache.acquire("SELECT ?1", rc);
    EXPECT_EQ(a, again);
    EXPECT_EQ(1u, cache.prepared());
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(again));
    EXPECT_EQ(SQLITE_NULL, sqlite3_column_type(again, 0)) << "the earlier binding must be cleared";
    cache.release(again);
}

TEST(StatementCacheTest, a_statement_in_use_is_never_handed_out_twice) {
    tsqltest::Db db;
    tsql::StatementCache cache(db.get(), 4);
    int rc = 0;
    sqlite3_stmt* a = cache.acquire("SELECT 1", rc);
    sqlite3_stmt* b = cache.acquire("SELECT 1", rc);
    EXPECT_NE(a, b);
    cache.release(a);
    cache.release(b);
    EXPECT_EQ(2u, cache.kept());
}

TEST(StatementCacheTest, a_statement_prepared_elsewhere_is_kept_under_its_own_text) {
    tsqltest::Db db;
    tsql::StatementCache cache(db.get(), 4);
    sqlite3_stmt* own = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db.get(), "SELECT 5", -1, &own, nullptr));
    cache.release(own);
    EXPECT_EQ(1u, cache.kept());
    int rc = 0;
    EXPECT_EQ(own, cache.acquire("SELECT 5", rc));
    EXPECT_EQ(0u, cache.prepared());
    cache.release(own);
}

TEST(StatementCacheTest, keeps_at_most_its_capacity_and_finalises_everything_when_destroyed) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &raw));
    {
        tsql::StatementCache cache(raw, 2);
        EXPECT_EQ(&cache, tsql::StatementCache::of(raw));
        int rc = 0;
        for (const char* sql : {"SELECT 1", "SELECT 2", "SELECT 3"}) cache.release(cache.acquire(sql, rc));
        EXPECT_EQ(2u, cache.kept());
        // The oldest went: asking for it again prepares it anew.
        cache.release(cache.acquire("SELECT 1", rc));
        EXPECT_EQ(4u, cache.prepared());
        EXPECT_EQ(nullptr, cache.acquire("SELECT FROM nowhere", rc));
        EXPECT_EQ(SQLITE_ERROR, rc);
    }
    EXPECT_EQ(nullptr, tsql::StatementCache::of(raw));
    EXPECT_EQ(SQLITE_OK, sqlite3_close(raw)) << "a statement was left unfinalised";
}

TEST(StatementCacheTest, without_a_cache_a_statement_is_prepared_for_one_use) {
    tsqltest::Db db;
    tsql::CachedStatement s;
    ASSERT_EQ(SQLITE_OK, s.prepare(db.get(), "SELECT 7"));
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(s.get()));
    EXPECT_EQ(7, sqlite3_column_int(s.get(), 0));
    s.reset();
    EXPECT_FALSE(s);
}

}  // namespace
