// The handler registry of the generic stored-procedure call, its table, the
// body of ExecuteSP and the seed step that writes the registered handlers.
#include "catalog/StoredProcedureHandlers.h"

#include "db/DBschema.h"
#include "db/tsql/Tsql.h"

#include <cstdint>
#include <mutex>
#include <stdexcept>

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

const bool s_executeSP = krdb::registerProcedureBody(
    "ExecuteSP", "@messageId int, @inputXml nvarchar(max)",
    "SET NOCOUNT ON\n"
    "DECLARE @handler nvarchar(128)\n"
    "SELECT @handler = procedureName FROM AppStoredProcedureHandler WHERE messageId = @messageId\n"
    "IF @handler IS NULL\n"
    "    THROW 50001, N'No handler for the message id', 1\n"
    "EXEC @handler @messageId, @inputXml\n"
    "SET NOCOUNT OFF");

// Runs when a database is created, after every static has registered.
const bool s_handlerRows = krdb::registerSchemaStep(krdb::kSchemaSeedRows, "stored-procedure handlers", [](sqlite3* db) {
    for (const auto& h : storedProcedureHandlers()) {
        tsql::ResultSet rs;
        std::string err;
        if (tsql::runBatch(db,
                           "IF NOT EXISTS (SELECT 1 FROM AppStoredProcedureHandler WHERE messageId = @messageId)\n"
                           "    INSERT INTO AppStoredProcedureHandler (messageId, procedureName) "
                           "VALUES (@messageId, @procedureName)",
                           {{"@messageId", tsql::Value::integer(static_cast<int32_t>(h.first))},
                            {"@procedureName", tsql::Value::text(h.second)}},
                           rs, err) != 0)
            throw std::runtime_error(err);
    }
});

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
