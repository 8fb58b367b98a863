// The SQL the PostgreSQL engine speaks; see engine/Dialect.h. Only its name
// so far: the texts the layer writes are added here as the layer needs them.
#pragma once
#include "db/engine/Dialect.h"

namespace krdb {
namespace engine {
namespace postgres {

class PgDialect final : public Dialect {
public:
    const char* name() const override { return "postgresql"; }
};

// The one dialect object of the engine.
const Dialect& dialect();

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
