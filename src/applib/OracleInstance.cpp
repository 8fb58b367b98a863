// The DBID of an Oracle instance for the Oracle instance stand-in.
#include "applib/OracleInstance.h"

#include "applib/ClientProperties.h"
#include "applib/CurrentPropertyRow.h"
#include "db/layer/DBcodes.h"

// Keeps an Oracle instance's DBID and plan as instance properties, all through the base class's
// property read and write; a DBID with no stored row comes back as an empty text and success, not
// as DB_NO_DATA.
int OracleInstance::getDatabaseId(std::string& dbid, void* tran) {
    int rc = readCurrentProperty(kDatabaseIdProperty, dbid, tran);
    if (rc == DB_NO_DATA) {
        dbid.clear();
        return 0;
    }
    return rc;
}

int OracleInstance::setDatabaseId(const std::string& dbid, void* tran) {
    return writeProperty(kDatabaseIdProperty, app::kTextProperty, dbid, tran);
}

int OracleInstance::setPlanId(int planId, void* tran) {
    return writeProperty(ClientProperties::kPlanProperty, app::kNumberProperty, std::to_string(planId), tran);
}
