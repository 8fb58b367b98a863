// The PostgreSQL engine's dialect object; see PgDialect.h.
#include "db/engine/postgres/PgDialect.h"

namespace krdb {
namespace engine {
namespace postgres {

const Dialect& dialect() {
    static const PgDialect d;
    return d;
}

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
