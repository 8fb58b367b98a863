// The operator's tool for the configuration database: makes one, brings one
// up to this build, moves one between a file and a PostgreSQL server (both
// ways), checks one, and writes one as an SQL text (dump) and makes a file
// from such a text (load). `manage_config_db help`
// prints the usage below, `help <command>` one command's; every failure is
// one line on stderr and a non-zero exit code (Tool.h), and what failed or
// was interrupted leaves nothing made or changed.
//
// A connection string is never repeated in what the tool prints: it may
// name more than a place. Where a server is meant, the tool names its
// host, port and database only.
#include "Tool.h"

#include "db/layer/DBschema.h"
#include "util/Settings.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef APPMGR_VERSION
// Stands in where the build defines no version, so that the version command still compiles and
// prints.
#define APPMGR_VERSION "unknown"
#endif

namespace {

using namespace tool;

// Each command: its synopsis and what it does.
struct CommandHelp {
    // One word, or a command's word, a space and an option for a second form of it. known() and
    // usageText() rely on that space to tell a form from a command.
    const char* name;
    const char* synopsis;
    const char* text;
};
// The list parse() recognises commands by as well as the help text, printed in this order. A
// command added here also needs its own line in main(), which hands what it does not pick out to
// createOrUpgrade, and its options and argument counts in parse().
const CommandHelp kCommands[] = {
    {"create", "create [--engine sqlite|postgresql] [--progress|--quiet] [<file>|<conninfo>] [sql file ...]",
     "make a new configuration database of this build's schema and run the\n"
     "SQL files on it, all in one transaction; refused where one exists, and\n"
     "where the target holds another program's tables."},
    {"upgrade",
     "upgrade [--engine sqlite|postgresql] [--dry-run] [--progress|--quiet] [<file>|<conninfo>] [sql file ...]",
     "bring an existing database up to this build's schema in place (every\n"
     "row kept) and run the SQL files on it, all in one transaction; refused\n"
     "where the target holds another program's tables."},
    {"move", "move [--dry-run] [--progress|--quiet] <file> [<conninfo>]",
     "copy every row of the file, as it is at one moment (a host may go on\n"
     "writing it), to the PostgreSQL server (its database made when missing\n"
     "and the role may create it), in one transaction there; each table's\n"
     "rows are counted again there before the commit."},
    {"move --to-file", "move --to-file [--dry-run] [--progress|--quiet] [<conninfo>] <file>",
     "copy every row of the server's database (one snapshot) into a new file."},
    {"check", "check [--engine sqlite|postgresql] [--json] [<file>|<conninfo>]",
     "read only: engine, where, schema version, whether an upgrade is needed,\n"
     "rows per table and the engine's integrity checks; on a server, where\n"
     "each procedure body runs (the server, or the library and why); --json: one JSON\n"
     "object on stdout. Exit 0 current and sound, 3 an upgrade is needed, 1 a\n"
     "check failed or no configuration database this build can use (none,\n"
     "another program's tables, a later build's)."},
    {"load", "load <dump.sql> <file>",
     "make a file from a text dump of an embedded database as it is (no\n"
     "upgrade): e.g. tests/fixtures/sqlite-config-with-rows.sql, a database\n"
     "of an earlier schema version to try an upgrade on."},
    {"dump", "dump <file> [<dump.sql>]",
     "write the file's database as SQL (every table's definition and rows,\n"
     "its indexes, views and triggers; one snapshot) to stdout or a new file:\n"
     "what load reads back."},
    {"version", "version", "this build's version and schema version."},
    {"help", "help [command]", "this text, or one command's."},
};

const char kFooter[] =
    "A file or conninfo left out is the settings' ([Database] sConfigDbPath or\n"
    "sPgConnInfo, with sEngine); where neither names a server, libpq's\n"
    "environment does (PGSERVICE, PGHOST, PGDATABASE, ...). A conninfo holds no\n"
    "password (use a password file). --engine=X is --engine X. --dry-run says\n"
    "what would change and writes nothing. Progress is shown on a terminal\n"
    "only, unless --progress or --quiet says otherwise. An interrupt (Ctrl-C,\n"
    "SIGTERM) stops the run, which removes what it made (never what it found).\n"
    "The old form manage_config_db <file> [sql file ...] (create, or upgrade\n"
    "what exists) is still read where <file> has a '/' or a '.' in it; a first\n"
    "word that is no command and no such path is refused (exit 2, nothing\n"
    "made). Still read too: --engine postgresql [<conninfo>] [sql file ...],\n"
    "--move <file> [<conninfo>]. create_config_db is this tool's old name.\n"
    "\n"
    "exit codes: 0 done; 1 refused or failed, nothing changed; 2 usage, nothing\n"
    "done; 3 check: an upgrade is needed; 130 (SIGINT), 143 (SIGTERM):\n"
    "interrupted, what the run made removed.\n";

// With no command, lists each entry with its text indented; with one, gives the synopses of its
// forms first and then their texts. The footer follows in both cases. A name that matches nothing
// yields the footer alone, so callers check it with known() first.
std::string usageText(const std::string& command = std::string()) {
    std::string out;
    if (command.empty()) {
        out = "usage: manage_config_db <command> [options] [arguments]\n\ncommands:\n";
        for (const CommandHelp& c : kCommands) {
            out += std::string("  ") + c.synopsis + "\n";
            std::string text = c.text;
            size_t at = 0;
            // Cuts the text at its newlines to indent each line. For "a\nb" the first round writes
            // "a" and moves to 2, the second finds no newline, writes "b" and sets at to the size,
            // which ends the loop.
            while (at < text.size()) {
                const size_t nl = text.find('\n', at);
                out += "      " + text.substr(at, nl == std::string::npos ? std::string::npos : nl - at) + "\n";
                at = nl == std::string::npos ? text.size() : nl + 1;
            }
        }
    } else {
        // Matches the whole first word: "move" finds "move" and "move --to-file", while "mo" finds
        // neither, as a 'v' follows it. The comparison has to come before the look at the next
        // character, since it proves the name is at least that long. Further synopses are padded
        // by the width of "usage: " to line up.
        for (const CommandHelp& c : kCommands)
            if (std::strncmp(c.name, command.c_str(), command.size()) == 0 &&
                (c.name[command.size()] == '\0' || c.name[command.size()] == ' '))
                out += std::string(out.empty() ? "usage: " : "       ") + "manage_config_db " + c.synopsis + "\n";
        // Each form's text, named where the command has several.
        const bool several = out.find("\n       ") != std::string::npos;
        // A second pass, so that the synopses stand together above the texts. The padding of a
        // second synopsis is what tells that there are several forms.
        for (const CommandHelp& c : kCommands)
            if (std::strncmp(c.name, command.c_str(), command.size()) == 0 &&
                (c.name[command.size()] == '\0' || c.name[command.size()] == ' '))
                out += "\n" + (several ? std::string(c.name) + ": " : std::string()) + c.text + "\n";
    }
    return out + "\n" + kFooter;
}

// Goes to stderr and returns the exit code, so main can return the call itself. Help that was
// asked for goes to stdout instead.
int usage(const std::string& why, const std::string& command = std::string()) {
    if (!why.empty()) say(why);
    std::fputs(usageText(command).c_str(), stderr);
    return kUsage;
}

// A command's name (helpOf: also a form of one, "move --to-file").
bool known(const std::string& c, bool helpOf = false) {
    // A name with a space counts only for help: "move --to-file" given as one quoted word is not a
    // command to run.
    for (const CommandHelp& k : kCommands)
        if (c == k.name && (helpOf || c.find(' ') == std::string::npos)) return true;
    return false;
}

// The old bare form's first word: a file's path (a '/' or a '.' in it), not
// a misspelled command, which would have made a database of that name.
bool looksLikePath(const std::string& word) { return word.find_first_of("/.") != std::string::npos; }

// Reads argv into inv; false with why when the usage is to be printed.
bool parse(int argc, char** argv, Invocation& inv, std::string& why) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty()) {
        why = "no command given";
        return false;
    }
    size_t i = 0;
    // Commands are tried before paths, so a database file called check has to be given as ./check.
    if (known(a[0])) {
        inv.command = a[i++];
    } else if (a[0] == "--move") {
        inv.command = "move";
        inv.legacy = true;
        ++i;
    } else if (a[0] == "--help" || a[0] == "-h") {
        // Returns at once: words after a leading --help are not read, nor are those after
        // --version below.
        inv.command = "help";
        return true;
    } else if (a[0] == "--version") {
        inv.command = "version";
        return true;
    } else if (a[0] == "--engine" || a[0].compare(0, 9, "--engine=") == 0 || (a[0][0] != '-' && looksLikePath(a[0]))) {
        // The old form: create, or upgrade what exists.
        inv.command = "create-or-upgrade";
        // i stays at 0 here, unlike in the branches above, because the first word is itself the
        // file or the --engine option and the loop below must read it.
        inv.legacy = true;
    } else if (a[0][0] != '-') {
        why = "unknown command " + a[0] + " (the commands: create, upgrade, move, check, load, dump, version, help)";
        return false;
    } else {
        why = "unknown option " + a[0];
        return false;
    }
    for (; i < a.size(); ++i) {
        std::string o = a[i];
        if (o == "--") {
            // After "--" the rest are arguments even when they begin with a dash, such as a file
            // named -old.db.
            for (++i; i < a.size(); ++i) inv.args.push_back(a[i]);
            break;
        }
        // A lone "-" and an empty word count as arguments, not options.
        if (o.size() < 2 || o[0] != '-') {
            inv.args.push_back(o);
            continue;
        }
        // A reference, so it follows any change to inv.command. The two flags below say which
        // commands take which options; an option given to another command ends in the last branch
        // and is refused, not ignored.
        const std::string& c = inv.command;
        const bool schema = c == "create" || c == "upgrade" || c == "check" || c == "create-or-upgrade";
        const bool longRun = c == "create" || c == "upgrade" || c == "move" || c == "create-or-upgrade";
        std::string value;
        const bool engineOption = o == "--engine" || o.compare(0, 9, "--engine=") == 0;
        if (engineOption) {
            // "--engine=" is 9 characters long, so "--engine=sqlite" (15) carries its value from
            // position 9 on. Otherwise the value is the next word, and stepping i over it keeps it
            // from being read as an argument.
            if (o.size() > 9) {
                value = o.substr(9);
            } else if (++i < a.size()) {
                value = a[i];
            } else {
                why = "--engine needs sqlite or postgresql";
                return false;
            }
        }
        if (o == "--help" || o == "-h") {
            // Replaces the arguments read so far with the one name help is to explain. It must
            // come before inv.command changes, since c refers to it. The old form has no entry in
            // kCommands, so its argument is dropped again and the whole usage is printed.
            inv.args.assign(1, c == "move" && inv.toFile ? "move --to-file" : c == "create-or-upgrade" ? "" : c);
            if (inv.args[0].empty()) inv.args.clear();
            inv.command = "help";
            return true;
        } else if (engineOption && ((schema && !inv.legacy) || (inv.legacy && c == "create-or-upgrade" && i <= 1))) {
            // The old form takes the option at its front only: i is 1 after "--engine sqlite" and
            // 0 after "--engine=sqlite", and with i past 1 it is refused. The commands with a
            // schema take it anywhere, the last one winning.
            inv.engine = value;
        } else if (o == "--dry-run" && (c == "upgrade" || c == "move")) {
            // create refuses this option, since ignoring it would make the database the operator
            // only asked about.
            inv.dryRun = true;
        } else if (o == "--to-file" && c == "move" && !inv.legacy) {
            inv.toFile = true;
        } else if (o == "--progress" && longRun) {
            inv.progress = true;
        } else if (o == "--quiet" && longRun) {
            inv.quiet = true;
        } else if (o == "--json" && c == "check") {
            inv.json = true;
        } else {
            why = "unknown option " + (engineOption ? std::string("--engine") : o) +
                  (c == "create-or-upgrade" ? "" : " for " + c);
            return false;
        }
    }
    // Checked after the loop, so that both spellings of the option pass through one test.
    if (!inv.engine.empty() && inv.engine != "sqlite" && inv.engine != "postgresql") {
        why = "--engine " + inv.engine + ": the engines are sqlite and postgresql";
        return false;
    }
    // create and upgrade have no upper limit here, because any number of SQL files may follow the
    // target. With none, the target is left to the settings.
    const size_t n = inv.args.size();
    const std::string& c = inv.command;
    if ((c == "move" && (n < 1 || n > 2)) || (c == "load" && n != 2) || (c == "check" && n > 1) ||
        (c == "dump" && (n < 1 || n > 2)) ||
        ((c == "version" || c == "help") && n > 1) || (c == "create-or-upgrade" && n == 0 && inv.engine.empty())) {
        // Each command's least count of arguments: move and load need theirs.
        const size_t least = c == "load" ? 2 : c == "move" || c == "dump" ? 1 : 0;
        // Tells too few from too many: load with one argument is under its least of 2, so one is
        // missing; with three it has too many.
        why = n < least || (n == 0 && c == "create-or-upgrade") ? c + ": an argument is missing"
                                                                 : c + ": too many arguments";
        return false;
    }
    // Asked with helpOf set, so that help also accepts a form such as "move --to-file", given as
    // one quoted word or put there by the --help option.
    if (c == "help" && n == 1 && !known(inv.args[0], true)) {
        why = "help: no command " + inv.args[0];
        return false;
    }
    if (inv.progress && inv.quiet) {
        why = c + ": --progress and --quiet exclude each other";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes first, so that a signal during parsing or setup is noted as well and does not end the
    // process on the spot.
    catchInterrupts();
    Invocation inv;
    std::string why;
    // parse() may fail before it has set a command, or under the old form's internal name; known()
    // is false for both, and the whole usage is printed instead of one command's.
    if (!parse(argc, argv, inv, why)) return usage(why, known(inv.command) ? inv.command : std::string());
    if (inv.command == "help") {
        std::fputs(usageText(inv.args.empty() ? std::string() : inv.args[0]).c_str(), stdout);
        return kDone;
    }
    if (inv.command == "version") {
        std::printf("manage_config_db %s, schema version %lld\n", APPMGR_VERSION, krdb::kSchemaVersion);
        return kDone;
    }
    // A move's process runs the engine of the side written to; a dump and
    // a load are of a file.
    if (inv.command == "move") inv.engine = inv.toFile ? "sqlite" : "postgresql";
    // parse() refuses --engine for move, dump and load, so these lines overwrite no choice of the
    // operator's.
    if (inv.command == "dump" || inv.command == "load") inv.engine = "sqlite";
    // Has to come before configuredEngine() below is called. With no engine named, the setting
    // stays as it is.
    if (!inv.engine.empty()) platform::Settings::set("Database", "sEngine", inv.engine);
    // Called here for its exception alone: an engine that cannot be had ends the run with one line
    // and exit code 1 before a command starts. help and version have returned by now, so they do
    // not depend on it.
    try {
        krdb::configuredEngine();
    } catch (const std::exception& e) {
        say(e.what());
        return kFailed;
    }
    if (inv.command == "move") return move(inv);
    if (inv.command == "check") return check(inv);
    if (inv.command == "load") return load(inv);
    if (inv.command == "dump") return dump(inv);
    // parse() lets through no other names, so what is left is create, upgrade or the old form's
    // create-or-upgrade.
    return createOrUpgrade(inv);
}
