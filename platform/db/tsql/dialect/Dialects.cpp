// Which dialect goes with an engine: the T-SQL layer's choice, made by the
// engine's name, so that the drivers below never name a dialect.
#include "db/engine/Engine.h"
#include "db/tsql/dialect/Dialect.h"
#include "db/tsql/dialect/postgres/PgDialect.h"

namespace krdb {
namespace engine {

const Dialect& Engine::dialect() const {
    // Each engine is one object for the process: the server's gets the
    // server's dialect, every other the embedded one.
    if (this == &server()) return postgres::dialect();
    return sqliteDialect();
}

const Dialect& DriverConnection::dialect() const { return owningEngine().dialect(); }

}  // namespace engine
}  // namespace krdb
