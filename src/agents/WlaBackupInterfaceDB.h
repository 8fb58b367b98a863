// Implementation of WlaBackupInterface (database-agent XML requests) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "foundation/Export.h"
#include "agents/WlaBackupInterface.h"

class OperationFrame;

class APPMGR_EXPORT WlaBackupInterfaceDB : public WlaBackupInterface {
public:
    WlaBackupInterfaceDB();
    ~WlaBackupInterfaceDB() override;
    // A message type outside the dispatch table: 0, nothing logged, `xml`
    // untouched. A handler that throws: a level -1 line, 0xFFFFFFFF and
    // `xml` as it came.
    unsigned int handleXMLRequest(unsigned long unused, unsigned long messageType, std::string& xml) override;
};

namespace agents {

// One row of the dispatch table: the handler runs in a frame named `tag`
// (its log lines' source) without a transaction, gets the request text in
// `xml` and answers the dispatcher's result.
using XmlRequestHandler = unsigned int (*)(OperationFrame& f, std::string& xml);

// Adds a row for a message type to the dispatch table (a MessageRouteTable:
// compared as a full 64-bit value); made by namespace-scope statics when the
// library loads. False when the type already has a row (the first row stays).
bool registerXmlRequestHandler(unsigned long messageType, const char* tag, XmlRequestHandler handler);

}  // namespace agents
