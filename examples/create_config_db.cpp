// Creates a fresh configuration database file from the declared schema:
// every table of the library's bindings, the procedure catalog and the
// registered procedures, views and seed rows. SQL files named after the
// database file are run on it afterwards, in order (example rows).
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
    if (!krdb::createDatabase(path, err)) {
        std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), err.c_str());
        return 1;
    }
    int tables = 0;
    for (const krdb::ObjectDecl* d : krdb::allDecls())
        if (d->kind == krdb::ObjectKind::Table) ++tables;
    std::printf("created configuration database %s with %d tables\n", path.c_str(), tables);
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
