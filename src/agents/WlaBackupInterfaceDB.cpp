#include "agents/WlaBackupInterfaceDB.h"

#include "foundation/MessageRoutes.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/StringConstants.h"

#include <exception>

namespace {

// The dispatch table: the rows of AgentLookups.cpp, OracleLibraryRequests.cpp
// and UtilityRows.cpp, each with the name its frame logs under.
using Route = MessageRoute<agents::XmlRequestHandler, const char*>;

MessageRouteTable<Route>& routes() {
    static MessageRouteTable<Route> table;
    return table;
}

}  // namespace

namespace agents {

bool registerXmlRequestHandler(unsigned long messageType, const char* tag, XmlRequestHandler handler) {
    return routes().add({{messageType, handler, tag}});
}

}  // namespace agents

WlaBackupInterfaceDB::WlaBackupInterfaceDB() {}

WlaBackupInterfaceDB::~WlaBackupInterfaceDB() {}

unsigned int WlaBackupInterfaceDB::handleXMLRequest(unsigned long, unsigned long messageType, std::string& xml) {
    Route row{};
    if (!routes().find(messageType, row)) return 0;
    std::string err;
    // No caller transaction: every binding of a row is made on none; the
    // rows that need a transaction take their own.
    OperationFrame f(row.detail, nullptr, err,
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
    return kOperationFailed;
}
