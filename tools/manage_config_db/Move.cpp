// move and move --to-file: a file's rows to a server's database and back
// (platform/db/layer/DBmove.h does the work). What the run made (the
// server's database, the new file) is removed when it fails or is
// interrupted.
#include "Tool.h"

#include "db/engine/Engine.h"
#include "db/layer/DBmove.h"
#include "db/layer/DBschema.h"

#include <cstdio>
#include <functional>

namespace tool {

// Sorts the arguments into a file and a server's connection text, passes them with the options to
// krdb::moveToFile or krdb::moveDatabase, and prints the report that call filled. inv.toFile alone
// decides the direction, and with it which side is named as source. The report is read after
// success only; on failure err explains what happened.
int move(const Invocation& inv) {
    std::string file, conninfo;
    // The file stands last with --to-file and first without it, so that source comes before target
    // both ways. With a single argument that is the file, and conninfo stays empty.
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
        say(e.what());
        return kFailed;
    }
    Progress progress;
    progress.on = showProgress(inv);
    krdb::MoveOptions options;
    options.dryRun = inv.dryRun;
    // std::ref makes the move report to this very object and not to a copy, so progress.end()
    // below closes the same display. With progress off the callback stays unset.
    if (progress.on) options.progress = std::ref(progress);
    // Lets the move ask for itself whether an interrupt has come, so that it can stop and undo its
    // work.
    options.stop = [] { return interrupted() != 0; };
    krdb::MoveReport report;
    std::string err;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = inv.toFile ? krdb::moveToFile(conninfo, file, err, &report, options)
                               : krdb::moveDatabase(file, conninfo, err, &report, options);
    progress.end();
    if (ok) {
        // The rows have been moved by now; if the server cannot be described, the earlier where is
        // kept and the move still counts as done.
        try {
            where = reached(krdb::engine::server(), conninfo);
        } catch (const std::exception&) {
        }
    }
    // Set after where has its final wording, since both are copies.
    const std::string from = inv.toFile ? where : file, to = inv.toFile ? file : where;
    if (!ok) {
        say("cannot move " + from + " to " + to + ": " + plainly(err));
        std::fprintf(stderr, "nothing was changed%s\n",
                     inv.toFile ? " (no file was made)" : " (a database the move made on the server is removed)");
        return interrupted() ? interruptedExit() : kFailed;
    }
    if (inv.toFile && !inv.dryRun) checkpoint(file);
    long long rows = 0;
    for (auto& t : report.copied) rows += t.second;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (inv.dryRun) {
        // Tables whose counters stay each database's own are counted as tables but add no rows: 40
        // copied and 2 kept give "42 tables", with the rows of the 40.
        std::printf("dry run: would move %s to %s: %lld rows of %zu tables (schema version %lld)\n", from.c_str(),
                    to.c_str(), rows, report.copied.size() + report.ownKept.size(), krdb::kSchemaVersion);
        if (report.madeDatabase)
            std::printf("  would make the server's database (it does not exist; this role may create it) and build "
                        "this build's schema in it\n");
        // Tables without rows are left out of this list, though the count above includes them.
        for (auto& t : report.copied)
            if (t.second) std::printf("  %s: %lld rows\n", t.first.c_str(), t.second);
        std::printf("dry run: nothing was written\n");
    } else {
        const std::string own = report.ownKept.empty() ? std::string()
                                                       : " (" + std::to_string(report.ownKept.size()) +
                                                             " of them counters each database keeps of its own, not copied)";
        // The rate is printed as 0 when no time was measured, which avoids a division by zero.
        std::printf("moved %s to %s: %lld rows of %zu tables%s in %.1f s (%.0f rows/s, schema version %lld)\n",
                    from.c_str(), to.c_str(), rows, report.copied.size() + report.ownKept.size(), own.c_str(), seconds,
                    seconds > 0 ? static_cast<double>(rows) / seconds : 0.0, krdb::kSchemaVersion);
        if (report.madeDatabase) std::printf("  made the server's database\n");
        if (report.verified)
            std::printf("  verified: each of the %zu tables copied holds as many rows where it was written as where "
                        "it was read\n",
                        report.copied.size());
    }
    // Printed for a dry run as well, so that tables which would be left behind are known
    // beforehand.
    for (auto& t : report.notCopied)
        std::printf("  not copied (no such table in this build's schema): %s\n", t.c_str());
    return kDone;
}

}  // namespace tool
