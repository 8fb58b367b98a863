// The handler registry of the generic stored-procedure call, the database
// function that answers it, the table of a database's own handlers and the
// body of ExecuteSP.
#include "catalog/StoredProcedureHandlers.h"

#include "db/layer/DBschema.h"
#include "db/tsql/Tsql.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace catalog {
namespace {

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::map<unsigned int, std::string>& registry() {
    static std::map<unsigned int, std::string> handlers;
    return handlers;
}

const bool s_handlerTable = krdb::registerSchemaSql(
    krdb::kSchemaTables, "stored-procedure handler table",
    "CREATE TABLE IF NOT EXISTS \"AppStoredProcedureHandler\" ("
    " \"messageId\" INTEGER PRIMARY KEY,"
    " \"procedureName\" TEXT COLLATE KRNOCASE NOT NULL);");

// dbo.AppRegisteredSPHandler(@messageId): the procedure registered for the
// message id (its 32 bits as a signed int), NULL when none is. Registered
// when the library loads, so a database made by another process (or by an
// earlier build) answers every handler this library knows.
tsql::Value registeredHandler(const std::vector<tsql::Value>& a) {
    if (a[0].isNull()) return tsql::Value::null();
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(static_cast<unsigned int>(static_cast<int32_t>(a[0].i)));
    return it == registry().end() ? tsql::Value::null() : tsql::Value::text(it->second);
}
const bool s_registeredHandler = (tsql::registerScalarFunction("AppRegisteredSPHandler", 1, registeredHandler), true);

// A row of AppStoredProcedureHandler (a database's own handler, added by a
// seed) comes first; otherwise the handler this library registered.
const bool s_executeSP = krdb::registerProcedureBody(
    "ExecuteSP", "@messageId int, @inputXml nvarchar(max)",
    "SET NOCOUNT ON\n"
    "DECLARE @handler nvarchar(128)\n"
    "SELECT @handler = procedureName FROM AppStoredProcedureHandler WHERE messageId = @messageId\n"
    "IF @handler IS NULL\n"
    "    SET @handler = dbo.AppRegisteredSPHandler(@messageId)\n"
    "IF @handler IS NULL\n"
    "    THROW 50001, N'No handler for the message id', 1\n"
    "EXEC @handler @messageId, @inputXml\n"
    "SET NOCOUNT OFF");

}  // namespace

bool registerStoredProcedureHandler(unsigned int messageId, const char* procedureName) {
    std::lock_guard<std::mutex> lock(registryMutex());
    return registry().emplace(messageId, procedureName).second;
}

std::map<unsigned int, std::string> storedProcedureHandlers() {
    std::lock_guard<std::mutex> lock(registryMutex());
    return registry();
}

}  // namespace catalog
