// The benchmark's raw baseline on a PostgreSQL server: libpq called
// directly, with nothing of the layer between, on a connection of its own
// to the database the settings name. The one file of bench/ that calls
// libpq (as SqliteBaseline.h is the one that calls SQLite). Statements are
// prepared once with typed parameters and run with PQexecPrepared, results
// as text (as the engine reads them); every call that waits for the server
// is counted, so that the raw side's round trips print beside the
// library's. Any failure ends the program (die).
//
// Two raw sides use it: the library's statements sent one exchange after
// another, as the library sends them (run), and a careful client that
// sends what a hand-written program would: several statements whose inputs
// do not depend on each other's rows in one pipeline (one exchange), many
// rows as arrays bound to one statement or through COPY.
#pragma once
#include "BenchSupport.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// A result; cleared when it goes out of scope.
class PgResult {
public:
    explicit PgResult(PGresult* r) : m_r(r) {}
    PgResult(PgResult&& o) noexcept : m_r(std::exchange(o.m_r, nullptr)) {}
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    PgResult& operator=(PgResult&&) = delete;
    ~PgResult() { PQclear(m_r); }

    int rows() const { return PQntuples(m_r); }
    bool isNull(int r, int c) const { return PQgetisnull(m_r, r, c); }
    const char* text(int r, int c) const { return PQgetvalue(m_r, r, c); }
    int length(int r, int c) const { return PQgetlength(m_r, r, c); }
    // Rows an INSERT, UPDATE or DELETE changed.
    long long affected() const { return std::atoll(PQcmdTuples(m_r)); }
    long long int64(int r, int c) const {
        long long v = 0;
        const char* p = PQgetvalue(m_r, r, c);
        std::from_chars(p, p + PQgetlength(m_r, r, c), v);
        return v;
    }

private:
    PGresult* m_r;
};

// Parameters of one run, as text (the server reads each as its declared type).
class PgParams {
public:
    PgParams& add(long long v) {
        char b[24];
        auto r = std::to_chars(b, b + sizeof b, v);
        m_values.emplace_back(b, r.ptr);
        m_null.push_back(false);
        return *this;
    }
    PgParams& add(const std::string& v) {
        m_values.push_back(v);
        m_null.push_back(false);
        return *this;
    }
    PgParams& null() {
        m_values.emplace_back();
        m_null.push_back(true);
        return *this;
    }
    void clear() {
        m_values.clear();
        m_null.clear();
    }
    int size() const { return static_cast<int>(m_values.size()); }
    // The values as one row of COPY's text format: tab between fields, \N
    // for NULL, a backslash before the characters the format reserves.
    void appendCopyRow(std::string& out) const {
        for (size_t i = 0; i < m_values.size(); ++i) {
            if (i) out += '\t';
            if (m_null[i]) {
                out += "\\N";
                continue;
            }
            for (char c : m_values[i]) {
                switch (c) {
                case '\\': out += "\\\\"; break;
                case '\t': out += "\\t"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                default: out += c;
                }
            }
        }
        out += '\n';
    }
    const char* const* pointers() {
        m_pointers.resize(m_values.size());
        for (size_t i = 0; i < m_values.size(); ++i) m_pointers[i] = m_null[i] ? nullptr : m_values[i].c_str();
        return m_pointers.data();
    }

private:
    std::vector<std::string> m_values;
    std::vector<bool> m_null;
    std::vector<const char*> m_pointers;
};

// A one-dimensional array literal of texts, for a parameter of an array
// type: every element quoted, a backslash before a quote or a backslash.
inline std::string pgArray(const std::vector<std::string>& items) {
    std::string s = "{";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) s += ',';
        s += '"';
        for (char c : items[i]) {
            if (c == '"' || c == '\\') s += '\\';
            s += c;
        }
        s += '"';
    }
    return s + "}";
}

// One statement of a pipeline: a prepared one with its parameters, or a
// text without any (BEGIN, COMMIT).
struct PgStep {
    std::string what;
    PgParams* params = nullptr;  // null: what is a text
};

// A raw connection to conninfo (its password, if any, from the password file).
class PgRawConnection {
public:
    explicit PgRawConnection(const std::string& conninfo) {
        const char* keys[] = {"dbname", "client_encoding", "fallback_application_name", nullptr};
        const char* values[] = {conninfo.c_str(), "UTF8", "db_bench raw", nullptr};
        m_c = PQconnectdbParams(keys, values, 1);
        if (PQstatus(m_c) != CONNECTION_OK) die(std::string("raw connection: ") + PQerrorMessage(m_c));
    }
    ~PgRawConnection() { PQfinish(m_c); }
    PgRawConnection(const PgRawConnection&) = delete;
    PgRawConnection& operator=(const PgRawConnection&) = delete;

    PGconn* native() { return m_c; }

    void exec(const std::string& sql) { PgResult r = query(sql); }
    PgResult query(const std::string& sql) {
        ++g_rawTrips;
        PGresult* r = PQexec(m_c, sql.c_str());
        ok(r, sql);
        return PgResult(r);
    }
    // Prepares sql once under name, its parameters of the types given
    // (e.g. {"int4", "text"}: written into the text as $n::type would be).
    void prepare(const std::string& name, const std::string& sql, const std::vector<Oid>& types = {}) {
        ++g_rawTrips;
        PGresult* r = PQprepare(m_c, name.c_str(), sql.c_str(), static_cast<int>(types.size()),
                                types.empty() ? nullptr : types.data());
        ok(r, sql);
        PQclear(r);
    }
    PgResult run(const std::string& name, PgParams& p) {
        ++g_rawTrips;
        PGresult* r = PQexecPrepared(m_c, name.c_str(), p.size(), p.pointers(), nullptr, nullptr, 0);
        ok(r, name);
        return PgResult(r);
    }
    void deallocate(const std::string& name) { exec("DEALLOCATE " + name); }

    // The steps sent in one pipeline, one sync after the last: one exchange.
    // Their results in order. Without a BEGIN among them the steps run in
    // one implicit transaction that the sync ends (the server's rule for
    // what comes before a sync).
    std::vector<PgResult> pipeline(const std::vector<PgStep>& steps) {
        ++g_rawTrips;
        if (!PQenterPipelineMode(m_c)) die(std::string("raw pipeline: ") + PQerrorMessage(m_c));
        for (const PgStep& s : steps) {
            const int sent = s.params ? PQsendQueryPrepared(m_c, s.what.c_str(), s.params->size(), s.params->pointers(),
                                                            nullptr, nullptr, 0)
                                      : PQsendQueryParams(m_c, s.what.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
            if (!sent) die("raw pipeline " + s.what + ": " + PQerrorMessage(m_c));
        }
        if (!PQpipelineSync(m_c)) die(std::string("raw pipeline sync: ") + PQerrorMessage(m_c));
        std::vector<PgResult> results;
        results.reserve(steps.size());
        for (const PgStep& s : steps) {
            PGresult* r = PQgetResult(m_c);
            ok(r, s.what);
            results.emplace_back(r);
            while (PGresult* extra = PQgetResult(m_c)) PQclear(extra);  // the null that ends this step's results
        }
        PGresult* sync = PQgetResult(m_c);
        const bool synced = PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
        PQclear(sync);
        if (!synced || !PQexitPipelineMode(m_c)) die(std::string("raw pipeline end: ") + PQerrorMessage(m_c));
        return results;
    }

    // Rows in COPY's text format (PgParams::appendCopyRow) copied in by
    // sql (COPY ... FROM STDIN): its start waits for the server, its end
    // for the result; two exchanges whatever the number of rows.
    void copyIn(const std::string& sql, const std::string& rows) {
        ++g_rawTrips;
        PGresult* r = PQexec(m_c, sql.c_str());
        const bool copying = PQresultStatus(r) == PGRES_COPY_IN;
        if (!copying) ok(r, sql);
        PQclear(r);
        constexpr size_t kChunk = 1 << 16;
        for (size_t at = 0; at < rows.size(); at += kChunk)
            if (PQputCopyData(m_c, rows.data() + at, static_cast<int>(std::min(kChunk, rows.size() - at))) != 1)
                die(std::string("raw copy: ") + PQerrorMessage(m_c));
        if (PQputCopyEnd(m_c, nullptr) != 1) die(std::string("raw copy end: ") + PQerrorMessage(m_c));
        ++g_rawTrips;
        PGresult* done = PQgetResult(m_c);
        ok(done, sql);
        PQclear(done);
        while (PGresult* extra = PQgetResult(m_c)) PQclear(extra);
    }

private:
    void ok(PGresult* r, const std::string& what) {
        const ExecStatusType s = PQresultStatus(r);
        if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) return;
        const std::string m = PQresultErrorMessage(r);
        PQclear(r);
        die("raw " + what + ": " + m);
    }
    PGconn* m_c = nullptr;
};

// Type ids of the parameters the baseline declares (fixed by the server).
constexpr Oid kPgInt4 = 23, kPgInt8 = 20, kPgText = 25, kPgTextArray = 1009, kPgInt4Array = 1007;

}  // namespace bench
