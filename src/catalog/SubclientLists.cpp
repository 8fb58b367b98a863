// The leaves of the entity tree as lists: the subclients of a backup set
// (with default flags), the subclients under the most specific entity a
// caller names, and a subclient's siblings in its backup set.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/CursorWrapper.h"
#include "foundation/OperationFrame.h"
#include "foundation/StringConstants.h"

#include "Db/Cursor/AppGetAllSCs.h"
#include "Db/Cursor/AppScList.h"
#include "Db/Cursor/AppSibSCList.h"

namespace {

unsigned long idOf(int column) { return static_cast<unsigned long>(static_cast<long>(column)); }
int cursorId(unsigned long id) { return static_cast<int>(static_cast<unsigned int>(id)); }

// The subclient hide mask: 0x1 drops status 0x10, 0x2 drops 0x2, 0x4 drops
// 0x4, 0x8 drops 0x20.
bool hiddenSubclient(int hide, int status) {
    return ((hide & 0x1) && (status & 0x10)) || ((hide & 0x2) && (status & 0x2)) ||
           ((hide & 0x4) && (status & 0x4)) || ((hide & 0x8) && (status & 0x20));
}

}  // namespace

unsigned int AdaptersInterfaceDB::getSubclientList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                                   std::list<bool>& defaultFlags, std::string& err,
                                                   unsigned long appTypeId, unsigned long backupsetId, void* tran,
                                                   int hide) {
    OperationFrame f("AdaptersInterfaceDB::getSubclientList", tran, err, FrameOptions().hint6());
    f.enter("called with parameters appTypeId [%d], backupsetId [%d], hide [%d]", static_cast<int>(appTypeId),
            static_cast<int>(backupsetId), hide);
    if (int rc = f.begin()) return rc;
    CursorWrapper<AppScList, AppScList_t> c(f.name(), f.tran(), CURSOR);
    c.setQueryParams("backupsetId = %lu", backupsetId);
    c.getCursor()->setValues(cursorId(backupsetId));
    int rc = f.fetchAll(c, [&](const AppScList_t& r) {
        // With 0x20, a subclient with status 0x40 is listed whatever the other bits say.
        bool forced = (hide & 0x20) && (r.status & 0x40);
        if (!forced && hiddenSubclient(hide, r.status)) return;
        ids.push_back(idOf(r.subclient_code));
        names.push_back(r.subclient_name);
        defaultFlags.push_back((r.status & 0x8) != 0);
    });
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::getSubclientList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                                   std::string& err, unsigned long clientId, unsigned long appTypeId,
                                                   unsigned long instanceId, unsigned long backupsetId, void* tran,
                                                   int hide) {
    OperationFrame f("AdaptersInterfaceDB::getSubclientList", tran, err, FrameOptions().hint6());
    f.enter("called with parameters clientId [%d], appTypeId, [%d], instacneId [%d], backupsetId, [%d], hide [%d]",
            static_cast<int>(clientId), static_cast<int>(appTypeId), static_cast<int>(instanceId),
            static_cast<int>(backupsetId), hide);
    if (int rc = f.begin()) return rc;
    CursorWrapper<AppGetAllSCs, AppGetAllSCs_t> c(f.name(), f.tran(), CURSOR);
    c.setQueryParams("clientId = %lu AND appTypeId = %lu AND instanceId = %lu AND backupsetId = %lu", clientId,
                     appTypeId, instanceId, backupsetId);
    c.getCursor()->setValues(cursorId(clientId), cursorId(appTypeId), cursorId(instanceId), cursorId(backupsetId));
    int rc = f.fetchAll(c, [&](const AppGetAllSCs_t& r) {
        if (hiddenSubclient(hide, r.status)) return;
        ids.push_back(idOf(r.subclient_code));
        names.push_back(r.subclient_name);
    });
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::getSiblingSubclientList(unsigned long subclientId, std::list<unsigned long>& ids,
                                                          std::list<std::string>& names, unsigned long& orvaneId,
                                                          unsigned long& clientId, unsigned long& appTypeId,
                                                          unsigned long& instanceId, unsigned long& backupsetId,
                                                          std::string& err, void* tran, bool showAll) {
    OperationFrame f("AdaptersInterfaceDB::getSiblingSubclientList", tran, err, FrameOptions().hint6());
    f.enter("called with parameters  orvaneId [%d], clientId [%d], appTypeId [%d], instacneId [%d], backupsetId [%d], "
            "showAll [%d]",
            static_cast<int>(orvaneId), static_cast<int>(clientId), static_cast<int>(appTypeId),
            static_cast<int>(instanceId), static_cast<int>(backupsetId), static_cast<int>(showAll));
    if (int rc = f.begin()) return rc;
    CursorWrapper<AppSibSCList, AppSibSCList_t> c(f.name(), f.tran(), CURSOR);
    c.setQueryParams("subclientId  = %lu", subclientId);
    c.getCursor()->setValues(cursorId(subclientId));
    int rc = f.fetchAll(c, [&](const AppSibSCList_t& r) {
        ids.push_back(idOf(r.id));
        names.push_back(r.name);
        clientId = idOf(r.clientId);
        appTypeId = idOf(r.appTypeId);
        instanceId = idOf(r.instanceId);
        backupsetId = idOf(r.backupsetId);
        orvaneId = 2;
    });
    return f.end(rc);
}
