#include "db/tsql/TsqlSession.h"

#include "db/tsql/dialect/Dialect.h"
#include "db/tsql/StatementCache.h"
#include "db/tsql/TsqlTranslate.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace tsql {
namespace detail {

namespace {

Session& sessionOf(DbConnection* db);

class Stmt {
public:
    Stmt(DbConnection* db, const std::string& sql) { ok_ = db->prepare(sql, st_) == krdb::engine::code::kOk; }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool ok() const { return ok_; }
    Statement* get() const { return st_.get(); }
    std::string text(int c) const {
        size_t n = 0;
        const char* p = st_->columnText(c, n);
        return p ? std::string(p, n) : std::string();
    }

private:
    std::unique_ptr<Statement> st_;
    bool ok_ = false;
};

// Asked before every look-up of a table's columns: the statement is kept by
// the connection (it reads the version when it runs, not when it is prepared).
int64_t pragmaInt(DbConnection* db, const std::string& sql) {
    CachedStatement s;
    if (s.prepare(db, sql) != krdb::engine::code::kOk || s.get()->step() != krdb::engine::code::kRow) return -1;
    return s.get()->columnInt64(0);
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
// param as ?1; the engine's code of its last step (krdb::engine::code::kDone when it ran).
// withNext: sent with the connection's next exchange (Statement::stepWithNext).
int runCached(DbConnection* db, const std::string& sql, const std::string* param = nullptr, bool withNext = false) {
    CachedStatement st;
    int rc = st.prepare(db, sql);
    if (rc != krdb::engine::code::kOk) return rc;
    if (param) st.get()->bindText(1, param->data(), param->size());
    if (withNext) return st.get()->stepWithNext();
    while ((rc = st.get()->step()) == krdb::engine::code::kRow) {}
    return rc;
}

// The definition a hidden #temp table was created with; false when bare is
// not hidden now.
bool hiddenDefinition(DbConnection* db, Session& s, const std::string& bare, std::string& def) {
    if (s.hidden.empty() || !s.hidden.count(lower(bare))) return false;
    CachedStatement q;
    if (q.prepare(db, "SELECT def FROM " + db->dialect().tempTable("tsql_hidden") + " WHERE name = " + db->dialect().parameter(1)) !=
        krdb::engine::code::kOk)
        return false;
    q.get()->bindText(1, bare.data(), bare.size());
    if (q.get()->step() != krdb::engine::code::kRow) return false;
    size_t n = 0;
    const char* t = q.get()->columnText(0, n);
    def = t ? std::string(t, n) : std::string();
    return true;
}

bool hasIdentity(DbConnection* db, const std::string& createText) {
    return db->dialect().declaresIdentity(createText) || db->dialect().identityNeverReused(createText);
}

// Whether column of table is the engine's own identity column, as the
// schema the engine holds in memory says (no read of the schema table).
bool autoIncrement(DbConnection* db, const std::string& schema, const std::string& table, const std::string& column) {
    return db->isNativeIdentity(schema, table, column);
}

}  // namespace

Session& session(DbConnection* db) {
    // A connection with a statement cache keeps its session's address there:
    // found without the process-wide lock. The session outlives the cache
    // (it ends when the connection closes, after its owner destroyed the cache).
    StatementCache* cache = StatementCache::of(db);
    if (cache && cache->session()) return *cache->session();
    Session& s = sessionOf(db);
    if (cache) cache->setSession(&s);
    return s;
}

Session* sessionIfAny(DbConnection* db) {
    StatementCache* cache = StatementCache::of(db);
    if (cache && cache->session()) return cache->session();
    return static_cast<Session*>(db->layerState());
}

namespace {

// The table that says which ended sessions' #temp tables are hidden.
std::string hiddenTableDdl(DbConnection* db) {
    const krdb::engine::Dialect& d = db->dialect();
    return "CREATE TABLE IF NOT EXISTS " + d.tempTable("tsql_hidden") + " (name " + d.caseBlindTextKey() +
           ", def TEXT NOT NULL)";
}

// Creates the hidden-table list on the connection when it has none yet;
// false when it cannot be created.
bool hiddenTableReady(DbConnection* db, Session& s) {
    if (!s.hiddenTable) s.hiddenTable = db->exec(hiddenTableDdl(db)) == krdb::engine::code::kOk;
    return s.hiddenTable;
}

Session& sessionOf(DbConnection* db) {
    // The session ends with the connection, which owns it.
    if (auto* kept = static_cast<Session*>(db->layerState())) return *kept;
    Session* s = new Session;
    db->setLayerState(std::unique_ptr<Session>(s));
    // Made now, while the connection has prepared next to nothing: made at
    // the end of the first session that hides a table, it would change the
    // schema then and make SQLite prepare every statement of the connection
    // again on its next use.
    if (!db->inTransaction()) hiddenTableReady(db, *s);
    return *s;
}

}  // namespace

void noteIdentity(DbConnection* db, int64_t v) {
    Session& s = session(db);
    s.hasIdentity = true;
    s.lastIdentity = v;
    ++s.identityCount;
}

std::string schemaOf(DbConnection* db, const std::string& table) {
    CachedStatement s;
    if (s.prepare(db, db->dialect().tempTableExistsQuery()) != krdb::engine::code::kOk)
        return "main";
    std::string bare = unquote(table);
    s.get()->bindText(1, bare.data(), bare.size());
    return s.get()->step() == krdb::engine::code::kRow ? "temp" : "main";
}

namespace {
// The schema versions (main's, then the connection's temporary schema's).
// The temporary schema is the connection's alone: where the engine counts
// the connection's own schema changes (asking the server would scan its
// catalogue) that count is its version, one that never goes back (a change
// rolled back moves it on too): true then. Main's is the engine's, which
// also moves with other connections' changes.
bool schemaVersions(DbConnection* db, int64_t& main, int64_t& temp) {
    main = pragmaInt(db, mainVersionQuery(db));
    if (db->schemaChangeCount(temp)) return true;
    temp = pragmaInt(db, db->dialect().schemaVersionQuery(true));
    return false;
}
}  // namespace

namespace {
// What is known of tables, made to stand for the versions read now (vm
// main's, vt the temporary schema's).
void settleVersions(Session& s, int64_t vm, int64_t vt) {
    if (vt != s.schemaTemp) {
        s.tables.clear();  // a temporary table may now hide a main one of its name
    } else if (vm != s.schemaMain) {
        for (auto it = s.tables.begin(); it != s.tables.end();) it = it->second.temp ? std::next(it) : s.tables.erase(it);
    }
    s.schemaMain = vm;
    s.schemaTemp = vt;
}

// How a look-up comes by main's schema version now. Where the connection
// counts its own schema changes (counted; vt that count) and a batch runs
// on it, main's version is read once for the batch and stands while the
// count stays; elsewhere every look-up reads it.
enum class MainVersion {
    EachLookUp,   // read by every look-up
    BatchToRead,  // the running batch has yet to read it
    BatchRead,    // read in the running batch: Session::schemaMain stands
};
MainVersion mainVersionNow(const Session& s, bool counted, int64_t vt) {
    if (!counted || s.runners <= 0) return MainVersion::EachLookUp;
    return s.mainRead && vt == s.schemaTemp ? MainVersion::BatchRead : MainVersion::BatchToRead;
}
}  // namespace

const char* mainVersionQuery(DbConnection* db) { return db->dialect().schemaVersionQuery(false); }

bool wantsMainVersion(DbConnection* db) {
    Session* s = sessionIfAny(db);
    int64_t vt = 0;
    // The count is read first: an argument beside the call that sets it
    // could be taken before the call (the order is the compiler's), and a
    // version read in the batch would then look unread at every statement.
    const bool counted = db->schemaChangeCount(vt);
    return s && mainVersionNow(*s, counted, vt) == MainVersion::BatchToRead;
}

void noteMainVersion(DbConnection* db, int64_t main) {
    Session* s = sessionIfAny(db);
    int64_t vt = 0;
    const bool counted = db->schemaChangeCount(vt);  // first (see wantsMainVersion)
    if (!s || mainVersionNow(*s, counted, vt) == MainVersion::EachLookUp) return;
    settleVersions(*s, main, vt);
    s->mainRead = true;
}

const TableInfo& tableInfo(DbConnection* db, const std::string& table) {
    Session& s = session(db);
    int64_t vm = 0, vt = 0;
    const bool tempCounted = db->schemaChangeCount(vt);
    const MainVersion main = mainVersionNow(s, tempCounted, vt);
    if (main == MainVersion::BatchRead) {
        vm = s.schemaMain;
    } else {
        schemaVersions(db, vm, vt);
        s.mainRead = main == MainVersion::BatchToRead;
        ++s.mainReads;
    }
    settleVersions(s, vm, vt);
    std::string bare = unquote(table);
    std::string key = upper(bare);
    auto it = s.tables.find(key);
    // An entry read while the versions were not the committed ones is read
    // again: a schema change rolled back takes the version back (by a
    // ROLLBACK or a rollback to a savepoint alike, neither of which the
    // cache sees), and the next change can give that version to another
    // schema within the same session.
    // Where the connection counts its own changes, a rollback that takes a
    // version back moves the count, which dropped every entry above: an
    // entry still here was read at the versions of now, and stands.
    if (it != s.tables.end() && (it->second.committed || tempCounted)) return it->second;
    std::string schema = schemaOf(db, table);
    TableInfo info;
    int keyColumns = 0;
    // The statement takes the table as a parameter, so that the connection
    // keeps it: the cache is read again after every session.
    auto text = [](Statement* st, int c) {
        size_t n = 0;
        const char* t = st->columnText(c, n);
        return t ? std::string(t, n) : std::string();
    };
    CachedStatement p;
    const bool listed = p.prepare(db, db->dialect().tableColumnsQuery()) == krdb::engine::code::kOk;
    if (listed) {
        p.get()->bindText(1, bare.data(), bare.size());
        p.get()->bindText(2, schema.data(), schema.size());
    }
    while (listed && p.get()->step() == krdb::engine::code::kRow) {
        // A generated column takes no value in an INSERT: not listed (the
        // embedded engine's list leaves it out itself).
        if (p.get()->columnInt64(6) == 2) continue;
        std::string name = text(p.get(), 1), type = upper(text(p.get(), 2)), dflt = text(p.get(), 4);
        const int64_t pk = p.get()->columnInt64(5);
        if (pk > 0) {
            ++keyColumns;
            if (pk == 1) info.key = static_cast<int>(info.columns.size());
        }
        if (dflt.find("tsql_identity_next") != std::string::npos) {
            info.identity = static_cast<int>(info.columns.size());
        } else if (p.get()->columnInt64(6) == 1 ||
                   (pk == 1 && type == "INTEGER" && autoIncrement(db, schema, bare, name))) {
            info.identity = static_cast<int>(info.columns.size());
            info.nativeIdentity = true;
        }
        info.columns.push_back(quoteIdent(name));
        info.types.push_back(type);
    }
    if (info.columns.empty()) throw Error("Invalid object name '" + writtenTempName(bare) + "'.");
    if (keyColumns != 1) info.key = -1;
    // Committed versions are never taken back, and a transaction's own
    // schema change moves them on: equal versions mean the committed schema.
    info.committed = vm == s.committedMain && vt == s.committedTemp;
    info.temp = schema == "temp";
    return s.tables[key] = info;
}

std::string identityTableDdl(DbConnection* db, const std::string& schema) {
    return "CREATE TABLE IF NOT EXISTS " + schema + ".tsql_identity (tbl " + db->dialect().caseBlindTextKey() +
           ", last INTEGER NOT NULL)";
}

void setIdentityState(DbConnection* db, const std::string& schema, const std::string& table, int64_t last) {
    db->exec(identityTableDdl(db, schema).c_str());
    Stmt ins(db, db->dialect().upsert(schema + ".tsql_identity", "tbl, last", db->dialect().parameters(2)));
    if (!ins.ok()) return;
    std::string key = unquote(table);
    ins.get()->bindText(1, key.data(), key.size());
    ins.get()->bindInt64(2, last);
    ins.get()->step();
}

int64_t nextIdentity(DbConnection* db, const std::string& schema, const std::string& table, int64_t seed,
                     int64_t increment) {
    std::string key = unquote(table);
    std::string upd = "UPDATE " + schema + ".tsql_identity SET last = last + " + db->dialect().parameter(2) + " WHERE tbl = " + db->dialect().parameter(1) + " RETURNING last";
    std::unique_ptr<Stmt> u(new Stmt(db, upd));
    if (!u->ok()) {
        db->exec(identityTableDdl(db, schema).c_str());
        u.reset(new Stmt(db, upd));
        if (!u->ok()) throw Error(std::string("Cannot generate an identity value: ") + db->lastError());
    }
    u->get()->bindText(1, key.data(), key.size());
    u->get()->bindInt64(2, increment);
    int64_t v = seed;
    int rc = u->get()->step();
    if (rc == krdb::engine::code::kRow) {
        v = u->get()->columnInt64(0);
        while (u->get()->step() == krdb::engine::code::kRow) {}
    } else {
        if (rc != krdb::engine::code::kDone) throw Error(std::string("Cannot generate an identity value: ") + db->lastError());
        Stmt ins(db, "INSERT INTO " + schema + ".tsql_identity (tbl, last) VALUES (" + db->dialect().parameters(2) + ")");
        if (!ins.ok()) throw Error(std::string("Cannot generate an identity value: ") + db->lastError());
        ins.get()->bindText(1, key.data(), key.size());
        ins.get()->bindInt64(2, seed);
        if (ins.get()->step() != krdb::engine::code::kDone)
            throw Error(std::string("Cannot generate an identity value: ") + db->lastError());
    }
    noteIdentity(db, v);
    return v;
}

void resetIdentity(DbConnection* db, const std::string& table, bool ensureState) {
    std::string schema = schemaOf(db, table);
    // Where the engine gives every identity the layer declares, the layer keeps no state.
    const bool byLayer = db->dialect().identityByLayer();
    if (ensureState && byLayer) db->exec(identityTableDdl(db, schema).c_str());
    std::string key = unquote(table);
    for (const std::string& sql : {byLayer ? "DELETE FROM " + schema + ".tsql_identity WHERE tbl = " + db->dialect().parameter(1)
                                           : std::string(),
                                   db->dialect().identityCounterReset(schema)}) {
        if (sql.empty()) continue;
        Stmt d(db, sql);
        if (!d.ok()) continue;  // the state table does not exist yet
        d.get()->bindText(1, key.data(), key.size());
        d.get()->step();
    }
}

namespace {

// Where the engine counts its rollbacks (and a data change can go in a
// WITH, which hides a table at a session's end in one statement): brings
// Session::hidden to what temp.tsql_hidden holds now, reading the table
// only when a rollback may have undone a change of it made in a
// transaction, and answers true. False elsewhere: look-ups read the table.
bool hiddenKnown(DbConnection* db, Session& s) {
    int64_t undo = 0;
    if (!db->dialect().changesInWith() || !db->rollbackCount(undo)) return false;
    if (s.hiddenExact && s.hiddenPending) {
        if (undo != s.hiddenUndo) {
            s.hiddenExact = false;
        } else if (!db->inTransaction()) {
            s.hiddenPending = false;  // its transaction ended by a COMMIT that worked
        }
    }
    if (s.hiddenExact) return true;
    std::map<std::string, std::string> now;
    // Without the table (made by the session) nothing is hidden.
    if (s.hiddenTable) {
        CachedStatement q;
        if (q.prepare(db, "SELECT name, def FROM " + db->dialect().tempTable("tsql_hidden")) != krdb::engine::code::kOk)
            return false;
        int rc = krdb::engine::code::kOk;
        while ((rc = q.get()->step()) == krdb::engine::code::kRow) {
            size_t n = 0, m = 0;
            const char* name = q.get()->columnText(0, n);
            const char* def = q.get()->columnText(1, m);
            if (name) now[lower(std::string(name, n))] = def ? std::string(def, m) : std::string();
        }
        if (rc != krdb::engine::code::kDone) return false;
    }
    s.hidden.swap(now);
    s.hiddenExact = true;
    s.hiddenPending = db->inTransaction();  // what was read may yet be rolled back
    s.hiddenUndo = undo;
    return true;
}

// After a change of temp.tsql_hidden that hiddenKnown's memory took in:
// one that failed leaves the memory unsure; one made in a transaction
// stands until a rollback.
void hiddenChanged(DbConnection* db, Session& s, bool worked) {
    if (!worked) {
        s.hiddenExact = false;
    } else if (db->inTransaction() && !s.hiddenPending) {
        s.hiddenPending = true;
        db->rollbackCount(s.hiddenUndo);
    }
}

}  // namespace

void tempStanding(DbConnection* db, const std::string& quoted) {
    Session& s = session(db);
    int64_t undo = 0;
    if (db->rollbackCount(undo)) s.standing[quoted] = undo;
}

void tempsMayBeGone(DbConnection* db) {
    if (Session* s = sessionIfAny(db)) s->standing.clear();
}

bool hiddenTemp(DbConnection* db, const std::string& bare) {
    Session& s = session(db);
    if (hiddenKnown(db, s)) return s.hidden.count(lower(bare)) > 0;
    std::string def;
    return hiddenDefinition(db, s, bare, def);
}

bool anyHiddenTemp(DbConnection* db) {
    Session& s = session(db);
    // None known, none since a read that no rollback can have changed.
    if (s.hidden.empty() && s.hiddenExact && !s.hiddenPending) return false;
    hiddenKnown(db, s);
    return !s.hidden.empty();
}

bool reuseHiddenTemp(DbConnection* db, const std::string& quoted, const std::string& createText) {
    Session& s = session(db);
    const std::string bare = unquote(quoted);
    std::string def;
    const bool known = hiddenKnown(db, s);
    if (known) {
        auto it = s.hidden.find(lower(bare));
        if (it == s.hidden.end()) return false;
        def = it->second;
    } else if (!hiddenDefinition(db, s, bare, def)) {
        return false;
    }
    // Inside a transaction these changes go with it: a rollback hides the
    // table again, as a rolled-back CREATE leaves no table. Where what the
    // table holds is known, the change goes with the next statement (the
    // one that reads the table shown, at the latest): the list is there
    // (the session made it) and no row of it can refuse the delete, and
    // should it fail all the same the rollback count moves, which makes
    // the list read again.
    const bool shown = runCached(db, "DELETE FROM " + db->dialect().tempTable("tsql_hidden") + " WHERE name = " +
                                         db->dialect().parameter(1),
                                 &bare, known) == krdb::engine::code::kDone;
    if (known) {
        if (shown) s.hidden.erase(lower(bare));
        hiddenChanged(db, s, shown);
    }
    // A hidden table is empty: it was emptied in the same transaction that
    // hid it, nothing names it while it is hidden, and a rollback that hides
    // it again undoes whatever was written to it since. Where the memory
    // above is not kept (a local engine) it is emptied again all the same,
    // which also tells that it is there.
    if (!createText.empty() && def == createText &&
        (known || runCached(db, "DELETE FROM " + db->dialect().tempTable(quoted)) == krdb::engine::code::kDone)) {
        if (hasIdentity(db, createText)) resetIdentity(db, quoted, true);
        return true;
    }
    runCached(db, db->dialect().dropTempTable(quoted));
    resetIdentity(db, quoted);
    return false;
}

namespace {

// hideTemps where what temp.tsql_hidden holds is known (hiddenKnown): each
// table is emptied and named there by one statement, which nothing undoes
// (outside any transaction); the bound counts the names known. A table
// still hidden (the CREATE that showed it was rolled back) is hidden and
// empty already, with the definition it has.
void hideKnown(DbConnection* db, Session& s) {
    const krdb::engine::Dialect& d = db->dialect();
    int64_t undo = -1;
    db->rollbackCount(undo);
    for (const auto& t : s.temps) {
        const std::string bare = unquote(t.first), key = lower(bare);
        if (s.hidden.count(key)) continue;
        bool hid = false;
        // A table made by SELECT ... INTO (no definition kept) and those
        // beyond the bound are dropped; a table a rollback took away is
        // gone (the statement fails).
        if (!t.second.empty() && s.hidden.size() < Session::kHiddenTemps) {
            CachedStatement st;
            if (st.prepare(db, "WITH emptied AS (DELETE FROM " + d.tempTable(t.first) + ") INSERT INTO " +
                                   d.tempTable("tsql_hidden") + " (name, def) VALUES (" + d.parameters(2) + ")") ==
                krdb::engine::code::kOk) {
                st.get()->bindText(1, bare.data(), bare.size());
                st.get()->bindText(2, t.second.data(), t.second.size());
                // A table known to be there (nothing undone, no DROP since
                // it was made or shown) is hidden with the connection's next
                // exchange, not in one after the transaction's COMMIT: the
                // next session's first statement goes out behind it, and
                // the statement cannot fail (its name is not in the list).
                auto at = s.standing.find(t.first);
                const bool stands = at != s.standing.end() && undo >= 0 && at->second == undo;
                hid = (stands ? st.get()->stepWithNext() : st.get()->step()) == krdb::engine::code::kDone;
                if (!hid) s.hiddenExact = false;
            }
        }
        if (!hid) {
            runCached(db, d.dropTempTable(t.first));
            continue;
        }
        s.hidden[key] = t.second;
        if (hasIdentity(db, t.second)) resetIdentity(db, t.first);
    }
}

// Hides the session's #temp tables instead of dropping them (see
// Session::hidden), as far as the bound allows; the rest are dropped. Runs
// outside any transaction, in one of its own, so that nothing undoes it.
void hideTemps(DbConnection* db, Session& s) {
    if (hiddenTableReady(db, s) && hiddenKnown(db, s)) {
        hideKnown(db, s);
        return;
    }
    if (!hiddenTableReady(db, s) || runCached(db, "BEGIN") != krdb::engine::code::kDone) {
        for (const auto& t : s.temps) runCached(db, db->dialect().dropTempTable(t.first));
        return;
    }
    for (const auto& t : s.temps) {
        const std::string bare = unquote(t.first);
        runCached(db, "DELETE FROM " + db->dialect().tempTable("tsql_hidden") + " WHERE name = " + db->dialect().parameter(1), &bare);
        int64_t kept = 0;
        {
            CachedStatement n;
            if (n.prepare(db, "SELECT count(*) FROM " + db->dialect().tempTable("tsql_hidden") + "") == krdb::engine::code::kOk &&
                n.get()->step() == krdb::engine::code::kRow)
                kept = n.get()->columnInt64(0);
        }
        // A table made by SELECT ... INTO (no definition kept) and those
        // beyond the bound are dropped; a table a rollback took away is gone.
        if (t.second.empty() || kept >= static_cast<int64_t>(Session::kHiddenTemps) ||
            runCached(db, "DELETE FROM " + db->dialect().tempTable(t.first)) != krdb::engine::code::kDone) {
            runCached(db, db->dialect().dropTempTable(t.first));
            continue;
        }
        if (hasIdentity(db, t.second)) resetIdentity(db, t.first);
        CachedStatement ins;
        if (ins.prepare(db, "INSERT INTO " + db->dialect().tempTable("tsql_hidden") + " (name, def) VALUES (" + db->dialect().parameters(2) + ")") == krdb::engine::code::kOk) {
            ins.get()->bindText(1, bare.data(), bare.size());
            ins.get()->bindText(2, t.second.data(), t.second.size());
            if (ins.get()->step() == krdb::engine::code::kDone) continue;
        }
        runCached(db, db->dialect().dropTempTable(t.first));
    }
    if (runCached(db, "COMMIT") != krdb::engine::code::kDone) {
        db->exec("ROLLBACK");
        for (const auto& t : s.temps) runCached(db, db->dialect().dropTempTable(t.first));
    }
    s.hidden.clear();
    CachedStatement names;
    if (names.prepare(db, "SELECT name FROM " + db->dialect().tempTable("tsql_hidden") + "") == krdb::engine::code::kOk)
        while (names.get()->step() == krdb::engine::code::kRow) {
            size_t n = 0;
            const char* t = names.get()->columnText(0, n);
            if (t) s.hidden[lower(std::string(t, n))];  // the text is read at a look-up
        }
}

}  // namespace

}  // namespace detail

void endSession(DbConnection* db) {
    detail::Session& s = detail::session(db);
    // A transaction BEGIN TRAN left open ends with the session, rolled
    // back, as the server's reset connection ends it.
    if (s.trancount > 0 && db->rollbackTo("tsql_tran") == krdb::engine::code::kOk) db->release("tsql_tran");
    s.trancount = 0;
    s.saves.clear();
    s.tranName.clear();
    s.doomed = false;
    s.xactAbort = false;
    if (!s.temps.empty()) {
        // Outside a transaction the tables are kept hidden, so that the next
        // session's CREATE of the same table changes no schema; inside one
        // (a rollback could bring a hidden table's rows back) they are dropped.
        if (!db->inTransaction()) {
            detail::hideTemps(db, s);
        } else {
            for (const auto& t : s.temps) {
                std::string sql = db->dialect().dropTempTable(t.first);
                db->exec(sql.c_str());
            }
        }
    }
    s.temps.clear();
    s.standing.clear();
    // What was read with the committed schema stays known while the versions
    // stay (the table-information look-ups of the next session then read
    // nothing); the rest, and everything inside a transaction, is dropped.
    // When everything known was read with the committed schema the versions
    // are not read (each read opens a read of the file): a look-up compares
    // them first and drops everything when they moved. With nothing known
    // they are not read either: committed versions an earlier end read stay
    // committed ones, which is all a later entry's test needs (the current
    // versions equal them only with that schema).
    // Where the connection counts its own schema changes nothing is read
    // either: the entries stand by the count, and the next batch asks for
    // main's version before it trusts one.
    const auto readCommitted = [](const auto& e) { return e.second.committed; };
    int64_t count = 0;
    const bool counted = db->schemaChangeCount(count);
    if (s.tables.empty() ||
        (!db->inTransaction() && (counted || std::all_of(s.tables.begin(), s.tables.end(), readCommitted)))) {
    } else if (!db->inTransaction()) {
        int64_t vm = 0, vt = 0;
        detail::schemaVersions(db, vm, vt);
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
