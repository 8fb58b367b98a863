// Reads the type of a cloud-application instance.
#include "applib/CloudAppsInstance.h"

#include <cstdlib>

int CloudAppsInstance::getInstanceType(App::CloudAppsInstanceType& type, void* tran) {
    std::string value;
    int rc = readCurrentProperty(kInstanceTypeProperty, value, tran);
    if (rc == 0) type = static_cast<App::CloudAppsInstanceType>(std::atoi(value.c_str()));
    return rc;
}
