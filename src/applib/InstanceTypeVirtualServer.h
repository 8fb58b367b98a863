// Stand-in for the application library's virtual-server instance: an
// instance whose virtual-server type (the hypervisor or cloud it discovers)
// is its current "Virtual Server Instance Type" property (a decimal number).
#pragma once
#include "applib/AppInstanceTypes.h"
#include "applib/Instance.h"

class InstanceTypeVirtualServer : public Instance {
public:
    static constexpr const char* kInstanceTypeProperty = "Virtual Server Instance Type";

    explicit InstanceTypeVirtualServer(unsigned long instanceId) : Instance(instanceId) {}
    ~InstanceTypeVirtualServer() override = default;

    // 0 and the type; 100 when the instance has no such property (the type
    // is then left as it was); otherwise the database layer's code.
    int getInstanceType(App::VirtualServerInstanceType& type, void* tran);
};
