// Moves an embedded configuration database (a file) to a database server:
// the server's database is made or brought up to this build's schema and
// given every row of the file, in one transaction of the server. The file
// is only read (opened read-only). Used by create_config_db --move.
#pragma once
#include "db/DBschema.h"

#include <string>
#include <utility>
#include <vector>

namespace krdb {

// What a move did.
struct MoveReport {
    SchemaChanges schema;                                   // what building the server's schema did
    std::vector<std::pair<std::string, long long>> copied;  // table (as the server names it), rows copied
    std::vector<std::string> notCopied;                     // tables of the file the server's schema lacks
};

// Copies the file's rows into the database `target` names on the process's
// engine, which must be a server engine (not the one that keeps the file).
// Refused, with nothing changed anywhere:
// - a file of another schema version than this build's (a later one needs
//   a later build; an older one is brought up to date by create_config_db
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
bool moveDatabase(const std::string& file, const std::string& target, std::string& err, MoveReport* report = nullptr);

}  // namespace krdb
