// Lists of a client's applications for the application-list stand-in.
#include "applib/ClientApplicationList.h"

#include "foundation/AppConstants.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtable.h"

#include "Db/Tbl/APP_Application.h"

// Fills caller-owned lists with parts of a client's application tree. getApplications walks
// APP_Application itself and builds text ids, while the other lists come from an
// AdaptersInterfaceDB created for the call, whose result is cast to int. The type, instance,
// backup-set and subclient lists are emptied before they are filled; getApplications and
// getAllClientNetHostName leave that to the caller. Nothing is kept between calls, so they can run
// in any order.
int ClientApplicationList::getApplications(std::list<std::string>& appIds, unsigned long orvaneId,
                                           unsigned long clientId, unsigned long appTypeId, unsigned long instanceId,
                                           unsigned long backupSetId, void* tran, bool) {
    APP_Application rows(static_cast<DBtran*>(tran));
    rows.setWhere("clientId = %lu AND appTypeId = %lu AND instance = %lu AND backupSet = %lu", clientId, appTypeId,
                  instanceId, backupSetId);
    // Declared outside the loop so that each getNextRow call is handed the same counter.
    int count = 0;
    for (;;) {
        int rc = getNextRow(&rows, &count, -1, 0);
        // Running out of rows is the normal way out, so a backup set without subclients gives 0
        // and appends nothing.
        if (rc == DB_NO_DATA) return 0;
        // Entries appended before the failing fetch stay in appIds, so a caller must check the
        // code before using the list.
        if (rc != DB_SUCCESS) return rc;
        // The Orvane id takes no part in the query above; it is just the prefix. Orvane 2 and row
        // id 57 give "2", the delimiter, then "57".
        appIds.push_back(std::to_string(orvaneId) + KR_STRING_APPLICATIONID_DELIMITER +
                         std::to_string(rows.getDataPtr()->id));
    }
}

int ClientApplicationList::getApplicationTypes(std::list<unsigned long>& typeIds, std::list<std::string>& typeNames,
                                               unsigned long clientId, void* tran, int hide) {
    typeIds.clear();
    typeNames.clear();
    // The facade needs a place for its error text, but this signature has none to pass on, so the
    // caller gets the code alone.
    std::string err;
    AdaptersInterfaceDB facade;
    return static_cast<int>(facade.getApplicationTypes(typeIds, typeNames, err, clientId, tran, hide));
}

int ClientApplicationList::getInstanceList(unsigned long clientId, unsigned long appTypeId,
                                           std::list<unsigned long>& ids, std::list<std::string>& names, void* tran,
                                           int hide) {
    ids.clear();
    names.clear();
    std::string err;
    AdaptersInterfaceDB facade;
    return static_cast<int>(facade.getInstanceList(clientId, appTypeId, ids, names, err, tran, hide));
}

int ClientApplicationList::getInstanceList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                           unsigned long /*orvaneId*/, unsigned long clientId, unsigned long appTypeId,
                                           void* tran, int hide) {
    // The leading number selects the overload that takes clientId first, so this does not call
    // itself; that overload also empties the lists.
    return getInstanceList(clientId, appTypeId, ids, names, tran, hide);
}

int ClientApplicationList::getBackupSetList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                            std::list<int>& numbers, unsigned long clientId, unsigned long appTypeId,
                                            unsigned long instanceId, void* tran, int hide) {
    ids.clear();
    names.clear();
    numbers.clear();
    std::string err;
    AdaptersInterfaceDB facade;
    return static_cast<int>(
        facade.getBackupSetList(ids, names, numbers, err, clientId, appTypeId, instanceId, tran, hide));
}

int ClientApplicationList::getSubclientList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                            unsigned long appTypeId, unsigned long backupSetId, void* tran,
                                            int hide) {
    ids.clear();
    names.clear();
    // Required by the facade's signature and dropped on return; callers of this list do not learn
    // which subclient is the default.
    std::list<bool> defaultFlags;
    std::string err;
    AdaptersInterfaceDB facade;
    return static_cast<int>(facade.getSubclientList(ids, names, defaultFlags, err, appTypeId, backupSetId, tran, hide));
}

int ClientApplicationList::getAllClientNetHostName(int orvane, std::list<unsigned long>& clientIds,
                                                   std::list<std::string>& netHostNames, std::string& err,
                                                   void* tran) {
    AdaptersInterfaceDB facade;
    // Unlike the lists above, err is the caller's own string, so the facade's text reaches it.
    return static_cast<int>(
        facade.getAllClientNetHostName(static_cast<unsigned long>(orvane), clientIds, netHostNames, err, tran));
}
