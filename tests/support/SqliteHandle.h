// The SQLite handle under a connection of the SQLite engine, for the tests
// that look at what only SQLite shows (the statements a connection holds
// unfinalised, its trace): the engine keeps its handles to itself, so every
// handle SQLite opens in the test program is noted as it opens, and a
// connection's is found among them.
#pragma once
#include "db/engine/sqlite/SqliteEngine.h"

#include <sqlite3.h>

#include <mutex>
#include <unordered_set>

namespace sqlitetest {

namespace detail {
struct Opened {
    std::mutex m;
    std::unordered_set<sqlite3*> handles;  // closed ones too: looked up, never used unless the engine has them open
};
inline Opened& opened() {
    static Opened* o = new Opened;  // outlives every connection closed at exit
    return *o;
}
// Called by SQLite as each connection of the process opens.
inline int note(sqlite3* db, const char**, const sqlite3_api_routines*) {
    std::lock_guard<std::mutex> lock(opened().m);
    opened().handles.insert(db);
    return SQLITE_OK;
}
// Set before any test runs, so every connection of a test is noted.
inline const bool g_noting = sqlite3_auto_extension(reinterpret_cast<void (*)()>(&note)) == SQLITE_OK;
}  // namespace detail

// The SQLite handle of a connection the SQLite engine opened, or null.
inline sqlite3* handleOf(const krdb::engine::Connection* c) {
    (void)detail::g_noting;
    return krdb::engine::sqlite::handleOf(c);
}

// The statements SQLite holds prepared and not finalised on a connection.
inline size_t statementsOf(const krdb::engine::Connection* c) {
    size_t n = 0;
    sqlite3* db = handleOf(c);
    for (sqlite3_stmt* s = db ? sqlite3_next_stmt(db, nullptr) : nullptr; s; s = sqlite3_next_stmt(db, s)) ++n;
    return n;
}

}  // namespace sqlitetest
