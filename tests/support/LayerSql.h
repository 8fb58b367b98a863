// A test's own query written as the layer's callers write their SQL (a LIKE
// on a case-blind column, N'' texts), sent as the layer sends theirs: through
// its translation for the process's engine. For a check whose meaning rests
// on the layer's rules (a case-blind LIKE), which a server engine does not
// apply to SQL sent as written.
#pragma once
#include "db/tsql/Tsql.h"

#include <string>

namespace testdb {

inline std::string layerSql(const std::string& query) { return tsql::translateStatement(query); }

}  // namespace testdb
