// The operator's tool for the configuration database: makes one, brings one
// up to this build, moves one between a file and a PostgreSQL server (both
// ways), checks one, and makes a file from a text dump (a database of an
// older schema version, to try an upgrade on). `manage_config_db help`
// prints the usage below; every failure is one line on stderr and a
// non-zero exit code, and what failed leaves nothing made or changed.
//
// Exit codes: 0 done; 1 refused or failed, nothing changed; 2 not a valid
// invocation (the usage is printed, nothing is done).
//
// A connection string is never repeated in what the tool prints: it may
// name more than a place. Where a server is meant, the tool names its
// host, port and database only.
#include "db/layer/DBconnection.h"
#include "db/layer/DBdecl.h"
#include "db/layer/DBmove.h"
#include "db/layer/DBschema.h"
#include "db/tsql/dialect/Dialect.h"
#include "db/engine/Engine.h"
#include "util/Settings.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef APPMGR_VERSION
#define APPMGR_VERSION "unknown"
#endif

namespace {

constexpr int kDone = 0, kFailed = 1, kUsage = 2;

const char kUsageText[] =
    "usage: manage_config_db <command> [options] [arguments]\n"
    "\n"
    "commands:\n"
    "  create [--engine sqlite|postgresql] [<file>|<conninfo>] [sql file ...]\n"
    "      make a new configuration database of this build's schema and run the\n"
    "      SQL files on it, all in one transaction; refused where one exists.\n"
    "  upgrade [--engine sqlite|postgresql] [--dry-run] [<file>|<conninfo>] [sql file ...]\n"
    "      bring an existing database up to this build's schema in place (every\n"
    "      row kept) and run the SQL files on it, all in one transaction.\n"
    "  move [--dry-run] [--progress|--quiet] <file> [<conninfo>]\n"
    "      copy every row of the file to the PostgreSQL server (its database made\n"
    "      when missing and the role may create it), in one transaction there.\n"
    "  move --to-file [--dry-run] [--progress|--quiet] [<conninfo>] <file>\n"
    "      copy every row of the server's database into a new file.\n"
    "  check [--engine sqlite|postgresql] [<file>|<conninfo>]\n"
    "      read only: engine, where, schema version, whether an upgrade is needed,\n"
    "      rows per table and the engine's integrity checks.\n"
    "  load <dump.sql> <file>\n"
    "      make a file from a text dump of an embedded database as it is (no\n"
    "      upgrade): e.g. tests/fixtures/sqlite-config-with-rows.sql, a database\n"
    "      of an earlier schema version to try an upgrade on.\n"
    "  version        this build's version and schema version\n"
    "  help [command] this text\n"
    "\n"
    "A file or conninfo left out is the settings' ([Database] sConfigDbPath or\n"
    "sPgConnInfo, with sEngine); a conninfo holds no password (use a password\n"
    "file). --dry-run says what would change and writes nothing. Progress is\n"
    "shown on a terminal only, unless --progress or --quiet says otherwise.\n"
    "Still read, as before: manage_config_db <file> [sql file ...] (create or\n"
    "upgrade), --engine postgresql [<conninfo>] [sql file ...], --move <file>\n"
    "[<conninfo>].\n"
    "\n"
    "exit codes: 0 done; 1 refused or failed, nothing changed; 2 usage.\n";

int usage(const std::string& why) {
    if (!why.empty()) std::fprintf(stderr, "manage_config_db: %s\n", why.c_str());
    std::fputs(kUsageText, stderr);
    return kUsage;
}

bool isFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The options and arguments of one command.
struct Invocation {
    std::string command;
    std::string engine;  // --engine; empty: the settings'
    bool dryRun = false, toFile = false, progress = false, quiet = false, legacy = false;
    std::vector<std::string> args;
};

bool serverEngine() { return krdb::configuredEngine() == krdb::Engine::PostgreSQL; }

// The tables of db with their row counts, as the database names them.
std::vector<std::pair<std::string, long long>> tableRows(krdb::DbConnection* db) {
    std::vector<std::string> names;
    {
        std::unique_ptr<krdb::engine::Statement> st;
        if (db->prepare(db->dialect().everyColumnQuery(), st) != krdb::engine::code::kOk || !st)
            throw std::runtime_error(std::string("reading the tables: ") + db->lastError());
        std::set<std::string> seen;
        while (st->step() == krdb::engine::code::kRow) {
            size_t n = 0;
            const char* t = st->columnText(0, n);
            std::string name(t ? t : "", t ? n : 0);
            if (seen.insert(name).second) names.push_back(name);
        }
    }
    std::vector<std::pair<std::string, long long>> out;
    for (const std::string& t : names) {
        std::unique_ptr<krdb::engine::Statement> st;
        if (db->prepare("SELECT count(*) FROM " + krdb::quoteIdentifier(t), st) != krdb::engine::code::kOk || !st ||
            st->step() != krdb::engine::code::kRow)
            throw std::runtime_error(t + ": " + db->lastError());
        out.emplace_back(t, st->columnInt64(0));
    }
    return out;
}

std::string readFile(const std::string& path, bool& ok) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    ok = static_cast<bool>(in) || in.eof();
    return text.str();
}

// A file written is left whole in itself: what the write-ahead log holds
// goes into the file now, so that a copy of the file alone (an operator's
// cp) misses nothing while this process's connections stay open to its end.
void checkpoint(const std::string& file) {
    try {
        krdb::engine::embedded().open(file)->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::exception&) {
    }
}

// create, upgrade and the old form that does either: the schema and every
// SQL file in one transaction. A file this run made is removed again when
// it fails, a server database likewise.
int createOrUpgrade(const Invocation& inv) {
    const bool server = serverEngine();
    const krdb::engine::Engine& engine = krdb::engine::current();
    const std::string target = inv.args.empty() ? krdb::databasePath() : inv.args[0];
    std::string shown;
    try {
        shown = server ? "on " + engine.where(target) : target;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "manage_config_db: %s\n", e.what());
        return kFailed;
    }
    std::vector<std::pair<std::string, std::string>> scripts;
    for (size_t i = 1; i < inv.args.size(); ++i) {
        bool ok = false;
        std::string text = readFile(inv.args[i], ok);
        if (!ok || !isFile(inv.args[i])) {
            std::fprintf(stderr, "manage_config_db: cannot read %s: nothing was changed\n", inv.args[i].c_str());
            return kFailed;
        }
        scripts.emplace_back(inv.args[i], std::move(text));
    }
    const bool upgrade = inv.command == "upgrade";
    const bool create = inv.command == "create";
    bool fileMade = false, databaseMade = false;
    if (!server) {
        if (upgrade && !isFile(target)) {
            std::fprintf(stderr, "manage_config_db: %s does not exist: nothing to upgrade (make one with create)\n",
                         target.c_str());
            return kFailed;
        }
        fileMade = !isFile(target);
    } else if (!inv.dryRun && !upgrade) {
        try {
            databaseMade = engine.makeDatabase(target);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "manage_config_db: %s\n", e.what());
            return kFailed;
        }
    }
    std::string err;
    krdb::SchemaChanges changes;
    int tables = 0;
    std::string failedScript;
    const bool ok = krdb::inOneTransaction(
        target, err,
        [&](krdb::DbConnection* db) {
            krdb::buildSchema(db, changes);
            if (create && changes.existed)
                throw std::runtime_error("it holds a configuration database already (schema version " +
                                         std::to_string(changes.fromVersion) +
                                         "): bring it up to date with manage_config_db upgrade instead");
            if (upgrade && !changes.existed)
                throw std::runtime_error("it holds no configuration database: make one with manage_config_db create");
            tables = static_cast<int>(tableRows(db).size());
            for (auto& s : scripts) {
                failedScript = s.first;
                krdb::runScript(db, s.second);
            }
            failedScript.clear();
        },
        !inv.dryRun);
    if (!ok) {
        if (fileMade)
            for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((target + suffix).c_str());
        std::string notRemoved;
        if (databaseMade) {
            try {
                engine.removeDatabase(target);
            } catch (const std::exception& e) {
                notRemoved = e.what();
            }
        }
        const char* what = inv.legacy ? (changes.existed ? "upgrade" : "create or upgrade") : inv.command.c_str();
        if (!failedScript.empty())
            std::fprintf(stderr, "manage_config_db: cannot run %s on %s: %s\n", failedScript.c_str(), shown.c_str(),
                         err.c_str());
        else
            std::fprintf(stderr, "manage_config_db: cannot %s %s: %s\n", what, shown.c_str(), err.c_str());
        if (!notRemoved.empty())
            std::fprintf(stderr, "manage_config_db: %s\n", notRemoved.c_str());
        else
            std::fprintf(stderr, "%s\n",
                         fileMade || databaseMade ? "nothing was made" : "the database is left as it was");
        return kFailed;
    }
    const char* would = inv.dryRun ? "would be " : "";
    if (changes.existed) {
        std::printf("%s configuration database %s from schema version %s to %lld\n",
                    inv.dryRun ? "dry run: would upgrade" : "upgraded", shown.c_str(),
                    changes.fromVersion < 0 ? "(none recorded)" : std::to_string(changes.fromVersion).c_str(),
                    krdb::kSchemaVersion);
        const struct {
            const char* what;
            const std::vector<std::string>& names;
        } lists[] = {{"table added", changes.tablesAdded},         {"column added", changes.columnsAdded},
                     {"index added", changes.indexesAdded},        {"view replaced", changes.viewsReplaced},
                     {"function replaced", changes.functionsReplaced}, {"procedure replaced", changes.proceduresReplaced}};
        for (auto& l : lists)
            for (auto& name : l.names) std::printf("  %s%s: %s\n", would, l.what, name.c_str());
        if (changes.none()) std::printf("  nothing to change\n");
    } else {
        std::printf("%s configuration database %s with %d tables (schema version %lld)\n",
                    inv.dryRun ? "dry run: would create" : "created", shown.c_str(), tables, krdb::kSchemaVersion);
    }
    if (!server && !inv.dryRun) checkpoint(target);
    for (auto& s : scripts) std::printf("%s %s\n", inv.dryRun ? "would run" : "ran", s.first.c_str());
    if (inv.dryRun) std::printf("dry run: nothing was written\n");
    return kDone;
}

// One line of progress on stderr, written over, at most five times a second.
struct Progress {
    bool on = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(), shown{};
    std::string table;
    std::chrono::steady_clock::time_point tableStart{};
    void operator()(const std::string& t, long long done, long long total) {
        const auto now = std::chrono::steady_clock::now();
        if (t != table) {
            table = t;
            tableStart = now;
        }
        if (done < total && now - shown < std::chrono::milliseconds(200)) return;
        shown = now;
        const double s = std::chrono::duration<double>(now - tableStart).count();
        std::fprintf(stderr, "\r\033[K%s: %lld of %lld rows, %.0f rows/s", t.c_str(), done, total,
                     s > 0 ? static_cast<double>(done) / s : 0.0);
        std::fflush(stderr);
    }
    void end() {
        if (on && !table.empty()) std::fprintf(stderr, "\r\033[K");
    }
};

int move(const Invocation& inv) {
    std::string file, conninfo;
    if (inv.toFile) {
        file = inv.args.back();
        if (inv.args.size() == 2) conninfo = inv.args[0];
    } else {
        file = inv.args[0];
        if (inv.args.size() == 2) conninfo = inv.args[1];
    }
    std::string where;
    try {
        where = krdb::engine::server().where(conninfo);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "manage_config_db: %s\n", e.what());
        return kFailed;
    }
    Progress progress;
    progress.on = !inv.quiet && !inv.dryRun && (inv.progress || isatty(STDERR_FILENO));
    krdb::MoveOptions options;
    options.dryRun = inv.dryRun;
    if (progress.on) options.progress = std::ref(progress);
    krdb::MoveReport report;
    std::string err;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = inv.toFile ? krdb::moveToFile(conninfo, file, err, &report, options)
                               : krdb::moveDatabase(file, conninfo, err, &report, options);
    progress.end();
    const std::string from = inv.toFile ? where : file, to = inv.toFile ? file : where;
    if (!ok) {
        std::fprintf(stderr, "manage_config_db: cannot move %s to %s: %s\n", from.c_str(), to.c_str(), err.c_str());
        std::fprintf(stderr, "nothing was changed\n");
        return kFailed;
    }
    if (inv.toFile && !inv.dryRun) checkpoint(file);
    long long rows = 0;
    for (auto& t : report.copied) rows += t.second;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (inv.dryRun) {
        std::printf("dry run: would move %s to %s: %lld rows of %zu tables (schema version %lld)\n", from.c_str(),
                    to.c_str(), rows, report.copied.size() + report.ownKept.size(), krdb::kSchemaVersion);
        for (auto& t : report.copied)
            if (t.second) std::printf("  %s: %lld rows\n", t.first.c_str(), t.second);
        std::printf("dry run: nothing was written\n");
    } else {
        const std::string own = report.ownKept.empty() ? std::string()
                                                       : " (" + std::to_string(report.ownKept.size()) +
                                                             " of them counters each database keeps of its own, not copied)";
        std::printf("moved %s to %s: %lld rows of %zu tables%s in %.1f s (%.0f rows/s, schema version %lld)\n",
                    from.c_str(), to.c_str(), rows, report.copied.size() + report.ownKept.size(), own.c_str(), seconds,
                    seconds > 0 ? static_cast<double>(rows) / seconds : 0.0, krdb::kSchemaVersion);
        if (report.madeDatabase) std::printf("  made the server's database\n");
    }
    for (auto& t : report.notCopied)
        std::printf("  not copied (no such table in this build's schema): %s\n", t.c_str());
    return kDone;
}

int check(const Invocation& inv) {
    const krdb::engine::Engine* engine = nullptr;
    std::string target, shown;
    try {
        engine = &krdb::engine::current();
        target = inv.args.empty() ? krdb::databasePath() : inv.args[0];
        shown = engine->where(target);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "manage_config_db: %s\n", e.what());
        return kFailed;
    }
    try {
        if (!serverEngine() && !isFile(target)) throw std::runtime_error(target + " does not exist");
        std::unique_ptr<krdb::DbConnection> db = engine->openReadOnly(target);
        const long long version = krdb::recordedSchemaVersion(db.get());
        std::printf("engine: %s\nwhere: %s\n", engine->name(), shown.c_str());
        std::printf("schema version: %s (this build's: %lld)\n",
                    version < 0 ? "none recorded" : std::to_string(version).c_str(), krdb::kSchemaVersion);
        const auto tables = tableRows(db.get());
        int rc = kDone;
        if (tables.empty()) {
            std::printf("upgrade: none: it holds no configuration database (make one with manage_config_db create)\n");
            rc = kFailed;
        } else if (version > krdb::kSchemaVersion) {
            std::printf("upgrade: none possible: the database is of a later build, which this one cannot use\n");
            rc = kFailed;
        } else if (version < krdb::kSchemaVersion) {
            std::printf("upgrade: needed (manage_config_db upgrade)\n");
        } else {
            std::printf("upgrade: not needed\n");
        }
        long long rows = 0;
        for (auto& t : tables) rows += t.second;
        std::printf("tables: %zu, rows: %lld\n", tables.size(), rows);
        for (auto& t : tables) std::printf("  %s: %lld\n", t.first.c_str(), t.second);
        for (auto& c : db->dialect().integrityChecks()) {
            std::unique_ptr<krdb::engine::Statement> st;
            if (db->prepare(c.second, st) != krdb::engine::code::kOk || !st)
                throw std::runtime_error(c.first + ": " + db->lastError());
            std::vector<std::string> faults;
            int step;
            while ((step = st->step()) == krdb::engine::code::kRow) {
                size_t n = 0;
                const char* t = st->columnText(0, n);
                faults.emplace_back(t ? t : "(no text)", t ? n : 9);
            }
            if (step != krdb::engine::code::kDone) throw std::runtime_error(c.first + ": " + db->lastError());
            std::printf("check %s: %s\n", c.first.c_str(), faults.empty() ? "ok" : "FAILED");
            for (auto& f : faults) std::printf("  %s\n", f.c_str());
            if (!faults.empty()) rc = kFailed;
        }
        return rc;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "manage_config_db: cannot check %s: %s\n", shown.c_str(), e.what());
        return kFailed;
    }
}

int load(const Invocation& inv) {
    const std::string& dump = inv.args[0];
    const std::string& file = inv.args[1];
    bool read = false;
    const std::string text = readFile(dump, read);
    if (!read || !isFile(dump)) {
        std::fprintf(stderr, "manage_config_db: cannot read %s: nothing was made\n", dump.c_str());
        return kFailed;
    }
    if (isFile(file)) {
        std::fprintf(stderr, "manage_config_db: %s exists: load makes a new file (move it away or name another)\n",
                     file.c_str());
        return kFailed;
    }
    std::string err;
    try {
        // The embedded engine's connection, with the layer's collations: the
        // dump's tables name them, which a plain shell does not have.
        std::unique_ptr<krdb::DbConnection> db = krdb::engine::embedded().open(file);
        if (db->exec(text) != krdb::engine::code::kOk) err = db->lastError();
        if (err.empty() && db->inTransaction()) err = "the dump leaves a transaction open";
    } catch (const std::exception& e) {
        err = e.what();
    }
    if (!err.empty()) {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((file + suffix).c_str());
        std::fprintf(stderr, "manage_config_db: cannot load %s into %s: %s\nnothing was made\n", dump.c_str(),
                     file.c_str(), err.c_str());
        return kFailed;
    }
    std::printf("loaded %s into %s (as it is: run manage_config_db check or upgrade on it)\n", dump.c_str(),
                file.c_str());
    return kDone;
}

bool known(const std::string& c) {
    return c == "create" || c == "upgrade" || c == "move" || c == "check" || c == "load" || c == "version" ||
           c == "help";
}

// Reads argv into inv; false with why (empty: help asked) when the usage is to be printed.
bool parse(int argc, char** argv, Invocation& inv, std::string& why) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty()) {
        why = "no command given";
        return false;
    }
    size_t i = 0;
    if (known(a[0])) {
        inv.command = a[i++];
    } else if (a[0] == "--move") {
        inv.command = "move";
        inv.legacy = true;
        ++i;
    } else if (a[0] == "--help" || a[0] == "-h") {
        inv.command = "help";
        return true;
    } else if (a[0] == "--version") {
        inv.command = "version";
        return true;
    } else if (a[0] == "--engine" || a[0][0] != '-') {
        // The old form: create, or upgrade what exists.
        inv.command = "create-or-upgrade";
        inv.legacy = true;
    } else {
        why = "unknown option " + a[0];
        return false;
    }
    for (; i < a.size(); ++i) {
        const std::string& o = a[i];
        if (o == "--") {
            for (++i; i < a.size(); ++i) inv.args.push_back(a[i]);
            break;
        }
        if (o.size() < 2 || o[0] != '-') {
            inv.args.push_back(o);
            continue;
        }
        const bool schema = inv.command == "create" || inv.command == "upgrade" || inv.command == "check" ||
                            inv.command == "create-or-upgrade";
        if (o == "--help" || o == "-h") {
            inv.command = "help";
            return true;
        } else if (o == "--engine" && schema && !inv.legacy) {
            if (++i == a.size()) {
                why = "--engine needs sqlite or postgresql";
                return false;
            }
            inv.engine = a[i];
        } else if (o == "--engine" && inv.legacy && inv.command == "create-or-upgrade" && i == 0) {
            if (++i == a.size()) {
                why = "--engine needs sqlite or postgresql";
                return false;
            }
            inv.engine = a[i];
        } else if (o == "--dry-run" && (inv.command == "upgrade" || inv.command == "move")) {
            inv.dryRun = true;
        } else if (o == "--to-file" && inv.command == "move" && !inv.legacy) {
            inv.toFile = true;
        } else if (o == "--progress" && inv.command == "move") {
            inv.progress = true;
        } else if (o == "--quiet" && inv.command == "move") {
            inv.quiet = true;
        } else {
            why = "unknown option " + o + (inv.command == "create-or-upgrade" ? "" : " for " + inv.command);
            return false;
        }
    }
    if (!inv.engine.empty() && inv.engine != "sqlite" && inv.engine != "postgresql") {
        why = "--engine " + inv.engine + ": the engines are sqlite and postgresql";
        return false;
    }
    const size_t n = inv.args.size();
    const std::string& c = inv.command;
    if ((c == "move" && (n < 1 || n > 2)) || (c == "load" && n != 2) || (c == "check" && n > 1) ||
        ((c == "version" || c == "help") && n > 1) || (c == "create-or-upgrade" && n == 0 && inv.engine.empty())) {
        // Each command's least count of arguments: move and load need theirs.
        const size_t least = c == "load" ? 2 : c == "move" ? 1 : 0;
        why = n < least || (n == 0 && c == "create-or-upgrade") ? c + ": an argument is missing"
                                                                 : c + ": too many arguments";
        return false;
    }
    if (c == "move" && inv.progress && inv.quiet) {
        why = "move: --progress and --quiet exclude each other";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Invocation inv;
    std::string why;
    if (!parse(argc, argv, inv, why)) return usage(why);
    if (inv.command == "help") {
        std::fputs(kUsageText, stdout);
        return kDone;
    }
    if (inv.command == "version") {
        std::printf("manage_config_db %s, schema version %lld\n", APPMGR_VERSION, krdb::kSchemaVersion);
        return kDone;
    }
    // A move's process runs the engine of the side written to.
    if (inv.command == "move") inv.engine = inv.toFile ? "sqlite" : "postgresql";
    if (!inv.engine.empty()) platform::Settings::set("Database", "sEngine", inv.engine);
    try {
        krdb::configuredEngine();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "manage_config_db: %s\n", e.what());
        return kFailed;
    }
    if (inv.command == "move") return move(inv);
    if (inv.command == "check") return check(inv);
    if (inv.command == "load") return load(inv);
    return createOrUpgrade(inv);
}
