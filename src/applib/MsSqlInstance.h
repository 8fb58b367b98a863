// Stand-in for the application library's SQL Server instance entity: an
// instance whose SQL Server settings are current instance properties
// (APP_InstanceProp), each stored at once by its setter.
#pragma once
#include "applib/Instance.h"

#include <string>

class MsSqlInstance : public Instance {
public:
    // Names of the instance properties the setters write.
    static constexpr const char* kSQLVersion = "SQL Server Version";
    // (the VDI time-out's is KR_PROP_VDI_TIMEOUT)
    static constexpr const char* kServerType = "SQL Server Type";
    static constexpr const char* kTLStaging = "Enable Transaction Log Staging";
    static constexpr const char* kProtectingSPDBs = "Protecting SharePoint Databases";

    explicit MsSqlInstance(unsigned long instanceId) : Instance(instanceId) {}

    // Each stores its setting on `tran` (a DBtran* or null): 0 or the
    // database layer's code.
    int setSQLVersion(const std::string& version, void* tran);
    int setVDITimeout(int seconds, void* tran);
    int setServerType(const std::string& serverType, void* tran);
    int setEnableTLStaging(bool on, void* tran);
    int setProtectingSPDBs(bool on, void* tran);
};
