// A database file read (or written) on a connection of its own, as another
// process would reach it: what a test checks a write against, or makes a
// change with outside the library's connections. Opened by the engine of
// this process, so the layer's functions and collations are there (the text
// columns' collation, which their indexes use too). Engine-neutral: what is
// SQLite's own stays in the tests' Sqlite* files.
#pragma once
#include "db/layer/DBconnection.h"
#include "db/engine/Engine.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace owndb {

// A connection of its own to the database at path; null, with the reason
// in why, when no such file exists (nothing is created) or it cannot be
// opened. On a server engine path is the database's connection string.
inline std::unique_ptr<krdb::engine::DriverConnection> open(const std::string& path, std::string* why = nullptr) {
    try {
        std::error_code ec;
        // A server's database is named by a connection string, not a file.
        if (krdb::configuredEngine() == krdb::Engine::SQLite && !std::filesystem::exists(path, ec)) {
            if (why) *why = "no database at " + path;
            return nullptr;
        }
        return krdb::engine::current().open(path);
    } catch (const std::exception& e) {
        if (why) *why = e.what();
        return nullptr;
    }
}

// One value of a row as text (a number as the engine writes it); nullopt for NULL.
using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;

// The rows of one statement, or the failure that stopped it.
struct Result {
    bool ok = false;
    std::string error;  // the engine's message when !ok
    std::vector<Row> rows;
};

// Runs sql on c, reading every row it gives.
inline Result query(krdb::engine::DriverConnection& c, const std::string& sql) {
    Result r;
    std::unique_ptr<krdb::engine::Statement> st;
    if (c.prepare(sql, st) != krdb::engine::code::kOk || !st) {
        r.error = c.lastError();
        return r;
    }
    int rc;
    while ((rc = st->step()) == krdb::engine::code::kRow) {
        Row row;
        for (int i = 0; i < st->columnCount(); ++i) {
            size_t n = 0;
            const char* t = st->columnText(i, n);
            row.push_back(t ? Cell(std::string(t, n)) : std::nullopt);
        }
        r.rows.push_back(std::move(row));
    }
    r.ok = rc == krdb::engine::code::kDone;
    if (!r.ok) r.error = c.lastError();
    return r;
}

// On a server, opening a connection costs a session (authentication, a
// server process started, its caches filled again): many times what the
// query on it costs. The one database named here (the test process's own
// copy on the server, TestDatabase.cpp) keeps the connection of the queries
// below open for the whole process; it reads committed data as a new one
// would, and what a statement left on it (an open transaction, a lost link)
// closes it. discardKept drops the temporary tables a test made on it
// before each test (DISCARD TEMP: the settings the engine made at its
// opening stay). Any other path gets a connection of
// its own as before.
struct Kept {
    std::mutex lock;
    std::string path;
    std::unique_ptr<krdb::engine::DriverConnection> c;
};
inline Kept& kept() {
    static Kept k;
    return k;
}
inline void keepOpen(const std::string& path) {
    std::lock_guard<std::mutex> g(kept().lock);
    kept().path = path;
    kept().c.reset();
}
inline void discardKept() {
    std::lock_guard<std::mutex> g(kept().lock);
    if (kept().c && kept().c->exec("DISCARD TEMP") != krdb::engine::code::kOk) kept().c.reset();
}

// Runs use on a connection to path: the kept one when path is the kept
// database and no other thread is using it, else one of its own. Null
// (with the reason in why) when none can be opened.
template <typename Use>
auto withConnection(const std::string& path, std::string* why, Use use) -> decltype(use(nullptr)) {
    Kept& k = kept();
    std::unique_lock<std::mutex> g(k.lock, std::defer_lock);
    if (!k.path.empty() && path == k.path && g.try_lock()) {
        if (k.c && k.c->lost()) k.c.reset();
        if (!k.c) k.c = open(path, why);
        auto result = use(k.c.get());
        if (k.c && (k.c->inTransaction() || k.c->lost())) k.c.reset();
        return result;
    }
    std::unique_ptr<krdb::engine::DriverConnection> c = open(path, why);
    return use(c.get());
}

// The same on a connection of its own to the file at path.
inline Result query(const std::string& path, const std::string& sql) {
    Result r;
    return withConnection(path, &r.error, [&](krdb::engine::DriverConnection* c) { return c ? query(*c, sql) : r; });
}

// A row's values joined by sep, null written as nullText.
inline std::string joined(const Row& row, const std::string& sep = " ", const std::string& nullText = "NULL") {
    std::string s;
    for (size_t i = 0; i < row.size(); ++i) s += (i ? sep : "") + (row[i] ? *row[i] : nullText);
    return s;
}

// The first column of the first row, or nullopt for no row or NULL.
inline Cell first(const Result& r) {
    return !r.rows.empty() && !r.rows[0].empty() ? r.rows[0][0] : std::nullopt;
}

// The first column of the first row of sql on the file at path as a number
// (a text converted as the engine converts it, NULL as 0); nullopt, with the
// reason in why, when the statement fails or gives no row.
inline std::optional<long long> number(const std::string& path, const std::string& sql, std::string* why = nullptr) {
    return withConnection(path, why, [&](krdb::engine::DriverConnection* c) -> std::optional<long long> {
        if (!c) return std::nullopt;
        std::unique_ptr<krdb::engine::Statement> st;
        const int rc = c->prepare(sql, st) == krdb::engine::code::kOk && st ? st->step() : krdb::engine::code::kError;
        std::optional<long long> v;
        if (rc == krdb::engine::code::kRow) v = st->columnInt64(0);
        else if (why) *why = rc == krdb::engine::code::kDone ? "no row" : c->lastError();
        return v;
    });
}

}  // namespace owndb

// The first column of the first row of `sql` on the file at `path`; "" for
// no row or NULL (or a file or statement that cannot be read).
inline std::string scalar(const std::string& path, const std::string& sql) {
    return owndb::first(owndb::query(path, sql)).value_or("");
}
