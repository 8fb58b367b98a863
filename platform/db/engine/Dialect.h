// The SQL an engine speaks: every text the database layer writes that is
// not the same on every engine (DDL from a declaration, upserts, identity,
// temporary tables, parameter spelling, catalogue queries, and the choices
// the T-SQL translator makes as it writes an expression) comes from here.
// One object per engine, made once; stateless, so any thread may ask it.
#pragma once
#include <string>

namespace krdb {
namespace engine {

class Dialect {
public:
    virtual ~Dialect() = default;
    // The engine's name, as Engine::name spells it.
    virtual const char* name() const = 0;

    // --- Texts of the layer's own statements (not translated T-SQL) ---
    // A statement that, stepped, opens a read snapshot of the database and
    // changes nothing (the procedure catalogue pins its reads with it).
    virtual std::string readSnapshotOpener() const = 0;
    // The statement that begins a transaction; forWrite: one that will
    // write, holding the right to write from its start.
    virtual const char* beginText(bool forWrite) const = 0;
};

// The SQLite engine's dialect (engine/sqlite/SqliteDialect.cpp).
const Dialect& sqliteDialect();

}  // namespace engine
}  // namespace krdb
