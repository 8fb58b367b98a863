// Abstract interface of log-monitoring policies and requests: what a host sees of the
// object that getLibraryInterface(13) returns; the host
// deletes it through this base. The order of the virtual operations is fixed
// (the host's table of virtual operations); LogMonitorInterfaceDB continues it
// from slot 4.
#pragma once
#include "foundation/Export.h"
#include <string>

class APPMGR_EXPORT LogMonitorInterface {
public:
    virtual ~LogMonitorInterface() {}
    // One whole XML request of log monitoring: `xml` holds the request of
    // type `messageType` (the class id of its message) on entry and the reply
    // on return. 0 or a result code; an unknown type gives 0, `xml` unchanged.
    virtual unsigned int logMonitoringOperation(unsigned long orvaneId, unsigned long messageType,
                                                std::string& xml) = 0;
    // The value of one setting of a policy (or a name it answers itself);
    // 100 when the setting is not there.
    virtual unsigned int getProperties(unsigned long orvaneId, unsigned int policyId, const std::string& name,
                                       std::string& value, std::string& errorText, void* tran) = 0;
};
