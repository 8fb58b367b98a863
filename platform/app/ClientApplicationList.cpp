// Lists a backup set's subclients for the application-list stand-in.
#include "app/ClientApplicationList.h"

#include "app/AppConstants.h"
#include "db/DBcodes.h"
#include "db/DBtable.h"

#include "Db/Tbl/APP_Application.h"

int ClientApplicationList::getApplications(std::list<std::string>& appIds, unsigned long orvaneId,
                                           unsigned long clientId, unsigned long appTypeId, unsigned long instanceId,
                                           unsigned long backupSetId, void* tran, bool) {
    APP_Application rows(static_cast<DBtran*>(tran));
    rows.setWhere("clientId = %lu AND appTypeId = %lu AND instance = %lu AND backupSet = %lu", clientId, appTypeId,
                  instanceId, backupSetId);
    int count = 0;
    for (;;) {
        int rc = getNextRow(&rows, &count, -1, 0);
        if (rc == DB_NO_DATA) return 0;
        if (rc != DB_SUCCESS) return rc;
        appIds.push_back(std::to_string(orvaneId) + KR_STRING_APPLICATIONID_DELIMITER +
                         std::to_string(rows.getDataPtr()->id));
    }
}
