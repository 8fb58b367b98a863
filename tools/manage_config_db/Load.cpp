// load: makes a file from a text dump of an embedded database as it is (no
// upgrade), with the layer's collations, which the dump's tables name.
#include "Tool.h"

#include "db/engine/Engine.h"

#include <cstdio>

namespace tool {

int load(const Invocation& inv) {
    const std::string& dumpFile = inv.args[0];
    const std::string& file = inv.args[1];
    bool read = false;
    const std::string text = readFile(dumpFile, read);
    if (!read || !isFile(dumpFile)) {
        say("cannot read " + dumpFile + ": nothing was made");
        return kFailed;
    }
    if (isFile(file)) {
        say(file + " exists: load makes a new file (move it away or name another)");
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
    if (err.empty() && interrupted()) err = "stopped by an interrupt";
    if (!err.empty()) {
        removeFileMade(file);
        say("cannot load " + dumpFile + " into " + file + ": " + err);
        std::fprintf(stderr, "nothing was made\n");
        return interrupted() ? interruptedExit() : kFailed;
    }
    std::printf("loaded %s into %s (as it is: run manage_config_db check or upgrade on it)\n", dumpFile.c_str(),
                file.c_str());
    return kDone;
}

}  // namespace tool
