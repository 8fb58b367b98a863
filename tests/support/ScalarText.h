// One text read from a database file on a connection of its own, read-only,
// as another process would read it: what a test checks a write against.
#pragma once
#include "db/engine/sqlite/SqliteEngine.h"
#include "db/tsql/Tsql.h"

#include <sqlite3.h>

#include <string>

// The first column of the first row of `sql` on the file at `path`; "" for
// no row or NULL (or a file or statement that cannot be read).
inline std::string scalar(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        krdb::engine::sqlite::registerExtensions(db);  // the text columns' collation, which their indexes use too
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            if (t) out = reinterpret_cast<const char*>(t);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}
