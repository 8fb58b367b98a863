// The engine of this process; see Engine.h.
#include "db/engine/Engine.h"
#include "db/engine/ServerDatabase.h"

#include <atomic>

#include "db/engine/postgres/PgEngine.h"
#include "db/engine/sqlite/SqliteEngine.h"

namespace krdb {
namespace engine {

// The codes are the embedded engine's numbers: its texts are theirs.
const char* codeText(int code) {
    if (code::primary(code) == code::kConnectionLost) return "the connection to the database server was lost";
    return sqlite::codeText(code);
}

namespace {
std::atomic<unsigned> g_epoch{0};
}

std::atomic<StatementObserver*> g_statementObserver{nullptr};
void setStatementObserver(StatementObserver* observer) { g_statementObserver.store(observer, std::memory_order_release); }

unsigned epoch() { return g_epoch.load(std::memory_order_relaxed); }
void nextEpoch() { g_epoch.fetch_add(1, std::memory_order_relaxed); }

const Engine& embedded() { return sqlite::engine(); }
const Engine& server() { return postgres::engine(); }

}  // namespace engine
}  // namespace krdb

namespace krdb {
namespace engine {

const ServerDatabase* serverDatabase(const Engine& engine) { return dynamic_cast<const ServerDatabase*>(&engine); }

}  // namespace engine
}  // namespace krdb
