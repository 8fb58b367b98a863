// What only SQLite shows of the layer's use of it: the statements a
// connection still holds unfinalised, its file. The engine-neutral
// behaviour of the same parts is tested beside them through the seam.
#include "../../../support/SqliteHandle.h"

#include "db/tsql/StatementCache.h"

#include <gtest/gtest.h>

namespace {

TEST(StatementCacheTest, keeps_at_most_its_capacity_and_finalises_everything_when_destroyed) {
    std::unique_ptr<krdb::engine::DriverConnection> db = krdb::engine::sqlite::engine().open(":memory:");
    ASSERT_NE(nullptr, sqlitetest::handleOf(db.get()));
    {
        tsql::StatementCache cache(db.get(), 2);
        EXPECT_EQ(&cache, tsql::StatementCache::of(db.get()));
        int rc = 0;
        for (const char* sql : {"SELECT 1", "SELECT 2", "SELECT 3"}) cache.release(cache.acquire(sql, rc));
        EXPECT_EQ(2u, cache.kept());
        EXPECT_EQ(2u, sqlitetest::statementsOf(db.get())) << "the one dropped was not finalised";
        // The oldest went: asking for it again prepares it anew.
        cache.release(cache.acquire("SELECT 1", rc));
        EXPECT_EQ(4u, cache.prepared());
        EXPECT_EQ(nullptr, cache.acquire("SELECT FROM nowhere", rc));
        EXPECT_EQ(SQLITE_ERROR, rc);
    }
    EXPECT_EQ(nullptr, tsql::StatementCache::of(db.get()));
    EXPECT_EQ(0u, sqlitetest::statementsOf(db.get())) << "a statement was left unfinalised";
}

}  // namespace
