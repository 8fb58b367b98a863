// Creates a fresh configuration database file from the declared schema:
// every table of the library's bindings, the procedure catalog and the
// registered procedures, views and seed rows; given an existing database it
// brings it up to this build in place, in one transaction, and prints what
// it changed (every row is kept; on failure nothing is). SQL files named
// after the database file are run on it afterwards, in order (example rows).
#include "db/DBconnection.h"
#include "db/DBdecl.h"
#include "db/DBschema.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : krdb::databasePath();
    std::string err;
    krdb::SchemaChanges changes;
    if (!krdb::createDatabase(path, err, &changes)) {
        std::fprintf(stderr, "cannot %s %s: %s\n", changes.existed ? "upgrade" : "create or upgrade", path.c_str(),
                     err.c_str());
        if (changes.existed) std::fprintf(stderr, "the database is left as it was\n");
        return 1;
    }
    if (changes.existed) {
        std::printf("upgraded configuration database %s from schema version %s to %lld\n", path.c_str(),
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
        std::printf("created configuration database %s with %d tables (schema version %lld)\n", path.c_str(), tables,
                    krdb::kSchemaVersion);
    }
    krdb::setDatabasePath(path);
    for (int i = 2; i < argc; ++i) {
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
