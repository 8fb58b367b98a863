// Moves an embedded configuration database (a file) to a database server:
// the server's database is made or brought up to this build's schema and
// given every row of the file, in one transaction of the server. The file
// is only read (opened read-only); and back from a server to a new file.
// Used by manage_config_db move.
#pragma once
#include "db/layer/DBschema.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace krdb {

// What a move did.
struct MoveReport {
    SchemaChanges schema;                                   // what building the server's schema did
    std::vector<std::pair<std::string, long long>> copied;  // table (as the server names it), rows copied
    std::vector<std::string> notCopied;                     // tables moved that the target's schema lacks
    std::vector<std::string> ownKept;                       // tables each database keeps of its own (not copied)
    bool madeDatabase = false;                              // the server's database was made by the move
                                                            // (a dry run: would be made)
    bool verified = false;  // every table copied counted again where it was written, equal to the source's rows
};

// How a move runs.
struct MoveOptions {
    // Nothing is written anywhere: the target's schema is built and its
    // rows checked inside a transaction that is rolled back, and copied
    // lists the rows each table would take (a move to a file makes no file).
    bool dryRun = false;
    // Told as a table's rows are copied (every some thousand rows and at
    // the table's end): the table as the target names it, rows copied so
    // far, rows it has.
    std::function<void(const std::string& table, long long done, long long total)> progress;
    // Asked between tables and every some thousand rows: true stops the
    // move, which then ends as a failure does (nothing written, what the
    // move made removed), err saying it was stopped. An operator's
    // interrupt (SIGINT, SIGTERM) in manage_config_db.
    std::function<bool()> stop;
};

// Copies the file's rows into the database `target` names on the process's
// engine, which must be a server engine (not the one that keeps the file).
// The file is read in one read transaction: the rows copied are the file's
// as of one moment (its first read), though a host goes on writing it (the
// file's write-ahead log lets writers commit meanwhile; what they commit
// after that moment is not copied). Each table copied is counted again on
// the server before the commit: a count that differs from the file's fails
// the move (report->verified tells it was done).
// Refused, with nothing changed anywhere:
// - a file of another schema version than this build's (a later one needs
//   a later build; an older one is brought up to date by manage_config_db
//   on the file first, since the move changes nothing in it);
// - a server database holding rows besides the seed rows the schema itself
//   writes (the message names the first such table by name); seed rows
//   are replaced by the file's;
// - a value the server's column cannot take as it is (a text that is no
//   number in a whole-number column): the message names table, column and
//   the row's key, never the value.
// Generated columns are not copied (the server computes them), nor the
// recorded schema version (the server's is written by the build). Each
// identity continues after the largest id copied. Returns true, or false
// with err saying why.
// Where the server's database does not exist it is made first (when the
// role may create databases, else refused with a text saying to run
// createdb first), and removed again when the move fails or is stopped;
// a dry run then makes nothing and reports madeDatabase and the rows each
// of the file's tables would give. Rows are copied
// in bulk where the server's engine has a way (no limit on their number).
bool moveDatabase(const std::string& file, const std::string& target, std::string& err, MoveReport* report = nullptr,
                  const MoveOptions& options = MoveOptions());

// The move back: the server's database `source` (as the server engine
// opens it; only read, on one snapshot) into a new file `file` of the
// process's engine, which must be the embedded one, through the same table
// list, with the same checks, in one transaction of the file. Refused
// where file exists; on failure no file is left.
bool moveToFile(const std::string& source, const std::string& file, std::string& err, MoveReport* report = nullptr,
                const MoveOptions& options = MoveOptions());

}  // namespace krdb
