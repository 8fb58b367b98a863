// What tells a process's caches that another connection (another process,
// another host) changed the rows they were built from: a change version in
// the database, moved by triggers on the tables a cache reads, read by the
// process at most every [Database] dCacheCheckMs, and at once when a
// listening connection is told of a change (on an engine with
// notifications; an embedded engine relies on the interval alone).
//
// A cache keeps the changeEpoch() it was built at and drops what it holds
// when the epoch has moved. Every function here may be called from any
// thread; changeEpoch is cheap enough for every look-up of a cache (a clock
// read and two atomic loads while nothing is due).
#pragma once
#include <cstdint>
#include <string>

class DBtran;

namespace krdb {

// The layer's table of the change version: one row (id 1) whose version
// every write of a counted table moves (Dialect::countWrites), and whose
// writes send a notification on kChangeChannel where the engine has them.
// Each database keeps its own: a move to a server does not copy it.
constexpr const char* kChangeVersionTable = "krdb_change_version";
constexpr const char* kChangeChannel = "krdb_change_version";

// Makes every write of table (named as the schema names it) move the change
// version: the triggers are made with the schema, on creation and on the
// in-place upgrade. Call at load time (a static's initialiser); returns true.
bool countChangesOf(const char* table);

// A number that moves whenever the change version of the configured
// database may have moved since the last call: read from the database
// when the interval has passed since the last read or a notification came,
// and moved too when the database or the engine is another than at the
// last read, or the version cannot be read (a database made before the
// table existed: caches then last one interval). Never goes back.
uint64_t changeEpoch();
// Tests only: while held (hold true as often as false), changeEpoch answers
// the epoch as it stands and reads nothing, so that a test of what a cache
// serves is not undone by its own writes.
void holdChangeEpochForTests(bool hold);
// Tests only: reads the change version now (after a read under way ends)
// unless held, so that a test whose database was just put back or written
// by the test's own set-up goes on with the epoch of its rows, and not with
// one that an interval or a notification moves half-way through it (a
// cache then reading again would take a failure the test injected for the
// operation's own reads).
void refreshChangeEpochForTests();

// Sends a notification on channel (a name of letters, digits and '_') when
// tran commits, or at once with tran null or not started (on the thread's
// connection outside any transaction). Nothing where the engine has no
// notifications. 0, or the database layer's code with err set.
int notifyListeners(DBtran* tran, const std::string& channel, std::string& err);

}  // namespace krdb
