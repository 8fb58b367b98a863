// The move of an embedded configuration database to a server; see DBmove.h.
#include "db/layer/DBmove.h"

#include "db/layer/DBchanges.h"
#include "db/layer/DBholds.h"
#include "db/layer/DBconnection.h"
#include "db/tsql/dialect/Dialect.h"
#include "db/engine/Engine.h"
#include "db/engine/ServerDatabase.h"
#include "db/tsql/Tsql.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krdb {
namespace {

// The tables each database keeps of its own and never takes from another:
// the schema's version, the procedure catalogue's change counter and the
// caches' change version (their triggers move them as the rows are copied in),
// and the keys claimed by its writers.
bool ownCounter(const std::string& table) {
    return strcasecmp(table.c_str(), kSchemaVersionTable) == 0 || strcasecmp(table.c_str(), tsql::kClaimTable) == 0 ||
           strcasecmp(table.c_str(), tsql::kCatalogVersionTable) == 0 ||
           strcasecmp(table.c_str(), kChangeVersionTable) == 0;
}

// Rows copied between two reports of progress.
constexpr long long kProgressRows = 10000;
// Rows copied between two questions whether to stop.
constexpr long long kStopRows = 1000;

void stopWhenAsked(const MoveOptions& options) {
    if (options.stop && options.stop())
        throw std::runtime_error("stopped by an interrupt before it ended: nothing was copied");
}

struct Column {
    std::string name;
    std::string fill;     // 'identity', 'computed' or ''
    std::string storage;  // 'integer', 'real', 'text' or 'blob'
    int keyPosition = 0;
};
// Table -> its columns in order, the table's name as the database spells it.
struct TableColumns {
    std::string name;
    std::vector<Column> columns;
};
using Tables = std::map<std::string, TableColumns, CaseBlindName>;

std::unique_ptr<engine::Statement> prepared(DbConnection* db, const std::string& sql, const std::string& what) {
    std::unique_ptr<engine::Statement> st;
    if (db->prepare(sql, st) != engine::code::kOk || !st) throw std::runtime_error(what + ": " + db->lastError());
    return st;
}

std::string text(engine::Statement& st, int c) {
    size_t n = 0;
    const char* t = st.columnText(c, n);
    return t ? std::string(t, n) : std::string();
}

Tables tablesOf(DbConnection* db, const char* what) {
    Tables out;
    auto st = prepared(db, db->dialect().everyColumnQuery(), std::string("reading the columns of ") + what);
    int rc;
    while ((rc = st->step()) == engine::code::kRow) {
        TableColumns& t = out[text(*st, 0)];
        t.name = text(*st, 0);
        t.columns.push_back({text(*st, 1), text(*st, 2), text(*st, 3), static_cast<int>(st->columnInt64(4))});
    }
    if (rc != engine::code::kDone) throw std::runtime_error(std::string("reading the columns of ") + what + ": " + db->lastError());
    return out;
}

void execOrThrow(DbConnection* db, const std::string& sql, const std::string& what) {
    if (db->exec(sql) != engine::code::kOk) throw std::runtime_error(what + ": " + db->lastError());
}

long long countOf(DbConnection* db, const std::string& table) {
    auto st = prepared(db, "SELECT count(*) FROM " + quoteIdentifier(table), table);
    if (st->step() != engine::code::kRow) throw std::runtime_error(table + ": " + db->lastError());
    return st->columnInt64(0);
}

// A table's rows, each as its values' texts, sorted: what two states of a
// table compare by.
std::vector<std::string> rowsOf(DbConnection* db, const std::string& table) {
    auto st = prepared(db, "SELECT * FROM " + quoteIdentifier(table), table);
    std::vector<std::string> rows;
    int rc;
    while ((rc = st->step()) == engine::code::kRow) {
        std::string row;
        for (int c = 0; c < st->columnCount(); ++c) {
            size_t n = 0;
            const char* t = st->columnText(c, n);
            row += t ? "v" + std::to_string(n) + ":" + std::string(t, n) : std::string("null");
            row += '\x1f';
        }
        rows.push_back(std::move(row));
    }
    if (rc != engine::code::kDone) throw std::runtime_error(table + ": " + db->lastError());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Refuses a server database that holds rows of its own. The rows a table
// may hold are the seed rows the schema's steps write into an empty
// schema: found by emptying every table and running the steps again, under
// a savepoint that undoes it all.
void refuseRowsOfItsOwn(DbConnection* db, const Tables& target) {
    std::map<std::string, long long> count;
    for (auto& t : target) count[t.first] = countOf(db, t.second.name);
    std::map<std::string, std::vector<std::string>> seed;
    std::map<std::string, long long> seedCount;
    if (db->savepoint("krdb_move_seed") != engine::code::kOk) throw std::runtime_error(std::string("savepoint: ") + db->lastError());
    try {
        for (auto& t : target)
            if (count[t.first] > 0)
                execOrThrow(db, std::string(db->dialect().emptyTable()) + " " + quoteIdentifier(t.second.name), t.second.name);
        runSchemaSteps(db);
        for (auto& t : target) {
            seedCount[t.first] = countOf(db, t.second.name);
            if (seedCount[t.first] > 0 && seedCount[t.first] == count[t.first]) seed[t.first] = rowsOf(db, t.second.name);
        }
    } catch (...) {
        db->rollbackTo("krdb_move_seed");
        db->release("krdb_move_seed");
        throw;
    }
    if (db->rollbackTo("krdb_move_seed") != engine::code::kOk || db->release("krdb_move_seed") != engine::code::kOk)
        throw std::runtime_error(std::string("savepoint: ") + db->lastError());
    for (auto& t : target) {
        if (ownCounter(t.first) || count[t.first] == 0) continue;
        if (count[t.first] != seedCount[t.first] || rowsOf(db, t.second.name) != seed[t.first])
            throw std::runtime_error("the server's database already holds rows (table " + t.second.name +
                                     "): a move copies only into a database that holds none but the schema's own "
                                     "seed rows; nothing was changed");
    }
}

// A whole number written as text (blanks around it allowed), or a number
// with no fraction ("12.0", "1e3"): its value.
bool wholeNumber(const std::string& s, int64_t& out) {
    const size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    if (b == std::string::npos) return false;
    const std::string t = s.substr(b, e - b + 1);
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (end && *end == '\0' && errno == 0 && !t.empty()) {
        out = v;
        return true;
    }
    if (t.find_first_of("xX") != std::string::npos) return false;  // strtod would read hexadecimal
    errno = 0;
    const double d = std::strtod(t.c_str(), &end);
    if (!end || *end != '\0' || errno != 0 || !std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.2e18)
        return false;
    out = static_cast<int64_t>(d);
    return true;
}

// Rows added by multi-row INSERT statements, where the connection has no
// bulk way of its own: each statement takes at most kParameters values,
// under every engine's and client library's limit on parameters (a server's
// client library refuses a statement's description beyond some thousands).
class InsertStatements final : public engine::BulkInsert {
public:
    static constexpr size_t kParameters = 999;
    InsertStatements(DbConnection* to, std::string table, const std::vector<std::string>& columns)
        : m_to(to), m_table(std::move(table)), m_width(columns.size()),
          m_batch(std::max<size_t>(1, kParameters / std::max<size_t>(1, columns.size()))) {
        for (const std::string& c : columns) m_list += (m_list.empty() ? "" : ", ") + quoteIdentifier(c);
        m_values.resize(m_batch * m_width);
    }
    int add(const tsql::Value* row, size_t n) override {
        std::copy(row, row + std::min(n, m_width), m_values.begin() + static_cast<std::ptrdiff_t>(m_pending * m_width));
        return ++m_pending == m_batch ? flush() : engine::code::kOk;
    }
    int finish() override { return m_pending ? flush() : engine::code::kOk; }

private:
    int flush() {
        std::unique_ptr<engine::Statement> part;
        engine::Statement* st;
        if (m_pending == m_batch) {
            if (!m_full) m_full = insertOf(m_batch);
            st = m_full.get();
        } else {
            part = insertOf(m_pending);
            st = part.get();
        }
        if (!st) return m_to->lastErrorCode();
        int rc = st->bindAll(1, m_values.data(), m_pending * m_width);
        if (rc == engine::code::kOk) rc = st->step() == engine::code::kDone ? engine::code::kOk : m_to->lastErrorCode();
        st->reset();
        m_pending = 0;
        return rc == engine::code::kOk ? rc : (rc ? rc : engine::code::kError);
    }
    std::unique_ptr<engine::Statement> insertOf(size_t rows) {
        const engine::Dialect& sql = m_to->dialect();
        std::string text = "INSERT INTO " + quoteIdentifier(m_table) + " (" + m_list + ") VALUES ";
        int p = 0;
        for (size_t r = 0; r < rows; ++r) {
            text += r ? ", (" : "(";
            for (size_t c = 0; c < m_width; ++c) text += (c ? ", " : "") + sql.parameter(++p);
            text += ")";
        }
        std::unique_ptr<engine::Statement> st;
        if (m_to->prepare(text, st) != engine::code::kOk) st.reset();
        return st;
    }

    DbConnection* m_to;
    std::string m_table, m_list;
    size_t m_width, m_batch;
    size_t m_pending = 0;
    std::vector<tsql::Value> m_values;
    std::unique_ptr<engine::Statement> m_full;
};

// One table's rows copied: in bulk where the target's engine has a way,
// else in statements of many rows each.
long long copyTable(DbConnection* from, DbConnection* to, const TableColumns& source, const TableColumns& target,
                    long long total, const MoveOptions& options) {
    std::vector<const Column*> into;
    std::vector<std::pair<int, int>> key;  // (position in the key, position in the copy)
    std::vector<std::string> targetNames;
    std::string list;
    for (const Column& c : source.columns) {
        if (c.fill == "computed") continue;
        const Column* t = nullptr;
        for (const Column& tc : target.columns)
            if (strcasecmp(tc.name.c_str(), c.name.c_str()) == 0) t = &tc;
        if (!t)
            throw std::runtime_error("column " + source.name + "." + c.name + " of the database moved has no column in " +
                                     "the one it moves to (it is not this build's schema)");
        if (t->fill == "computed") continue;  // the target computes it from the row
        if (c.keyPosition > 0) key.emplace_back(c.keyPosition, static_cast<int>(into.size()));
        into.push_back(t);
        list += (list.empty() ? "" : ", ") + quoteIdentifier(c.name);
        targetNames.push_back(t->name);
    }
    std::sort(key.begin(), key.end());
    if (into.empty()) return 0;
    const size_t width = into.size();
    std::unique_ptr<engine::BulkInsert> bulk;
    if (to->bulkInsert(target.name, targetNames, bulk) != engine::code::kOk)
        throw std::runtime_error(target.name + ": " + to->lastError());
    if (!bulk) bulk.reset(new InsertStatements(to, target.name, targetNames));
    std::vector<tsql::Value> values(width);
    auto added = [&](int rc) {
        if (rc != engine::code::kOk) throw std::runtime_error(target.name + ": " + to->lastError());
    };
    auto read = prepared(from, "SELECT " + list + " FROM " + quoteIdentifier(source.name), source.name);
    long long rowNumber = 0;
    int rc;
    while ((rc = read->step()) == engine::code::kRow) {
        ++rowNumber;
        tsql::Value* row = values.data();
        for (size_t c = 0; c < width; ++c) {
            tsql::Value& v = row[c];
            const std::string& storage = into[c]->storage;
            if (storage == "text") {
                // A number in a text column keeps the text the file gives it.
                size_t n = 0;
                const char* t = read->columnText(static_cast<int>(c), n);
                if (t) {
                    v.type = tsql::Value::Type::Text;
                    v.s.assign(t, n);
                } else {
                    v.type = tsql::Value::Type::Null;
                }
                continue;
            }
            read->column(static_cast<int>(c), v);
            if (storage != "integer") continue;
            int64_t whole = 0;
            bool fits = true;
            if (v.type == tsql::Value::Type::Text) {
                fits = wholeNumber(v.s, whole);
            } else if (v.type == tsql::Value::Type::Real) {
                fits = std::isfinite(v.r) && v.r == std::floor(v.r) && std::fabs(v.r) <= 9.2e18;
                whole = static_cast<int64_t>(v.r);
            } else if (v.type == tsql::Value::Type::Blob) {
                fits = false;
            } else {
                continue;
            }
            if (!fits) {
                // The key names the row; the value itself is not repeated (it may be a secret).
                std::string named;
                for (auto& k : key) {
                    size_t n = 0;
                    const char* t = read->columnText(k.second, n);
                    named += (named.empty() ? "" : ", ") + into[k.second]->name + " = " + (t ? std::string(t, n) : "NULL");
                }
                if (named.empty()) named = "number " + std::to_string(rowNumber) + " as the file lists them";
                throw std::runtime_error("table " + source.name + ", column " + into[c]->name + ", row " + named +
                                         ": the value is not a whole number, which the server's column holds; "
                                         "nothing was copied");
            }
            v.type = tsql::Value::Type::Integer;
            v.i = whole;
        }
        added(bulk->add(row, width));
        if (options.progress && rowNumber % kProgressRows == 0) options.progress(target.name, rowNumber, total);
        if (rowNumber % kStopRows == 0) stopWhenAsked(options);
    }
    if (rc != engine::code::kDone) throw std::runtime_error(source.name + ": " + from->lastError());
    added(bulk->finish());
    bulk.reset();
    if (options.progress) options.progress(target.name, rowNumber, std::max(total, rowNumber));
    return rowNumber;
}

// The database moved must be of this build's schema version.
void refuseOtherVersion(DbConnection* from, const std::string& shown, const std::string& upgrade) {
    std::string why;
    if (whatItHolds(from, &why) != Holds::ConfigurationDatabase) throw std::runtime_error(shown + ": " + why);
    const long long version = recordedSchemaVersion(from);
    if (version > kSchemaVersion)
        throw std::runtime_error(shown + " has schema version " + std::to_string(version) + ", later than this build's " +
                                 std::to_string(kSchemaVersion) + ": a build of that version or later must move it");
    if (version < kSchemaVersion)
        throw std::runtime_error(shown + " has " +
                                 (version < 0 ? std::string("no recorded schema version")
                                              : "schema version " + std::to_string(version)) +
                                 ", older than this build's " + std::to_string(kSchemaVersion) +
                                 ": bring it up to date first with " + upgrade +
                                 " (the move itself changes nothing in it)");
}

// Every row of from's tables into to, whose schema is built (or brought up
// to this build) first, inside to's open transaction; see moveDatabase.
void copyAll(DbConnection* from, const Tables& source, DbConnection* to, MoveReport& done,
             const MoveOptions& options) {
    buildSchema(to, done.schema);
    const Tables target = tablesOf(to, "the database moved to");
    refuseRowsOfItsOwn(to, target);
    // The seed rows give way to the moved rows: each table they fill is emptied first.
    for (auto& s : source) {
        auto t = target.find(s.first);
        if (t == target.end() || ownCounter(s.first)) continue;
        execOrThrow(to, std::string(to->dialect().emptyTable()) + " " + quoteIdentifier(t->second.name), t->second.name);
    }
    for (auto& s : source) {
        if (ownCounter(s.first)) {
            done.ownKept.push_back(s.second.name);
            continue;
        }
        auto t = target.find(s.first);
        if (t == target.end()) {
            done.notCopied.push_back(s.second.name);
            continue;
        }
        stopWhenAsked(options);
        const long long total = countOf(from, s.second.name);
        if (options.dryRun) {
            done.copied.emplace_back(t->second.name, total);
            continue;
        }
        done.copied.emplace_back(t->second.name, copyTable(from, to, s.second, t->second, total, options));
    }
    if (options.dryRun) return;
    // Each table counted again where it was written, against the source's
    // count on the same snapshot: a row lost or doubled on the way fails
    // the move before its commit.
    for (auto& c : done.copied) {
        stopWhenAsked(options);
        auto s = source.find(c.first);
        const long long there = countOf(to, c.first), here = s == source.end() ? c.second : countOf(from, s->second.name);
        if (there != here || there != c.second)
            throw std::runtime_error("table " + c.first + " holds " + std::to_string(there) + " rows where it was " +
                                     "written but " + std::to_string(here) + " where it was read (" +
                                     std::to_string(c.second) + " copied): nothing was copied");
    }
    done.verified = true;
    for (auto& t : target)
        for (const Column& col : t.second.columns) {
            if (col.fill != "identity") continue;
            const std::string reset = to->dialect().identityAfterRows(t.second.name, col.name);
            if (!reset.empty()) execOrThrow(to, reset, t.second.name + "." + col.name);
        }
    // The procedure bodies the engine runs itself are made from the bodies
    // copied in (a body a host defined since is among them).
    try {
        tsql::remakeProcedureRoutines(to);
    } catch (const tsql::Error& e) {
        throw std::runtime_error(std::string("the procedures' routines: ") + e.what());
    }
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool moveDatabase(const std::string& file, const std::string& target, std::string& err, MoveReport* report,
                  const MoveOptions& options) {
    MoveReport local;
    MoveReport& done = report ? *report : local;
    done = MoveReport();
    std::unique_ptr<DbConnection> from;
    Tables source;
    try {
        if (std::strcmp(engine::current().name(), engine::embedded().name()) == 0)
            throw std::runtime_error(std::string("the configured engine (") + engine::current().name() +
                                     ") keeps its database in a file: a move needs a database server");
        from = engine::embedded().openReadOnly(file);
        // One read transaction for the whole move: every table is read as
        // the file was at its first read, while a host may go on writing
        // it (the file's write-ahead log keeps that moment's pages for
        // this reader).
        if (from->exec("BEGIN") != engine::code::kOk)
            throw std::runtime_error(file + ": a read transaction: " + from->lastError());
        refuseOtherVersion(from.get(), file, "manage_config_db upgrade " + file);
        source = tablesOf(from.get(), "the file");
        if (options.dryRun && engine::serverDatabase(engine::current()) &&
            engine::serverDatabase(engine::current())->wouldMakeDatabase(target)) {
            // The real move would make the database and build this build's
            // schema in it: every table of the file (of this build's
            // version) has its table there.
            done.madeDatabase = true;
            for (auto& t : source) {
                if (ownCounter(t.first)) done.ownKept.push_back(t.second.name);
                else done.copied.emplace_back(t.second.name, countOf(from.get(), t.second.name));
            }
            return true;
        }
        if (!options.dryRun) done.madeDatabase = engine::current().makeDatabase(target);
    } catch (const std::exception& e) {
        err = e.what();
        return false;
    }
    const bool ok = inOneTransaction(
        target, err, [&](DbConnection* to) { copyAll(from.get(), source, to, done, options); }, !options.dryRun);
    if (!ok && done.madeDatabase) {
        try {
            engine::current().removeDatabase(target);
            done.madeDatabase = false;
        } catch (const std::exception& e) {
            err += "; " + std::string(e.what());
        }
    }
    return ok;
}

bool moveToFile(const std::string& source, const std::string& file, std::string& err, MoveReport* report,
                const MoveOptions& options) {
    MoveReport local;
    MoveReport& done = report ? *report : local;
    done = MoveReport();
    std::unique_ptr<DbConnection> from;
    Tables tables;
    try {
        if (std::strcmp(engine::current().name(), engine::embedded().name()) != 0)
            throw std::runtime_error(std::string("the configured engine (") + engine::current().name() +
                                     ") is not the one that keeps a database in a file");
        if (fileExists(file))
            throw std::runtime_error(file + " exists: a move to a file makes a new one (move it away or name another)");
        from = engine::server().openReadOnly(source);
        refuseOtherVersion(from.get(), "the server's database", "manage_config_db upgrade --engine postgresql");
        refuseObjectsOfOtherRoles(from.get(), "the server's database");
        tables = tablesOf(from.get(), "the server's database");
        if (options.dryRun) {
            // Nothing is made: the rows the file would take, table by table.
            for (auto& t : tables) {
                if (ownCounter(t.first)) done.ownKept.push_back(t.second.name);
                else done.copied.emplace_back(t.second.name, countOf(from.get(), t.second.name));
            }
            return true;
        }
    } catch (const std::exception& e) {
        err = e.what();
        return false;
    }
    // One transaction on one snapshot of the server: the rows read are of one moment.
    if (from->exec("BEGIN ISOLATION LEVEL REPEATABLE READ") != engine::code::kOk) {
        err = std::string("the server's database: ") + from->lastError();
        return false;
    }
    const bool ok = inOneTransaction(file, err, [&](DbConnection* to) { copyAll(from.get(), tables, to, done, options); });
    from->exec("ROLLBACK");
    if (!ok)
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((file + suffix).c_str());
    return ok;
}

}  // namespace krdb
