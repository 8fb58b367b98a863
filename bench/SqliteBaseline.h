// The benchmark's raw baseline: SQLite called directly, with nothing of the
// layer between, on a connection set up as the library sets up its own. The
// one file of bench/ that names SQLite; the wrappers are inline and add no
// copy, no virtual call and no check of their own, so a baseline figure is
// what the direct calls cost. A statement belongs to the thread that
// prepared it, as the connection does (opened without SQLite's mutex).
#pragma once
#include "BenchSupport.h"

#include "db/engine/sqlite/SqliteEngine.h"

#include <sqlite3.h>

#include <string>
#include <utility>

namespace bench {

// One prepared statement; finalized by finalize() or, failing that, when it
// goes out of scope. Texts bound with bindText are copied by SQLite; those
// bound with bindStaticText must outlive the statement's next reset.
class RawStatement {
public:
    explicit RawStatement(sqlite3_stmt* st) : m_st(st) {}
    RawStatement(RawStatement&& o) noexcept : m_st(std::exchange(o.m_st, nullptr)) {}
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;
    RawStatement& operator=(RawStatement&&) = delete;
    ~RawStatement() { finalize(); }

    void bindInt(int i, int v) { sqlite3_bind_int(m_st, i, v); }
    void bindInt64(int i, long long v) { sqlite3_bind_int64(m_st, i, v); }
    void bindNull(int i) { sqlite3_bind_null(m_st, i); }
    void bindText(int i, const char* v, int n = -1) { sqlite3_bind_text(m_st, i, v, n, SQLITE_TRANSIENT); }
    void bindText(int i, const std::string& v) { sqlite3_bind_text(m_st, i, v.c_str(), -1, SQLITE_TRANSIENT); }
    void bindStaticText(int i, const char* v, int n = -1) { sqlite3_bind_text(m_st, i, v, n, SQLITE_STATIC); }

    // One step: true when it gave a row (stepRow) or ran to its end (stepDone).
    bool stepRow() { return sqlite3_step(m_st) == SQLITE_ROW; }
    bool stepDone() { return sqlite3_step(m_st) == SQLITE_DONE; }
    void reset() { sqlite3_reset(m_st); }

    int columnInt(int i) { return sqlite3_column_int(m_st, i); }
    long long columnInt64(int i) { return sqlite3_column_int64(m_st, i); }
    // Null for an SQL NULL; valid until the next step, reset or finalize.
    const char* columnText(int i) { return reinterpret_cast<const char*>(sqlite3_column_text(m_st, i)); }
    int columnBytes(int i) { return sqlite3_column_bytes(m_st, i); }

    const char* sql() const { return sqlite3_sql(m_st); }

    void finalize() {
        if (m_st) sqlite3_finalize(m_st);
        m_st = nullptr;
    }

private:
    sqlite3_stmt* m_st;
};

// Raw SQLite access on its own connection, set up as the library sets up its
// own; any failure ends the program (die).
class RawConnection {
public:
    explicit RawConnection(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            die("cannot open " + path);
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        sqlite3_busy_timeout(m_db, 5000);
        krdb::engine::sqlite::registerExtensions(m_db);  // the text columns' collation
    }
    ~RawConnection() { sqlite3_close_v2(m_db); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void exec(const char* sql) {
        char* msg = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &msg) != SQLITE_OK) die(std::string(sql) + ": " + (msg ? msg : ""));
    }
    void exec(const std::string& sql) { exec(sql.c_str()); }
    RawStatement prepare(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) die(sql + ": " + sqlite3_errmsg(m_db));
        return RawStatement(st);
    }

private:
    sqlite3* m_db = nullptr;
};

}  // namespace bench
