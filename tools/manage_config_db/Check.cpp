// check: reads a database only and tells engine, where, schema version,
// whether an upgrade is needed, rows per table and the engine's integrity
// checks; as lines, or as one JSON object (--json) for scripts. Exit 0: of
// this build's version and every check passed; 3: every check passed, an
// upgrade needed; 1: a check failed, or no configuration database of a
// version this build can use (an empty database, another program's tables,
// a later build's).
#include "Tool.h"

#include "db/engine/Engine.h"
#include "db/layer/DBholds.h"
#include "db/layer/DBschema.h"
#include "db/tsql/Tsql.h"
#include "db/tsql/dialect/Dialect.h"

#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>

namespace tool {

namespace {

// The check's findings, printed one way or the other at the end.
struct Findings {
    // holds stays "unknown" when the check fails before the database could be looked at; an empty
    // upgrade or error is left out of the JSON.
    std::string engine, where, holds = "unknown", upgrade, error;
    // Negative means no version was recorded or none was read yet; the JSON then says null.
    long long version = -1;
    std::vector<std::pair<std::string, long long>> tables;
    // An empty list of faults means that the check passed.
    std::vector<std::pair<std::string, std::vector<std::string>>> checks;  // name, faults
    std::vector<tsql::ProcedurePlace> procedures;  // where the server runs bodies itself
};

// Writes the whole object as one line on stdout, also after a failure, with whatever was found
// until then. A database that could not be opened still gives "schemaVersion": null, "rows": 0 and
// empty "tables" and "checks", so a script finds the same keys; "error", "upgrade" and
// "procedures" appear only when there is something to put in them.
void printJson(const Findings& f, int rc) {
    std::printf("{\"exit\": %d, \"engine\": %s, \"where\": %s, \"holds\": %s", rc, json(f.engine).c_str(),
                json(f.where).c_str(), json(f.holds).c_str());
    if (!f.error.empty()) std::printf(", \"error\": %s", json(f.error).c_str());
    std::printf(", \"schemaVersion\": %s, \"buildSchemaVersion\": %lld",
                f.version < 0 ? "null" : std::to_string(f.version).c_str(), krdb::kSchemaVersion);
    if (!f.upgrade.empty()) std::printf(", \"upgrade\": %s", json(f.upgrade).c_str());
    long long rows = 0;
    for (auto& t : f.tables) rows += t.second;
    std::printf(", \"rows\": %lld, \"tables\": {", rows);
    for (size_t i = 0; i < f.tables.size(); ++i)
        std::printf("%s%s: %lld", i ? ", " : "", json(f.tables[i].first).c_str(), f.tables[i].second);
    std::printf("}, \"checks\": {");
    for (size_t i = 0; i < f.checks.size(); ++i) {
        std::printf("%s%s: {\"ok\": %s, \"faults\": [", i ? ", " : "", json(f.checks[i].first).c_str(),
                    f.checks[i].second.empty() ? "true" : "false");
        for (size_t k = 0; k < f.checks[i].second.size(); ++k)
            std::printf("%s%s", k ? ", " : "", json(f.checks[i].second[k]).c_str());
        std::printf("]}");
    }
    std::printf("}");
    if (!f.procedures.empty()) {
        // Where each procedure body runs: the server's routine, or the library.
        std::printf(", \"procedures\": {\"server\": [");
        bool first = true;
        // Two passes over one list: an empty why puts a procedure under "server" as a bare name,
        // any other why puts it under "library" with that reason as its value. first is reset
        // between them because each pass places its own commas.
        for (const auto& p : f.procedures)
            if (p.why.empty()) {
                std::printf("%s%s", first ? "" : ", ", json(p.name).c_str());
                first = false;
            }
        std::printf("], \"library\": {");
        first = true;
        for (const auto& p : f.procedures)
            if (!p.why.empty()) {
                std::printf("%s%s: %s", first ? "" : ", ", json(p.name).c_str(), json(p.why).c_str());
                first = false;
            }
        std::printf("}}");
    }
    std::printf("}\n");
}

}  // namespace

// Fills a Findings step by step and works out the exit code beside it in rc. The first try block
// names the target, so that the second can say in its message where the check failed. Without
// --json the lines are printed as the facts come in, so a failure halfway leaves the earlier ones
// standing.
int check(const Invocation& inv) {
    Findings f;
    const krdb::engine::Engine* engine = nullptr;
    std::string target;
    int rc = kDone;
    // Each return goes through here, so with --json exactly one object is printed, on failures as
    // well.
    auto finish = [&](int code) {
        if (inv.json) printJson(f, code);
        return code;
    };
    try {
        engine = &krdb::engine::current();
        f.engine = engine->name();
        target = inv.args.empty() ? krdb::databasePath() : inv.args[0];
        f.where = engine->where(target);
    } catch (const std::exception& e) {
        f.error = e.what();
        say(f.error);
        return finish(kFailed);
    }
    try {
        const bool server = krdb::configuredEngine() == krdb::Engine::PostgreSQL;
        // The file is looked for before it is opened, so that a missing one is reported by its
        // path. st is used again below for the size; for a server it stays zeroed and is not
        // consulted.
        struct stat st {};
        if (!server && ::stat(target.c_str(), &st) != 0) throw std::runtime_error(target + " does not exist");
        std::unique_ptr<krdb::DbConnection> db = engine->openReadOnly(target);
        // Until now where came from the target alone; with the server connected it is replaced by
        // what reached() tells.
        if (server) f.where = reached(*engine, target);
        std::string why;
        const krdb::Holds holds = krdb::whatItHolds(db.get(), &why);
        f.holds = holds == krdb::Holds::Nothing                 ? "nothing"
                  : holds == krdb::Holds::OtherTables           ? "other tables"
                                                                : "configuration database";
        if (holds != krdb::Holds::ConfigurationDatabase) {
            // This test comes first because a file of 0 bytes holds nothing either, and its hint
            // is the more exact one. why already has the reason from whatItHolds; the branches add
            // what can be done about it, and the throw ends the check with kFailed.
            if (!server && st.st_size == 0)
                why += " (the file is empty, 0 bytes: manage_config_db create makes a configuration database in it)";
            else if (holds == krdb::Holds::Nothing)
                why += " (manage_config_db create makes one)";
            else
                why += ": create, upgrade and move refuse it";
            throw std::runtime_error(why);
        }
        f.version = krdb::recordedSchemaVersion(db.get());
        if (!inv.json) {
            std::printf("engine: %s\nwhere: %s\n", f.engine.c_str(), f.where.c_str());
            std::printf("schema version: %s (this build's: %lld)\n",
                        f.version < 0 ? "none recorded" : std::to_string(f.version).c_str(), krdb::kSchemaVersion);
        }
        f.tables = tableRows(db.get());
        // The version decides the first value of rc: later than this build's is kFailed, older is
        // kUpgradeNeeded, equal leaves kDone. A database with no recorded version has a negative
        // one and so counts as older. None of the branches returns: the integrity checks below
        // still run and complete the report.
        if (f.version > krdb::kSchemaVersion) {
            f.upgrade = "impossible";
            if (!inv.json)
                std::printf("upgrade: none possible: the database is of a later build, which this one cannot use\n");
            rc = kFailed;
        } else if (f.version < krdb::kSchemaVersion) {
            f.upgrade = "needed";
            if (!inv.json) std::printf("upgrade: needed (manage_config_db upgrade)\n");
            rc = kUpgradeNeeded;
        } else {
            f.upgrade = "not needed";
            if (!inv.json) std::printf("upgrade: not needed\n");
        }
        long long rows = 0;
        for (auto& t : f.tables) rows += t.second;
        if (!inv.json) {
            std::printf("tables: %zu, rows: %lld\n", f.tables.size(), rows);
            for (auto& t : f.tables) std::printf("  %s: %lld\n", t.first.c_str(), t.second);
        }
        for (auto& c : db->dialect().integrityChecks()) {
            std::unique_ptr<krdb::engine::Statement> st;
            // A prepare that reports success but hands back no statement counts as a failure too.
            if (db->prepare(c.second, st) != krdb::engine::code::kOk || !st)
                throw std::runtime_error(c.first + ": " + db->lastError());
            std::vector<std::string> faults;
            int step;
            // Each row a check returns is one fault, so a check without rows has passed.
            while ((step = st->step()) == krdb::engine::code::kRow) {
                size_t n = 0;
                const char* t = st->columnText(0, n);
                // The length is passed along, so a text with a zero byte in it is kept whole; 9 is
                // the length of "(no text)".
                faults.emplace_back(t ? t : "(no text)", t ? n : 9);
            }
            // The loop also ends on an error. Without this test a check that broke off before its
            // first row would be reported as ok.
            if (step != krdb::engine::code::kDone) throw std::runtime_error(c.first + ": " + db->lastError());
            if (!inv.json) {
                std::printf("check %s: %s\n", c.first.c_str(), faults.empty() ? "ok" : "FAILED");
                for (auto& fault : faults) std::printf("  %s\n", fault.c_str());
            }
            // A fault outranks a needed upgrade: an older database with one failed check exits
            // with kFailed, not kUpgradeNeeded. Nothing later sets rc back.
            if (!faults.empty()) rc = kFailed;
            f.checks.emplace_back(c.first, std::move(faults));
        }
        f.procedures = tsql::procedurePlaces(db.get());
        if (!inv.json && !f.procedures.empty()) {
            size_t server = 0, writes = 0;
            // The comma keeps both counts under the if, so writes counts among the server's
            // procedures alone. Of five procedures, three with an empty why and one of those
            // writing, the line says 3 run by the server (1 of them write), 2 by the library.
            for (const auto& p : f.procedures)
                if (p.why.empty()) ++server, writes += p.writes ? 1 : 0;
            std::printf("procedure bodies: %zu run by the server (%zu of them write), %zu by the library\n", server,
                        writes, f.procedures.size() - server);
            for (const auto& p : f.procedures)
                std::printf("  %s: %s\n", p.name.c_str(),
                            p.why.empty() ? (p.writes ? "server, writes" : "server, reads")
                                          : ("library: " + p.why).c_str());
        }
        return finish(rc);
    } catch (const std::exception& e) {
        f.error = e.what();
        say("cannot check " + f.where + ": " + f.error);
        return finish(kFailed);
    }
}

}  // namespace tool
