// create, upgrade and the old form that does either: the schema and every
// SQL file in one transaction. A file or server database this run made is
// removed again when the run fails or is interrupted; one it found is left
// as it was.
#include "Tool.h"

#include "db/engine/Engine.h"
#include "db/layer/DBschema.h"

#include <cstdio>
#include <stdexcept>

namespace tool {

// Settles what can fail early before it makes anything: the target's name, then all scripts read
// into memory, then whether the target exists. The schema and the scripts then run in one callback
// of krdb::inOneTransaction, which fills changes, tables and failedScript for the report
// afterwards. fileMade and databaseMade are set before that call and decide what a failure
// removes. A dry run goes through the same callback, with false as the last argument of the call.
int createOrUpgrade(const Invocation& inv) {
    const bool server = krdb::configuredEngine() == krdb::Engine::PostgreSQL;
    const krdb::engine::Engine& engine = krdb::engine::current();
    const std::string target = inv.args.empty() ? krdb::databasePath() : inv.args[0];
    std::string shown;
    try {
        shown = server ? "on " + engine.where(target) : target;
    } catch (const std::exception& e) {
        say(e.what());
        return kFailed;
    }
    std::vector<std::pair<std::string, std::string>> scripts;
    // args[0] is the target, so the scripts start at 1: three arguments mean two scripts, run in
    // the order given. An unreadable one stops the run here, before a file or a server database is
    // made.
    for (size_t i = 1; i < inv.args.size(); ++i) {
        bool ok = false;
        std::string text = readFile(inv.args[i], ok);
        if (!ok || !isFile(inv.args[i])) {
            say("cannot read " + inv.args[i] + ": nothing was changed");
            return kFailed;
        }
        scripts.emplace_back(inv.args[i], std::move(text));
    }
    const bool upgrade = inv.command == "upgrade";
    const bool create = inv.command == "create";
    // These stay false for what the run found in place; removing anything on failure depends on
    // them.
    bool fileMade = false, databaseMade = false;
    if (!server) {
        if (upgrade && !isFile(target)) {
            say(target + " does not exist: nothing to upgrade (make one with manage_config_db create)");
            return kFailed;
        }
        // Has to be asked before the transaction opens the target, since afterwards the file could
        // be this run's own. For upgrade it is false here, as a missing file was refused above.
        fileMade = !isFile(target);
    } else if (!inv.dryRun && !upgrade) {
        try {
            // The result tells whether this call made the database. A dry run and an upgrade do
            // not come here, so they have none to remove.
            databaseMade = engine.makeDatabase(target);
        } catch (const std::exception& e) {
            say(e.what());
            return kFailed;
        }
    }
    Progress progress;
    progress.on = showProgress(inv);
    std::string err;
    krdb::SchemaChanges changes;
    int tables = 0;
    std::string failedScript;
    // Throwing is how the callback gives up the transaction. It is asked before the schema, before
    // each script and once more after the last, so an interrupt during the final script still
    // prevents the commit.
    auto stopWhenAsked = [] {
        if (interrupted()) throw std::runtime_error("stopped by an interrupt before it ended");
    };
    const bool ok = krdb::inOneTransaction(
        target, err,
        [&](krdb::DbConnection* db) {
            stopWhenAsked();
            progress.step(std::string(upgrade ? "bringing the schema up to version " : "building the schema (version ") +
                          std::to_string(krdb::kSchemaVersion) + (upgrade ? "" : ")"));
            krdb::buildSchema(db, changes);
            // Whether a configuration database existed is known only once buildSchema has filled
            // changes, so create and upgrade refuse after the work. The throw undoes it with the
            // rest of the transaction. The old form passes both tests and takes either case.
            if (create && changes.existed)
                throw std::runtime_error("it holds a configuration database already (schema version " +
                                         std::to_string(changes.fromVersion) +
                                         "): bring it up to date with manage_config_db upgrade instead");
            if (upgrade && !changes.existed)
                throw std::runtime_error("it holds no configuration database: make one with manage_config_db create");
            tables = static_cast<int>(tableRows(db).size());
            for (auto& s : scripts) {
                stopWhenAsked();
                // Names the script to blame in the error message. It is cleared after the last
                // one, so that a failure in the commit is not put down to a script that ran well.
                failedScript = s.first;
                progress.step("running " + s.first);
                krdb::runScript(db, s.second);
            }
            failedScript.clear();
            stopWhenAsked();
        },
        !inv.dryRun);
    progress.end();
    if (!ok) {
        if (fileMade) removeFileMade(target);
        std::string notRemoved;
        // Removing the database can fail as well. That message is kept until the main error is
        // out, and it then replaces "nothing was made", which would be untrue.
        if (databaseMade) {
            try {
                engine.removeDatabase(target);
            } catch (const std::exception& e) {
                notRemoved = e.what();
            }
        }
        // The old form has no command name to quote. If the run failed before an existing database
        // was seen, it could have been either, hence "create or upgrade".
        const char* what = inv.legacy ? (changes.existed ? "upgrade" : "create or upgrade") : inv.command.c_str();
        if (!failedScript.empty() && !interrupted())
            say("cannot run " + failedScript + " on " + shown + ": " + plainly(err));
        else
            say(std::string("cannot ") + what + " " + shown + ": " + plainly(err));
        if (!notRemoved.empty())
            say(notRemoved);
        else
            std::fprintf(stderr, "%s\n",
                         fileMade || databaseMade ? "nothing was made" : "the database is left as it was");
        return interrupted() ? interruptedExit() : kFailed;
    }
    if (server) {
        // The work is done by now, so a failure to describe the server is ignored and the earlier
        // wording of shown is kept.
        try {
            shown = "on " + reached(engine, target);
        } catch (const std::exception&) {
        }
    }
    const char* would = inv.dryRun ? "would be " : "";
    if (changes.existed) {
        std::printf("%s configuration database %s from schema version %s to %lld\n",
                    inv.dryRun ? "dry run: would upgrade" : "upgraded", shown.c_str(),
                    changes.fromVersion < 0 ? "(none recorded)" : std::to_string(changes.fromVersion).c_str(),
                    krdb::kSchemaVersion);
        // The lists refer to the vectors in changes without copying them. A dry run prints the
        // same names with "would be " in front.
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

}  // namespace tool
