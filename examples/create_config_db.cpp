// Creates a fresh configuration database from the declared schema: every
// table of the library's bindings, the procedure catalog and the registered
// procedures, views and seed rows; given an existing database it brings it
// up to this build in place, in one transaction, and prints what it changed
// (every row is kept; on failure nothing is). SQL files named after the
// database are run on it afterwards, in order (example rows).
//
//   create_config_db [file] [sql file ...]
//       the embedded engine's file (default: [Database] sConfigDbPath), or
//       with [Database] sEngine = postgresql the server of [Database]
//       sPgConnInfo ("file" is then its connection string);
//   create_config_db --engine postgresql [conninfo] [sql file ...]
//       the same on PostgreSQL whatever the settings say; conninfo as libpq
//       reads it (default: [Database] sPgConnInfo). It may not hold a
//       password: that belongs in a password file (PGPASSFILE, passfile=).
//   create_config_db --move <file> [conninfo]
//       moves the embedded database <file> to the PostgreSQL server: makes
//       the server's database (or brings it up to this build), then copies
//       every row of the file, all in one transaction of the server. The
//       file is only read; it must be of this build's schema version (an
//       older one: run create_config_db <file> first). Refused, with
//       nothing changed, where the server's database holds rows besides
//       the schema's own seed rows (which the file's rows replace).
#include "db/DBconnection.h"
#include "db/DBdecl.h"
#include "db/DBmove.h"
#include "db/DBschema.h"
#include "util/Settings.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

int move(const std::string& file, const std::string& conninfo) {
    platform::Settings::set("Database", "sEngine", "postgresql");
    std::string err;
    krdb::MoveReport report;
    if (!krdb::moveDatabase(file, conninfo, err, &report)) {
        std::fprintf(stderr, "cannot move %s to the PostgreSQL server: %s\n", file.c_str(), err.c_str());
        return 1;
    }
    long long rows = 0;
    for (auto& t : report.copied) rows += t.second;
    std::printf("moved %s to the configured PostgreSQL server: %lld rows in %zu tables (schema version %lld)\n",
                file.c_str(), rows, report.copied.size(), krdb::kSchemaVersion);
    for (auto& t : report.notCopied) std::printf("  not copied (no such table in this build's schema): %s\n", t.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--move") == 0) {
        if (argc < 3 || argc > 4) {
            std::fprintf(stderr, "usage: create_config_db --move <file> [conninfo]\n");
            return 2;
        }
        return move(argv[2], argc > 3 ? argv[3] : "");
    }
    int arg = 1;
    if (argc > 2 && std::strcmp(argv[1], "--engine") == 0) {
        platform::Settings::set("Database", "sEngine", argv[2]);
        arg = 3;
    }
    std::string path = argc > arg ? argv[arg] : krdb::databasePath();
    bool server = false;
    try {
        server = krdb::configuredEngine() == krdb::Engine::PostgreSQL;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot create the configuration database: %s\n", e.what());
        return 1;
    }
    // A connection string is never repeated: it may name more than a place.
    const std::string shown = server ? "on the configured PostgreSQL server" : path;
    std::string err;
    krdb::SchemaChanges changes;
    if (!krdb::createDatabase(path, err, &changes)) {
        std::fprintf(stderr, "cannot %s %s: %s\n", changes.existed ? "upgrade" : "create or upgrade", shown.c_str(),
                     err.c_str());
        if (changes.existed) std::fprintf(stderr, "the database is left as it was\n");
        return 1;
    }
    if (changes.existed) {
        std::printf("upgraded configuration database %s from schema version %s to %lld\n", shown.c_str(),
                    changes.fromVersion < 0 ? "(none recorded)" : std::to_string(changes.fromVersion).c_str(),
                    krdb::kSchemaVersion);
        const struct {
            const char* what;
            const std::vector<std::string>& names;
        } lists[] = {{"table added", changes.tablesAdded},         {"column added", changes.columnsAdded},
                     {"index added", changes.indexesAdded},        {"view replaced", changes.viewsReplaced},
                     {"function replaced", changes.functionsReplaced}, {"procedure replaced", changes.proceduresReplaced}};
        for (auto& l : lists)
            for (auto& name : l.names) std::printf("  %s: %s\n", l.what, name.c_str());
        if (changes.none()) std::printf("  nothing to change\n");
    } else {
        int tables = 0;
        for (const krdb::ObjectDecl* d : krdb::allDecls())
            if (d->kind == krdb::ObjectKind::Table) ++tables;
        std::printf("created configuration database %s with %d tables (schema version %lld)\n", shown.c_str(), tables,
                    krdb::kSchemaVersion);
    }
    krdb::setDatabasePath(path);
    for (int i = arg + 1; i < argc; ++i) {
        std::ifstream in(argv[i]);
        std::stringstream text;
        text << in.rdbuf();
        if (!in || !krdb::runSql(text.str(), err)) {
            std::fprintf(stderr, "cannot run %s: %s\n", argv[i], in ? err.c_str() : "cannot read the file");
            return 1;
        }
        std::printf("ran %s\n", argv[i]);
    }
    return 0;
}
