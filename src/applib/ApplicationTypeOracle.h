// Stand-in for the application library's Oracle agent type on one client:
// the agent's storage policies for new Oracle databases, kept as its current
// agent properties (APP_WLAProp of the client's agent row of this type).
#pragma once
#include "applib/KRApplicationType.h"

class ApplicationTypeOracle : public KRApplicationType {
public:
    static constexpr const char* kDataStoragePolicyProperty = "Data Storage Policy";
    static constexpr const char* kLogStoragePolicyProperty = "Log Storage Policy";

    ApplicationTypeOracle(unsigned long clientId, unsigned long appType) : KRApplicationType(clientId, appType) {}
    ~ApplicationTypeOracle() override = default;

    // 0 and the storage policy id; a policy not set (or a client without the
    // agent) leaves `id` as it was (callers preset 0). Otherwise the database
    // layer's code. `tran` is a DBtran* or null.
    int getDataStoragePolicy(int& id, void* tran);
    int getLogStoragePolicy(int& id, void* tran);

private:
    int readPolicy(const char* name, int& id, void* tran);
};
