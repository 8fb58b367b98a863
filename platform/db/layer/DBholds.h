// What a database holds, as create, upgrade, move and check tell it apart
// before they touch it: nothing, a configuration database (of any schema
// version), or another program's tables. Defined in DBschema.cpp, beside
// the schema snapshot it reads.
#pragma once
#include "db/engine/Engine.h"

#include <string>

namespace krdb {

// Nothing: no table at all (a new or zero-length file, an empty server
// database). ConfigurationDatabase: one of the tables the build declares,
// the version table or the procedure catalogue is there. OtherTables:
// tables, none of them such (another program's database); buildSchema
// refuses it, naming the tables, so create, upgrade and both moves do.
enum class Holds { Nothing, ConfigurationDatabase, OtherTables };
// What db holds; why: the words for Nothing and OtherTables (naming the
// first few tables), else empty.
Holds whatItHolds(DbConnection* db, std::string* why = nullptr);

}  // namespace krdb
