#include "agents/WlaBackupInterfaceDB.h"

#include "foundation/OperationFrame.h"
#include "foundation/StringConstants.h"

#include <exception>
#include <map>
#include <mutex>

namespace {

struct Row {
    const char* tag;
    agents::XmlRequestHandler handler;
};

// The dispatch table, filled by namespace-scope registrations while the
// library loads; only read afterwards.
struct Table {
    std::mutex lock;
    std::map<unsigned long, Row> rows;
};

Table& table() {
    static Table t;
    return t;
}

bool findRow(unsigned long type, Row& out) {
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.rows.find(type);
    if (it == t.rows.end()) return false;
    out = it->second;
    return true;
}

}  // namespace

namespace agents {

bool registerXmlRequestHandler(unsigned long messageType, const char* tag, XmlRequestHandler handler) {
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    return t.rows.emplace(messageType, Row{tag, handler}).second;
}

}  // namespace agents

WlaBackupInterfaceDB::WlaBackupInterfaceDB() {}

WlaBackupInterfaceDB::~WlaBackupInterfaceDB() {}

unsigned int WlaBackupInterfaceDB::handleXMLRequest(unsigned long, unsigned long messageType, std::string& xml) {
    Row row{};
    if (!findRow(messageType, row)) return 0;
    std::string err;
    // No caller transaction: every binding of a row is made on none; the
    // rows that need a transaction take their own.
    OperationFrame f(row.tag, nullptr, err,
                     FrameOptions().noGuard().trace(FrameTrace::Debug).success(nullptr));
    const std::string request = xml;
    // Nothing thrown below the dispatcher reaches the host: the request
    // stays as it came and the call fails.
    try {
        return row.handler(f, xml);
    } catch (const std::exception& e) {
        xml = request;
        f.rollback();
        f.traceAt(-1, "Exception while handling message type [0x%lx]: [%s]", messageType, e.what());
    } catch (...) {
        xml = request;
        f.rollback();
        f.traceAt(-1, "Unknown exception while handling message type [0x%lx]", messageType);
    }
    return agents::kOperationFailed;
}
