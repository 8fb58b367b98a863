// The embedded engine: a database file opened by SQLite, in WAL mode, with
// the layer's functions and collations registered on every connection.
// The one place of the tree that calls SQLite (with the functions' adapter
// beside it); the rest of the layer reaches it through engine/Engine.h.
#pragma once
#include "db/engine/Engine.h"

struct sqlite3;

namespace krdb {
namespace engine {
namespace sqlite {

// The engine, made on first use.
const Engine& engine();

// The text of a code of engine/Engine.h ("database is locked").
const char* codeText(int code);

// Registers the layer's SQL functions and collations on a connection this
// engine did not open (a test reading a file as another program would);
// the handle gets a connection borrowing it (see SqliteFunctions.h).
// Implemented in SqliteFunctions.cpp.
void registerExtensions(sqlite3* db);

// The SQLite handle under a connection of this engine (null for null or a
// connection of another engine): for checks of what only SQLite shows (the
// statements a connection holds unfinalised, its trace).
sqlite3* rawHandle(const DriverConnection* connection);

// A connection over a handle opened elsewhere: it closes nothing, and its
// owner keeps the handle open for as long as the connection lives.
std::unique_ptr<DriverConnection> borrowConnection(sqlite3* db);

}  // namespace sqlite
}  // namespace engine
}  // namespace krdb
