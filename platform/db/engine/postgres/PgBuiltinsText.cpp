// The text, number and other builtins on PostgreSQL; see PgBuiltins.h.
#include "db/engine/postgres/PgBuiltins.h"

namespace krdb {
namespace engine {
namespace postgres {

std::vector<std::string> textBuiltins() {
    return {};
}

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
