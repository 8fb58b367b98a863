// The middle of the entity tree as lists: the agents of a client, the
// instances of an agent type, the backup sets under a client, agent type and
// instance, the application ids tied to a subclient policy and those that
// write to one archive group. Each operation appends one element per kept
// row to the caller's parallel lists, in the order the database delivers them.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/CursorWrapper.h"
#include "foundation/OperationFrame.h"
#include "foundation/StringConstants.h"
#include "foundation/TableWrapper.h"

#include "foundation/AppConstants.h"
#include "applib/BackupSet.h"

#include "Db/Cursor/AppAppTypeList.h"
#include "Db/Cursor/AppBackupsetList.h"
#include "Db/Cursor/AppInstList.h"
#include "Db/Cursor/AppInstListFromAppType.h"
#include "Db/Cursor/AppInstanceList.h"
#include "Db/Cursor/AppInstanceListSP.h"
#include "Db/Tbl/APP_Application.h"

namespace {

// Builds id, name and status lists for AdaptersInterfaceDB from cursors and the APP_Application
// table. Each public method runs in an OperationFrame, directly or through backupSetList: trace
// the parameters, stop if begin() gives non-zero, bind the filter on a wrapper over the frame's
// transaction, fetch, and return what f.end makes of the fetch result. Agent lists and the named
// instance lists push rows through appendKept, backup sets through backupSetList, and both filter
// with hiddenByStatus. Nothing here clears the caller's lists, so lists meant to be parallel must
// come in with equal lengths.
unsigned long idOf(int column) { return static_cast<unsigned long>(static_cast<long>(column)); }

// Ids reach the cursors' T-SQL as 32-bit values (the low 32 bits).
int cursorId(unsigned long id) { return static_cast<int>(static_cast<unsigned int>(id)); }

// The hide mask of the agent, instance and backup-set lists: 0x1 drops status
// 0x10, 0x2 drops status 0x2, 0x8 (when the list tests it) drops status 0x20.
bool hiddenByStatus(int hide, int status, bool tests0x8) {
    // A hide bit works only against its own status bit, and one matching pair is enough to drop
    // the row. With hide 0x9 and status 0x20 the first two pairs fail, so the third decides: the
    // row is dropped where tests0x8 is true and kept where it is false. A hide of 0 keeps every
    // row.
    return ((hide & 0x1) && (status & 0x10)) || ((hide & 0x2) && (status & 0x2)) ||
           (tests0x8 && (hide & 0x8) && (status & 0x20));
}

// Appends id and name of every row the mask keeps.
template <class W, class IdOf, class NameOf, class StatusOf>
int appendKept(OperationFrame& f, W& w, std::list<unsigned long>& ids, std::list<std::string>& names, int hide,
               bool tests0x8, IdOf idOfRow, NameOf nameOfRow, StatusOf statusOfRow) {
    // The accessors cover the different column names of the row structs: the id is apptypecode for
    // agents, and id or instance_code for instances.
    return f.fetchAll(w, [&](const auto& r) {
        // Tested before both pushes, so a hidden row leaves no element in either list and a
        // position still means the same row in both.
        if (hiddenByStatus(hide, statusOfRow(r), tests0x8)) return;
        // The conversion goes through long, so a negative column value would arrive as a very
        // large unsigned id, not as an error.
        ids.push_back(idOf(idOfRow(r)));
        names.push_back(nameOfRow(r));
    });
}

// Both backup-set lists: the third list gets what `third` makes of the status.
template <class Third>
unsigned int backupSetList(std::list<unsigned long>& ids, std::list<std::string>& names, std::string& err,
                           unsigned long clientId, unsigned long appTypeId, unsigned long instanceId, void* tran,
                           int hide, Third third) {
    OperationFrame f("AdaptersInterfaceDB::getBackupSetList", tran, err, FrameOptions().hint6());
    // The casts fit the %d placeholders. They touch the trace only; the filter below starts again
    // from the full ids.
    f.enter("called with parameters clientId [%d], appTypeId [%d], instanceId [%d], hide [%d]",
            static_cast<int>(clientId), static_cast<int>(appTypeId), static_cast<int>(instanceId), hide);
    // Leaves before a cursor exists, so the lists stay as the caller passed them and f.end is not
    // called.
    if (int rc = f.begin()) return rc;
    CursorWrapper<AppBackupsetList, AppBackupsetList_t> c(f.name(), f.tran(), CURSOR);
    c.setQueryParams("clientId = %lu AND appTypeId = %lu AND instanceId = %lu", clientId, appTypeId, instanceId);
    // Carries the same ids in the same order as the filter text above, but cut to 32 bits by
    // cursorId. A change to the filter has to be made in both calls.
    c.getCursor()->setValues(cursorId(clientId), cursorId(appTypeId), cursorId(instanceId));
    int rc = f.fetchAll(c, [&](const AppBackupsetList_t& r) {
        // Backup sets are tested with all three hide pairs, as instances are.
        if (hiddenByStatus(hide, r.status, true)) return;
        ids.push_back(idOf(r.id));
        names.push_back(r.name);
        // Runs only for kept rows, after the other two pushes, so the caller's third list grows in
        // step with ids and names.
        third(r.status);
    });
    return f.end(rc);
}

}  // namespace

// Lists the agents of one client. With hide 0x3 an agent of status 0x2, 0x10 or 0x12 is left out,
// while one of status 0x20 is listed whatever hide holds, because this list passes false for
// tests0x8.
unsigned int AdaptersInterfaceDB::getApplicationTypes(std::list<unsigned long>& codes, std::list<std::string>& names,
                                                      std::string& err, unsigned long clientId, void* tran,
                                                      int hide) {
    OperationFrame f("AdaptersInterfaceDB::getApplicationTypes", tran, err);
    f.enter("called with parameters clientId [%d], hide [%d]", static_cast<int>(clientId), hide);
    if (int rc = f.begin()) return rc;
    CursorWrapper<AppAppTypeList, AppAppTypeList_t> c(f.name(), f.tran(), CURSOR);
    c.setQueryParams("clientId = %lu", clientId);
    c.getCursor()->setValues(cursorId(clientId));
    int rc = appendKept(
        f, c, codes, names, hide, false, [](const AppAppTypeList_t& r) { return r.apptypecode; },
        [](const AppAppTypeList_t& r) { return r.apptypename; }, [](const AppAppTypeList_t& r) { return r.status; });
    return f.end(rc);
}

// Lists the instances of one agent type on one client. The rows depend on clientId, appTypeId and
// hide; orvaneId goes into the trace alone.
unsigned int AdaptersInterfaceDB::getInstanceList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                                  std::string& err, unsigned long orvaneId, unsigned long clientId,
                                                  unsigned long appTypeId, void* tran, int hide) {
    OperationFrame f("AdaptersInterfaceDB::getInstanceList", tran, err,
                     FrameOptions().successTrace(FrameTrace::DebugUnlevelled));
    f.enter("called with parameters orvaneId [%d], clientId [%d], appTypeId [%d], hide [%d]",
            static_cast<int>(orvaneId), static_cast<int>(clientId), static_cast<int>(appTypeId), hide);
    if (int rc = f.begin()) return rc;
    CursorWrapper<AppInstanceList, AppInstanceList_t> c(f.name(), f.tran(), CURSOR);
    c.setQueryParams("clientId = %lu AND appTypeId = %lu", clientId, appTypeId);
    c.getCursor()->setValues(cursorId(clientId), cursorId(appTypeId));
    // Passing true makes hide 0x8 count here, so an instance of status 0x20 can be hidden where an
    // agent of the same status would be kept.
    int rc = appendKept(
        f, c, ids, names, hide, true, [](const AppInstanceList_t& r) { return r.id; },
        [](const AppInstanceList_t& r) { return r.name; }, [](const AppInstanceList_t& r) { return r.status; });
    return f.end(rc);
}

// Binds the agent type alone, with no client to narrow the rows. The lists carry just id and name,
// so a caller who needs an instance's client has to look it up, for example with getClientId.
unsigned int AdaptersInterfaceDB::getInstanceList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                                  std::string& err, unsigned long orvaneId, unsigned long appTypeId,
                                                  void* tran, int hide) {
    OperationFrame f("AdaptersInterfaceDB::getInstanceList", tran, err,
                     FrameOptions().successTrace(FrameTrace::DebugUnlevelled));
    f.enter("called with parameters orvaneId [%d], appTypeId [%d]", static_cast<int>(orvaneId),
            static_cast<int>(appTypeId));
    if (int rc = f.begin()) return rc;
    CursorWrapper<AppInstListFromAppType, AppInstListFromAppType_t> c(f.name(), f.tran(), CURSOR);
    c.setQueryParams("appTypeId = %lu", appTypeId);
    c.getCursor()->setValues(cursorId(appTypeId));
    int rc = appendKept(
        f, c, ids, names, hide, true, [](const AppInstListFromAppType_t& r) { return r.id; },
        [](const AppInstListFromAppType_t& r) { return r.name; },
        [](const AppInstListFromAppType_t& r) { return r.status; });
    return f.end(rc);
}

// Filters by the same two ids as the overload that takes an Orvane id, but reads them through
// AppInstList. The overloads are told apart by the order and number of their arguments, and most
// of those are plain unsigned longs, so a swapped client and agent type would still compile.
unsigned int AdaptersInterfaceDB::getInstanceList(unsigned long clientId, unsigned long appTypeId,
                                                  std::list<unsigned long>& ids, std::list<std::string>& names,
                                                  std::string& err, void* tran, int hide) {
    OperationFrame f("AdaptersInterfaceDB::getInstanceList", tran, err);
    f.enter("called with parameters clientId [%d], appTypeId [%d]", static_cast<int>(clientId),
            static_cast<int>(appTypeId));
    if (int rc = f.begin()) return rc;
    CursorWrapper<AppInstList, AppInstList_t> c(f.name(), f.tran(), CURSOR);
    c.setQueryParams("clientId = %lu AND appTypeId = %lu", clientId, appTypeId);
    c.getCursor()->setValues(cursorId(clientId), cursorId(appTypeId));
    int rc = appendKept(
        f, c, ids, names, hide, true, [](const AppInstList_t& r) { return r.instance_code; },
        [](const AppInstList_t& r) { return r.instance_name; }, [](const AppInstList_t& r) { return r.status; });
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::getBackupSetList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                                   std::list<bool>& defaultFlags, std::string& err,
                                                   unsigned long clientId, unsigned long appTypeId,
                                                   unsigned long instanceId, void* tran, int hide) {
    // Status 0x8 marks the default backup set, so 0x18 gives true and 0x10 gives false. This is
    // not the hide bit 0x8, which tests status 0x20: with hide 0x8 a set of status 0x28 is dropped
    // before its flag is pushed.
    return backupSetList(ids, names, err, clientId, appTypeId, instanceId, tran, hide,
                         [&](int status) { defaultFlags.push_back((status & 0x8) != 0); });
}

unsigned int AdaptersInterfaceDB::getBackupSetList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                                   std::list<int>& statusValues, std::string& err,
                                                   unsigned long clientId, unsigned long appTypeId,
                                                   unsigned long instanceId, void* tran, int hide) {
    // Passes the raw status on, so the caller can test bits that the flag version folds away.
    // Status 0x18 arrives as 24.
    return backupSetList(ids, names, err, clientId, appTypeId, instanceId, tran, hide,
                         [&](int status) { statusValues.push_back(status); });
}

// Finds the applications tied to a subclient policy by way of their properties: the inner select
// collects componentNameId values, and the outer filter takes them as application ids.
unsigned int AdaptersInterfaceDB::getAssociatedSubclient(std::list<unsigned long>& appIds, std::string& err,
                                                         unsigned long orvaneId, unsigned long subclientId,
                                                         void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getAssociatedSubclient", tran, err, FrameOptions().hint6());
    f.enter("called with parameters orvaneId [%lu], subclientId [%lu]", orvaneId, subclientId);
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
    // The policy id is compared as text, so 42 matches a stored '42' but not '042'. Property rows
    // whose modified is not 0 are passed over. IN yields an application once even if several
    // property rows name it.
    t.setWhere("id IN( select componentNameId from APP_SubClientProp where attrName = N'Associated subclient Policy' "
               "and attrVal = N'%lu' and modified = 0)",
               subclientId);
    int rc = f.fetchAll(t, [&](const APP_Application_t& r) { appIds.push_back(idOf(r.id)); });
    return f.end(rc);
}

// Collects the application ids that use an archive group for data or for logs, and reports apart
// whether EZ backup sets were among them. An empty list with haveEzBset true means that rows
// matched but each was left out as EZ.
unsigned int AdaptersInterfaceDB::getApplications(std::list<std::string>& appIdStrings, unsigned long orvaneId,
                                                  unsigned long aGroupNumber, bool& haveEzBset, std::string& err,
                                                  void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getApplications", tran, err,
                     FrameOptions().hint6().success(kCompletedNoPeriod));
    f.enter("called with parameters orvaneId [%d], aGroupNumber [%d], haveEzBset [%s]", static_cast<int>(orvaneId),
            static_cast<int>(aGroupNumber), haveEzBset ? "True" : "False");
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
    // Reset after the trace and after begin(), so the trace shows the caller's value, and a failed
    // begin() leaves that value in place.
    haveEzBset = false;
    bool isEz = false;
    // One OR filter instead of two reads: an application with the same group in both columns is a
    // single row and is listed once.
    t.setWhere("dataArchGrpId = %lu OR logArchGrpID = %lu", aGroupNumber, aGroupNumber);
    int rc = f.fetchAll(t, [&](const APP_Application_t& r) {
        BackupSet backupSet(idOf(r.backupSet));
        // Runs for each matching row, on the frame's transaction, so the cost grows with the
        // number of applications in the group.
        backupSet.isEZBackupset(isEz, f.tran());
        // An EZ row raises the flag and adds no string. The flag is never lowered again during the
        // fetch, so one such row is enough.
        if (isEz) {
            haveEzBset = true;
            return;
        }
        // With orvaneId 2 and row id 15 the string is 2, the delimiter, then 15, the same form
        // appIdString builds for the lookups.
        appIdStrings.push_back(std::to_string(orvaneId) + KR_STRING_APPLICATIONID_DELIMITER + std::to_string(r.id));
    });
    return f.end(rc);
}

// Lists the instances for one archive group as ids alone. There is no hide mask, so each row the
// cursor delivers is appended.
unsigned int AdaptersInterfaceDB::getInstanceList(std::list<unsigned long>& instanceIds, unsigned long orvaneId,
                                                  unsigned long aGroupNumber, std::string& err, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getInstanceList", tran, err,
                     FrameOptions().hint6().success(kCompletedNoPeriod));
    f.enter("called with parameters orvaneId [%d], aGroupNumber [%d]", static_cast<int>(orvaneId),
            static_cast<int>(aGroupNumber));
    if (int rc = f.begin()) return rc;
    CursorWrapper<AppInstanceListSP, AppInstanceListSP_t> c(f.name(), f.tran(), CURSOR);
    c.setQueryParams("spID = %lu ", aGroupNumber);
    c.getCursor()->setValues(cursorId(aGroupNumber));
    int rc = f.fetchAll(c, [&](const AppInstanceListSP_t& r) { instanceIds.push_back(idOf(r.id)); });
    return f.end(rc);
}
