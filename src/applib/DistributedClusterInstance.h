// Stand-in for the application library's distributed-cluster instance: an
// instance whose cluster type is its current "Distributed Cluster Type"
// property (a decimal number).
#pragma once
#include "applib/AppInstanceTypes.h"
#include "applib/Instance.h"

class DistributedClusterInstance : public Instance {
public:
    static constexpr const char* kClusterTypeProperty = "Distributed Cluster Type";

    explicit DistributedClusterInstance(unsigned long instanceId) : Instance(instanceId) {}
    ~DistributedClusterInstance() override = default;

    // 0 and the type; 100 when the instance has no such property (the type
    // is then left as it was); otherwise the database layer's code.
    int getClusterType(App::DistributedClusterType& type, void* tran);
};
