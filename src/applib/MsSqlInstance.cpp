// Settings of the SQL Server instance stand-in.
#include "applib/MsSqlInstance.h"

#include "foundation/AppConstants.h"
#include "applib/CurrentPropertyRow.h"

// Like the other setters, this hands writeProperty a property name, a type code and the value as
// text, and returns its result unchanged.
int MsSqlInstance::setSQLVersion(const std::string& version, void* tran) {
    return writeProperty(kSQLVersion, app::kTextProperty, version, tran);
}
int MsSqlInstance::setVDITimeout(int seconds, void* tran) {
    // The number is stored as decimal text, so 300 becomes "300"; no range is checked here.
    return writeProperty(KR_PROP_VDI_TIMEOUT.c_str(), app::kNumberProperty, std::to_string(seconds), tran);
}
int MsSqlInstance::setServerType(const std::string& serverType, void* tran) {
    return writeProperty(kServerType, app::kTextProperty, serverType, tran);
}
int MsSqlInstance::setEnableTLStaging(bool on, void* tran) {
    // Flags are written as "1" or "0", so switching off stores a value and does not remove the
    // property.
    return writeProperty(kTLStaging, app::kFlagProperty, on ? "1" : "0", tran);
}
int MsSqlInstance::setProtectingSPDBs(bool on, void* tran) {
    return writeProperty(kProtectingSPDBs, app::kFlagProperty, on ? "1" : "0", tran);
}
