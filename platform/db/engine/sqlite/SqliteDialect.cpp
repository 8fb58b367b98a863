// The SQL of the SQLite engine; see engine/Dialect.h.
#include "db/engine/Dialect.h"

namespace krdb {
namespace engine {
namespace {

class SqliteDialect final : public Dialect {
public:
    const char* name() const override { return "sqlite"; }
};

}  // namespace

const Dialect& sqliteDialect() {
    static const SqliteDialect d;
    return d;
}

}  // namespace engine
}  // namespace krdb
