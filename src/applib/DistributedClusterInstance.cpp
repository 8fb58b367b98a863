// Reads the cluster type of a distributed-cluster instance.
#include "applib/DistributedClusterInstance.h"

#include <cstdlib>

int DistributedClusterInstance::getClusterType(App::DistributedClusterType& type, void* tran) {
    std::string value;
    int rc = readCurrentProperty(kClusterTypeProperty, value, tran);
    if (rc == 0) type = static_cast<App::DistributedClusterType>(std::atoi(value.c_str()));
    return rc;
}
