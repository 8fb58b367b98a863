// The context of one call of a SQL function of the layer (a builtin or a
// dbo. function registered in C++): the connection it runs on as its body
// sees it, the calling statement's own, so what the body reads it reads
// inside the caller's transaction (its uncommitted rows included). The
// engine's connection, not the library's krdb::PooledConnection: the T-SQL layer
// runs on connections it does not own.
// Not owning, one pointer wide, passed by value; a body keeps it no longer
// than the call.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace krdb {
namespace engine {
class DriverConnection;
}
}  // namespace krdb

namespace tsql {

struct Value;
struct ResultSet;

class FunctionContext {
public:
    // Made by the layer for the call (null when the calling statement's
    // connection is not known); never by a function's body.
    explicit FunctionContext(krdb::engine::DriverConnection* connection) noexcept : m_connection(connection) {}

    // The calling statement's connection. Throws tsql::Error naming what
    // (e.g. "dbo.f") needed it when the call has none.
    krdb::engine::DriverConnection& connection(const char* what) const;

    // Runs a batch on this connection, exactly as tsql::runBatch does
    // (same parameters, result and codes; err set when it fails, also when
    // the call has no connection).
    int runBatch(const std::string& batch, const std::vector<std::pair<std::string, Value>>& params,
                 ResultSet& out, std::string& err) const;

private:
    krdb::engine::DriverConnection* m_connection;
};

}  // namespace tsql
