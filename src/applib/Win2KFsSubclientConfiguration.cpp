// The OCS question of the Windows file-system subclient configuration.
#include "applib/Win2KFsSubclientConfiguration.h"

#include "foundation/AppConstants.h"
#include "db/layer/DBcodes.h"

#include <cstdlib>

// Reads the OCS setting as of the reference time through strtol, so "1" and "2x" mean enabled
// while "0", "yes" and empty text do not.
int Win2KFsSubclientConfiguration::isOCSEnabled(bool& enabled, void* tran) {
    enabled = false;
    std::string value;
    int rc = readSetting(KR_PROP_OCS_ENABLED.c_str(), value, tran);
    if (rc == DB_NO_DATA) return 0;
    if (rc != 0) return rc;
    enabled = std::strtol(value.c_str(), nullptr, 10) != 0;
    return 0;
}
