// The conversion and date builtins on PostgreSQL; see PgBuiltins.h.
#include "db/engine/postgres/PgBuiltins.h"

namespace krdb {
namespace engine {
namespace postgres {

std::vector<std::string> conversionBuiltins() {
    return {};
}

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
