// Reads the type of a virtual-server instance.
#include "applib/InstanceTypeVirtualServer.h"

#include <cstdlib>

int InstanceTypeVirtualServer::getInstanceType(App::VirtualServerInstanceType& type, void* tran) {
    std::string value;
    int rc = readCurrentProperty(kInstanceTypeProperty, value, tran);
    // atoi reads leading digits, so "7" gives 7 and an empty text 0; the number is not checked
    // against the enum.
    if (rc == 0) type = static_cast<App::VirtualServerInstanceType>(std::atoi(value.c_str()));
    return rc;
}
