// Which dialect goes with an engine: the T-SQL layer's choice, made by the
// engine's name, so that the drivers below never name a dialect.
#include "db/engine/Engine.h"
#include "db/tsql/dialect/Dialect.h"
#include "db/tsql/dialect/postgres/PgDialect.h"

#include <cstring>

namespace krdb {
namespace engine {

const Dialect& Engine::dialect() const {
    // The server's dialect by its name; the embedded one otherwise, as the
    // engine a setting names nothing else falls back to.
    if (std::strcmp(name(), "postgresql") == 0) return postgres::dialect();
    return sqliteDialect();
}

const Dialect& DriverConnection::dialect() const { return owningEngine().dialect(); }

}  // namespace engine
}  // namespace krdb
