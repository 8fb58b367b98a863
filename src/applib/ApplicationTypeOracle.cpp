// Storage policies of the Oracle agent-type stand-in.
#include "applib/ApplicationTypeOracle.h"

#include <cstdlib>
#include <string>

// Both storage policy getters go through readPolicy, which reads one named agent property and
// writes id only when it was found, so the caller's preset value survives an unset policy.
int ApplicationTypeOracle::readPolicy(const char* name, int& id, void* tran) {
    std::string value;
    bool found = false;
    int rc = readCurrentProperty(name, value, found, tran);
    if (rc == 0 && found) id = std::atoi(value.c_str());
    return rc;
}

int ApplicationTypeOracle::getDataStoragePolicy(int& id, void* tran) {
    return readPolicy(kDataStoragePolicyProperty, id, tran);
}

int ApplicationTypeOracle::getLogStoragePolicy(int& id, void* tran) {
    return readPolicy(kLogStoragePolicyProperty, id, tran);
}
