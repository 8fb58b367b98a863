// The SQLite handle under a connection of the SQLite engine, for the tests
// that look at what only SQLite shows (the statements a connection holds
// unfinalised, its trace).
#pragma once
#include "db/engine/sqlite/SqliteEngine.h"

#include <sqlite3.h>

#include <cstddef>

namespace sqlitetest {

// The SQLite handle of a connection the SQLite engine opened, or null.
inline sqlite3* handleOf(const krdb::engine::DriverConnection* c) { return krdb::engine::sqlite::rawHandle(c); }

// The statements SQLite holds prepared and not finalised on a connection.
inline size_t statementsOf(const krdb::engine::DriverConnection* c) {
    size_t n = 0;
    sqlite3* db = handleOf(c);
    for (sqlite3_stmt* s = db ? sqlite3_next_stmt(db, nullptr) : nullptr; s; s = sqlite3_next_stmt(db, s)) ++n;
    return n;
}

}  // namespace sqlitetest
