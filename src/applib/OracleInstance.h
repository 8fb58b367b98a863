// Stand-in for the application library's Oracle instance entity: an
// instance whose database identifier (DBID) is kept as its current instance
// property kDatabaseIdProperty (APP_InstanceProp).
#pragma once
#include "applib/Instance.h"

#include <string>

class OracleInstance : public Instance {
public:
    static constexpr const char* kDatabaseIdProperty = "Oracle DBID";

    explicit OracleInstance(unsigned long instanceId) : Instance(instanceId) {}
    ~OracleInstance() override = default;

    // 0 and the DBID kept for the instance (empty when none is kept);
    // otherwise the database layer's code. `tran` is a DBtran* or null.
    int getDatabaseId(std::string& dbid, void* tran);
    // Keeps `dbid` as the instance's DBID (nothing when unchanged). 0 or the
    // database layer's code. `tran` is a DBtran* or null (then inside the
    // thread's open transaction, if any).
    int setDatabaseId(const std::string& dbid, void* tran);
    // Keeps the plan the instance is protected by as its current
    // ClientProperties::kPlanProperty-named instance property. 0 or the
    // database layer's code.
    int setPlanId(int planId, void* tran);
};
