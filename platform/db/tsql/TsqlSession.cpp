#include "db/tsql/TsqlSession.h"

#include "db/tsql/StatementCache.h"
#include "db/tsql/TsqlTranslate.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace tsql {
namespace detail {

namespace {

// Never destroyed: connections held in static pools close after static
// objects are gone, and their sessions end then.
std::mutex& sessionsMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

std::map<sqlite3*, std::unique_ptr<Session>>& sessions() {
    static auto* s = new std::map<sqlite3*, std::unique_ptr<Session>>;
    return *s;
}

// SQLite calls the destructor of a function's user data when the connection
// closes: the session ends with it.
void endOfConnection(void* p) {
    std::lock_guard<std::mutex> lock(sessionsMutex());
    sessions().erase(static_cast<sqlite3*>(p));
}

void sessionMarker(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_null(ctx); }

Session& sessionOf(sqlite3* db);

class Stmt {
public:
    Stmt(sqlite3* db, const std::string& sql) { ok_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &st_, nullptr) == SQLITE_OK; }
    ~Stmt() { sqlite3_finalize(st_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool ok() const { return ok_; }
    sqlite3_stmt* get() const { return st_; }
    std::string text(int c) const {
        const unsigned char* p = sqlite3_column_text(st_, c);
        return p ? reinterpret_cast<const char*>(p) : "";
    }

private:
    sqlite3_stmt* st_ = nullptr;
    bool ok_ = false;
};

// Asked before every look-up of a table's columns: the statement is kept by
// the connection (it reads the version when it runs, not when it is prepared).
int64_t pragmaInt(sqlite3* db, const std::string& sql) {
    CachedStatement s;
    if (s.prepare(db, sql) != SQLITE_OK || sqlite3_step(s.get()) != SQLITE_ROW) return -1;
    return sqlite3_column_int64(s.get(), 0);
}

std::string unquote(const std::string& name) {
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        std::string o;
        for (size_t i = 1; i + 1 < name.size(); ++i) {
            o += name[i];
            if (name[i] == '"' && name[i + 1] == '"') ++i;
        }
        return o;
    }
    return name;
}

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return s;
}

// A #temp table's name as the batch wrote it: without the "~<n>" that keeps
// a procedure's own (or a hidden one, "~0") apart.
std::string writtenTempName(const std::string& bare) {
    size_t cut = bare.find_last_of('~');
    if (bare.empty() || bare[0] != '#' || cut == std::string::npos || cut + 1 == bare.size() ||
        bare.find_first_not_of("0123456789", cut + 1) != std::string::npos)
        return bare;
    return bare.substr(0, cut);
}

// Runs sql (from the connection's statement cache when it has one) with
// param as ?1; the SQLite code of its last step (SQLITE_DONE when it ran).
int runCached(sqlite3* db, const std::string& sql, const std::string* param = nullptr) {
    CachedStatement st;
    int rc = st.prepare(db, sql);
    if (rc != SQLITE_OK) return rc;
    if (param) sqlite3_bind_text(st.get(), 1, param->c_str(), -1, SQLITE_TRANSIENT);
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {}
    return rc;
}

// The definition a hidden #temp table was created with; false when bare is
// not hidden now.
bool hiddenDefinition(sqlite3* db, Session& s, const std::string& bare, std::string& def) {
    if (s.hidden.empty() || !s.hidden.count(lower(bare))) return false;
    CachedStatement q;
    if (q.prepare(db, "SELECT def FROM temp.tsql_hidden WHERE name = ?1") != SQLITE_OK) return false;
    sqlite3_bind_text(q.get(), 1, bare.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(q.get()) != SQLITE_ROW) return false;
    const unsigned char* t = sqlite3_column_text(q.get(), 0);
    def = t ? reinterpret_cast<const char*>(t) : "";
    return true;
}

bool hasIdentity(const std::string& createText) {
    return createText.find("tsql_identity_next") != std::string::npos ||
           upper(createText).find("AUTOINCREMENT") != std::string::npos;
}

// Whether column of table is the rowid declared AUTOINCREMENT, as the
// schema SQLite holds in memory says (no read of the schema table, which
// would go through every entry to find the table's by name).
bool autoIncrement(sqlite3* db, const std::string& schema, const std::string& table, const std::string& column) {
    int autoinc = 0;
    return sqlite3_table_column_metadata(db, schema.c_str(), table.c_str(), column.c_str(), nullptr, nullptr, nullptr,
                                         nullptr, &autoinc) == SQLITE_OK &&
           autoinc != 0;
}

}  // namespace

Session& session(sqlite3* db) {
    // A connection with a statement cache keeps its session's address there:
    // found without the process-wide lock. The session outlives the cache
    // (it ends when the connection closes, after its owner destroyed the cache).
    StatementCache* cache = StatementCache::of(db);
    if (cache && cache->session()) return *cache->session();
    Session& s = sessionOf(db);
    if (cache) cache->setSession(&s);
    return s;
}

namespace {

// The table that says which ended sessions' #temp tables are hidden.
const char* const kHiddenTableDdl =
    "CREATE TABLE IF NOT EXISTS temp.tsql_hidden (name TEXT PRIMARY KEY COLLATE NOCASE, def TEXT NOT NULL)";

// Creates the hidden-table list on the connection when it has none yet;
// false when it cannot be created.
bool hiddenTableReady(sqlite3* db, Session& s) {
    if (!s.hiddenTable) s.hiddenTable = sqlite3_exec(db, kHiddenTableDdl, nullptr, nullptr, nullptr) == SQLITE_OK;
    return s.hiddenTable;
}

Session& sessionOf(sqlite3* db) {
    Session* s = nullptr;
    {
        std::lock_guard<std::mutex> lock(sessionsMutex());
        auto it = sessions().find(db);
        if (it != sessions().end()) return *it->second;
        s = (sessions()[db] = std::make_unique<Session>()).get();
    }
    sqlite3_create_function_v2(db, "tsql_session_", 0, SQLITE_UTF8, db, sessionMarker, nullptr, nullptr,
                               endOfConnection);
    // Made now, while the connection has prepared next to nothing: made at
    // the end of the first session that hides a table, it would change the
    // schema then and make SQLite prepare every statement of the connection
    // again on its next use.
    if (sqlite3_get_autocommit(db)) hiddenTableReady(db, *s);
    return *s;
}

}  // namespace

void noteIdentity(sqlite3* db, int64_t v) {
    Session& s = session(db);
    s.hasIdentity = true;
    s.lastIdentity = v;
    ++s.identityCount;
}

std::string schemaOf(sqlite3* db, const std::string& table) {
    CachedStatement s;
    if (s.prepare(db, "SELECT 1 FROM sqlite_temp_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE") != SQLITE_OK)
        return "main";
    std::string bare = unquote(table);
    sqlite3_bind_text(s.get(), 1, bare.c_str(), -1, SQLITE_TRANSIENT);
    return sqlite3_step(s.get()) == SQLITE_ROW ? "temp" : "main";
}

namespace {
const std::string kMainVersion = "PRAGMA main.schema_version", kTempVersion = "PRAGMA temp.schema_version";
}  // namespace

const TableInfo& tableInfo(sqlite3* db, const std::string& table) {
    Session& s = session(db);
    int64_t vm = pragmaInt(db, kMainVersion);
    int64_t vt = pragmaInt(db, kTempVersion);
    if (vm != s.schemaMain || vt != s.schemaTemp) {
        s.tables.clear();
        s.schemaMain = vm;
        s.schemaTemp = vt;
    }
    std::string bare = unquote(table);
    std::string key = upper(bare);
    auto it = s.tables.find(key);
    // An entry read while the versions were not the committed ones is read
    // again: a schema change rolled back takes the version back (by a
    // ROLLBACK or a rollback to a savepoint alike, neither of which the
    // cache sees), and the next change can give that version to another
    // schema within the same session.
    if (it != s.tables.end() && it->second.committed) return it->second;
    std::string schema = schemaOf(db, table);
    TableInfo info;
    // The statement takes the table as a parameter, so that the connection
    // keeps it: the cache is read again after every session.
    auto text = [](sqlite3_stmt* st, int c) {
        const unsigned char* t = sqlite3_column_text(st, c);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    CachedStatement p;
    const bool listed = p.prepare(db, "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1, ?2)") ==
                        SQLITE_OK;
    if (listed) {
        sqlite3_bind_text(p.get(), 1, bare.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(p.get(), 2, schema.c_str(), -1, SQLITE_TRANSIENT);
    }
    while (listed && sqlite3_step(p.get()) == SQLITE_ROW) {
        std::string name = text(p.get(), 1), type = upper(text(p.get(), 2)), dflt = text(p.get(), 4);
        int pk = sqlite3_column_int(p.get(), 5);
        if (dflt.find("tsql_identity_next") != std::string::npos) {
            info.identity = static_cast<int>(info.columns.size());
        } else if (pk == 1 && type == "INTEGER" && autoIncrement(db, schema, bare, name)) {
            info.identity = static_cast<int>(info.columns.size());
            info.nativeIdentity = true;
        }
        info.columns.push_back(quoteIdent(name));
        info.types.push_back(type);
    }
    if (info.columns.empty()) throw Error("Invalid object name '" + writtenTempName(bare) + "'.");
    // Committed versions are never taken back, and a transaction's own
    // schema change moves them on: equal versions mean the committed schema.
    info.committed = vm == s.committedMain && vt == s.committedTemp;
    return s.tables[key] = info;
}

std::string identityTableDdl(const std::string& schema) {
    return "CREATE TABLE IF NOT EXISTS " + schema +
           ".tsql_identity (tbl TEXT PRIMARY KEY COLLATE NOCASE, last INTEGER NOT NULL)";
}

void setIdentityState(sqlite3* db, const std::string& schema, const std::string& table, int64_t last) {
    sqlite3_exec(db, identityTableDdl(schema).c_str(), nullptr, nullptr, nullptr);
    Stmt ins(db, "INSERT OR REPLACE INTO " + schema + ".tsql_identity (tbl, last) VALUES (?1, ?2)");
    if (!ins.ok()) return;
    std::string key = unquote(table);
    sqlite3_bind_text(ins.get(), 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(ins.get(), 2, last);
    sqlite3_step(ins.get());
}

int64_t nextIdentity(sqlite3* db, const std::string& schema, const std::string& table, int64_t seed,
                     int64_t increment) {
    std::string key = unquote(table);
    std::string upd = "UPDATE " + schema + ".tsql_identity SET last = last + ?2 WHERE tbl = ?1 RETURNING last";
    std::unique_ptr<Stmt> u(new Stmt(db, upd));
    if (!u->ok()) {
        sqlite3_exec(db, identityTableDdl(schema).c_str(), nullptr, nullptr, nullptr);
        u.reset(new Stmt(db, upd));
        if (!u->ok()) throw Error(std::string("Cannot generate an identity value: ") + sqlite3_errmsg(db));
    }
    sqlite3_bind_text(u->get(), 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(u->get(), 2, increment);
    int64_t v = seed;
    int rc = sqlite3_step(u->get());
    if (rc == SQLITE_ROW) {
        v = sqlite3_column_int64(u->get(), 0);
        while (sqlite3_step(u->get()) == SQLITE_ROW) {}
    } else {
        if (rc != SQLITE_DONE) throw Error(std::string("Cannot generate an identity value: ") + sqlite3_errmsg(db));
        Stmt ins(db, "INSERT INTO " + schema + ".tsql_identity (tbl, last) VALUES (?1, ?2)");
        if (!ins.ok()) throw Error(std::string("Cannot generate an identity value: ") + sqlite3_errmsg(db));
        sqlite3_bind_text(ins.get(), 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(ins.get(), 2, seed);
        if (sqlite3_step(ins.get()) != SQLITE_DONE)
            throw Error(std::string("Cannot generate an identity value: ") + sqlite3_errmsg(db));
    }
    noteIdentity(db, v);
    return v;
}

void resetIdentity(sqlite3* db, const std::string& table, bool ensureState) {
    std::string schema = schemaOf(db, table);
    if (ensureState) sqlite3_exec(db, identityTableDdl(schema).c_str(), nullptr, nullptr, nullptr);
    std::string key = unquote(table);
    for (const char* sql : {".tsql_identity WHERE tbl = ?1", ".sqlite_sequence WHERE name = ?1 COLLATE NOCASE"}) {
        Stmt d(db, "DELETE FROM " + schema + sql);
        if (!d.ok()) continue;  // the state table does not exist yet
        sqlite3_bind_text(d.get(), 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(d.get());
    }
}

bool hiddenTemp(sqlite3* db, const std::string& bare) {
    Session& s = session(db);
    std::string def;
    return hiddenDefinition(db, s, bare, def);
}

bool reuseHiddenTemp(sqlite3* db, const std::string& quoted, const std::string& createText) {
    Session& s = session(db);
    const std::string bare = unquote(quoted);
    std::string def;
    if (!hiddenDefinition(db, s, bare, def)) return false;
    // Inside a transaction these changes go with it: a rollback hides the
    // table again, as a rolled-back CREATE leaves no table.
    runCached(db, "DELETE FROM temp.tsql_hidden WHERE name = ?1", &bare);
    if (!createText.empty() && def == createText &&
        runCached(db, "DELETE FROM temp." + quoted) == SQLITE_DONE) {
        if (hasIdentity(createText)) resetIdentity(db, quoted, true);
        return true;
    }
    runCached(db, "DROP TABLE IF EXISTS temp." + quoted);
    resetIdentity(db, quoted);
    return false;
}

namespace {

// Hides the session's #temp tables instead of dropping them (see
// Session::hidden), as far as the bound allows; the rest are dropped. Runs
// outside any transaction, in one of its own, so that nothing undoes it.
void hideTemps(sqlite3* db, Session& s) {
    if (!hiddenTableReady(db, s) || runCached(db, "BEGIN") != SQLITE_DONE) {
        for (const auto& t : s.temps) runCached(db, "DROP TABLE IF EXISTS temp." + t.first);
        return;
    }
    for (const auto& t : s.temps) {
        const std::string bare = unquote(t.first);
        runCached(db, "DELETE FROM temp.tsql_hidden WHERE name = ?1", &bare);
        int64_t kept = 0;
        {
            CachedStatement n;
            if (n.prepare(db, "SELECT count(*) FROM temp.tsql_hidden") == SQLITE_OK &&
                sqlite3_step(n.get()) == SQLITE_ROW)
                kept = sqlite3_column_int64(n.get(), 0);
        }
        // A table made by SELECT ... INTO (no definition kept) and those
        // beyond the bound are dropped; a table a rollback took away is gone.
        if (t.second.empty() || kept >= static_cast<int64_t>(Session::kHiddenTemps) ||
            runCached(db, "DELETE FROM temp." + t.first) != SQLITE_DONE) {
            runCached(db, "DROP TABLE IF EXISTS temp." + t.first);
            continue;
        }
        if (hasIdentity(t.second)) resetIdentity(db, t.first);
        CachedStatement ins;
        if (ins.prepare(db, "INSERT INTO temp.tsql_hidden (name, def) VALUES (?1, ?2)") == SQLITE_OK) {
            sqlite3_bind_text(ins.get(), 1, bare.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins.get(), 2, t.second.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(ins.get()) == SQLITE_DONE) continue;
        }
        runCached(db, "DROP TABLE IF EXISTS temp." + t.first);
    }
    if (runCached(db, "COMMIT") != SQLITE_DONE) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        for (const auto& t : s.temps) runCached(db, "DROP TABLE IF EXISTS temp." + t.first);
    }
    s.hidden.clear();
    CachedStatement names;
    if (names.prepare(db, "SELECT name FROM temp.tsql_hidden") == SQLITE_OK)
        while (sqlite3_step(names.get()) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(names.get(), 0);
            if (t) s.hidden.insert(lower(reinterpret_cast<const char*>(t)));
        }
}

}  // namespace

}  // namespace detail

void endSession(sqlite3* db) {
    detail::Session& s = detail::session(db);
    if (!s.temps.empty()) {
        // Outside a transaction the tables are kept hidden, so that the next
        // session's CREATE of the same table changes no schema; inside one
        // (a rollback could bring a hidden table's rows back) they are dropped.
        if (sqlite3_get_autocommit(db)) {
            detail::hideTemps(db, s);
        } else {
            for (const auto& t : s.temps) {
                std::string sql = "DROP TABLE IF EXISTS temp." + t.first;
                sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
            }
        }
    }
    s.temps.clear();
    // What was read with the committed schema stays known while the versions
    // stay (the table-information look-ups of the next session then read
    // nothing); the rest, and everything inside a transaction, is dropped.
    // When everything known was read with the committed schema the versions
    // are not read (each read opens a read of the file): a look-up compares
    // them first and drops everything when they moved. With nothing known
    // they are not read either: committed versions an earlier end read stay
    // committed ones, which is all a later entry's test needs (the current
    // versions equal them only with that schema).
    const auto readCommitted = [](const auto& e) { return e.second.committed; };
    if (s.tables.empty() || (sqlite3_get_autocommit(db) && std::all_of(s.tables.begin(), s.tables.end(), readCommitted))) {
    } else if (sqlite3_get_autocommit(db)) {
        const int64_t vm = detail::pragmaInt(db, detail::kMainVersion), vt = detail::pragmaInt(db, detail::kTempVersion);
        if (vm != s.schemaMain || vt != s.schemaTemp) {
            s.tables.clear();
        } else {
            for (auto it = s.tables.begin(); it != s.tables.end();)
                it = it->second.committed ? std::next(it) : s.tables.erase(it);
        }
        s.committedMain = vm;
        s.committedTemp = vt;
    } else {
        s.tables.clear();
        s.committedMain = s.committedTemp = -1;
    }
    s.hasIdentity = false;
    s.lastIdentity = 0;
}

}  // namespace tsql
