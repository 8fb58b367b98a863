// The context of one call of a dbo. function registered in C++: the
// connection it runs on as its body sees it, the calling statement's own,
// so what the body reads it reads inside the caller's transaction (its
// uncommitted rows included). The T-SQL layer runs on connections it does
// not own (krdb::Connection owns the library's), hence a view, not that class.
// Not owning, one pointer wide, passed by value; a body keeps it no longer
// than the call.
#pragma once
#include "db/engine/Engine.h"

#include <string>
#include <utility>
#include <vector>


namespace tsql {

struct Value;
struct ResultSet;

class FunctionContext {
public:
    // Made by the T-SQL layer for the call; never by a function's body.
    explicit FunctionContext(DbConnection* db) noexcept : m_db(db) {}

    // Runs a batch on this connection, exactly as tsql::runBatch does
    // (same parameters, result and codes; err set when it fails).
    int runBatch(const std::string& batch, const std::vector<std::pair<std::string, Value>>& params,
                 ResultSet& out, std::string& err) const;

private:
    DbConnection* m_db;
};

}  // namespace tsql
