// What the commands of manage_config_db share: the invocation as parsed,
// the exit codes, the operator's interrupt, the progress line and the
// helpers every command reads a database with. One thread; main.cpp parses
// and dispatches, each command is a function of its own file.
#pragma once
#include "db/layer/DBconnection.h"

#include <chrono>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace tool {

// Exit codes (docs/OPERATING.md): 0 done; 1 refused or failed, nothing
// changed; 2 not a valid invocation, nothing done; 3 check: usable, an
// upgrade needed; 128 + the signal's number: interrupted, what the run made
// removed again.
constexpr int kDone = 0, kFailed = 1, kUsage = 2, kUpgradeNeeded = 3;

// The options and arguments of one command.
struct Invocation {
    std::string command;
    std::string engine;  // --engine; empty: the settings'
    bool dryRun = false, toFile = false, progress = false, quiet = false, legacy = false, json = false;
    std::vector<std::string> args;
};

// Interrupts (SIGINT, SIGTERM): caught from the start of main, so that a
// run stops where it can undo what it made; the signal's number, 0 while
// none came.
void catchInterrupts();
int interrupted();
// The exit code of a run that was interrupted: 128 + the signal's number.
int interruptedExit();

// Whether a progress line is shown: on a terminal, unless --progress or
// --quiet says otherwise.
bool showProgress(const Invocation& inv);

// One line of progress on stderr, written over, at most five times a
// second: a move's table with rows done of rows and the rate.
struct Progress {
    bool on = false;
    std::chrono::steady_clock::time_point shown{};
    std::string table;
    std::chrono::steady_clock::time_point tableStart{};
    void operator()(const std::string& t, long long done, long long total);
    // A step of a long run (building the schema, running a file).
    void step(const std::string& what);
    void end();
};

// One line on stderr, after the program's name.
void say(const std::string& line);
// err as the operator reads it: a lock another run holds (the server's
// lock timeout, the file's busy lock) said as such.
std::string plainly(const std::string& err);

bool isFile(const std::string& path);
// A file's text; ok false when it cannot be read.
std::string readFile(const std::string& path, bool& ok);
// The tables of db with their row counts, as the database names them.
std::vector<std::pair<std::string, long long>> tableRows(krdb::DbConnection* db);
// Where target is, as a session to it finds it (a server's host, port and
// database reached; a file's path); where's words when none is reached.
std::string reached(const krdb::engine::Engine& engine, const std::string& target);
// A file written is left whole in itself (its write-ahead log emptied into it).
void checkpoint(const std::string& file);
// Removes a file the run made, with its journal and write-ahead log.
void removeFileMade(const std::string& file);
// A text as a JSON string, quoted.
std::string json(const std::string& s);

int createOrUpgrade(const Invocation& inv);
int move(const Invocation& inv);
int check(const Invocation& inv);
int load(const Invocation& inv);
int dump(const Invocation& inv);

}  // namespace tool
