// The top of the entity tree as lists: Orvanes under a parent, clients (all,
// with their operating systems, of a group, of a platform type, of an agent
// type or agent-type group, their host names) and client groups. Each
// operation appends one element per kept row to the caller's parallel lists,
// in the order the database delivers the rows.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/CursorWrapper.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "foundation/StringConstants.h"
#include "foundation/TableWrapper.h"

#include "Db/Cursor/AppGetClientListWithOS.h"
#include "Db/Cursor/AppPlatTypeClientList.h"
#include "Db/Proc/AppGetClientListByAppType.h"
#include "Db/Proc/AppListClientGroups.h"
#include "Db/Tbl/APP_AppTypeGroupAssoc.h"
#include "Db/Tbl/APP_Client.h"
#include "Db/Tbl/APP_Orvane.h"

namespace {

// A 32-bit id column as the lists hold it (sign-extended).
unsigned long idOf(int column) { return static_cast<unsigned long>(static_cast<long>(column)); }

// True when a client-group row is dropped by the group hide mask.
bool hideClientGroup(int hide, int status, int flag) {
    // Each hide bit works alone and one match is enough. 0x4 is matched with the same bit of
    // status and 0x400 with the same bit of flag, but 0x40 is matched with flag bit 0x1000. With
    // hide 0x44, status 0 and flag 0x1000 the first two tests fail and the third drops the row;
    // hide 0 keeps every row.
    return ((hide & 0x4) && (status & 0x4)) || ((hide & 0x400) && (flag & 0x400)) ||
           ((hide & 0x40) && (flag & 0x1000));
}

// The groups of AppListClientGroups(clientId) (0: every group), on no
// transaction, without a guard.
unsigned int listClientGroups(OperationFrame& f, std::list<unsigned long>& ids, std::list<std::string>& names,
                              int clientId, int hide) {
    AppListClientGroups groups(nullptr);
    groups.setValues(clientId);
    int rc = f.fetchAll(groups, [&](const AppListClientGroups_t& r) {
        // Leaving before both appends skips the row in both lists, so equal positions keep naming
        // the same group.
        if (hideClientGroup(hide, r.status, r.flag)) return;
        ids.push_back(idOf(r.id));
        names.push_back(r.name);
    });
    return f.end(rc);
}

// Appends the clients of a table read with the filter "id > 1" and more.
template <class Keep>
int appendClients(OperationFrame& f, TableWrapper<APP_Client, APP_Client_t>& t, std::list<unsigned long>& ids,
                  std::list<std::string>& names, Keep keep) {
    // The caller must have set the table's filter already. keep judges the whole row before either
    // list grows, so an id and its name enter together or not at all. The fetch code goes back
    // unchanged for the caller to pass to f.end.
    return f.fetchAll(t, [&](const APP_Client_t& r) {
        if (!keep(r)) return;
        ids.push_back(idOf(r.id));
        names.push_back(r.name);
    });
}

}  // namespace

// Tells whether the hide mask drops a client. The tests are independent, so their order does not
// change the result. Bit 0x80 of hide looks at specialClientFlags, not at status, while bit 0x10
// covers two status bits, 0x40 and 0x80. With hide 0x12 and status 0x80 the first three tests
// below do not match, nor does the one for status 0x40, and the last returns true.
bool hideClient(int hide, int status, int specialClientFlags) {
    if (hide == 0) return false;
    if ((hide & 0x80) && (specialClientFlags & 0x2)) return true;
    if ((hide & 0x2) && (status & 0x2)) return true;
    if ((hide & 0x10) && (status & 0x40)) return true;
    if ((hide & 0x10) && (status & 0x80)) return true;
    return false;
}

// Lists direct children only: the filter compares parentId with the given id, and nothing here
// descends further. The names returned are the aliasName column.
unsigned int AdaptersInterfaceDB::getOrvaneList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                                std::string& err, unsigned long parentOrvaneId, void* tran,
                                                bool showAll) {
    OperationFrame f("AdaptersInterfaceDB::getOrvaneList", tran, err, FrameOptions().trace(FrameTrace::Debug));
    f.enter("called with parameters parentOrvaneId [%d], showAll [%d]", static_cast<int>(parentOrvaneId),
            static_cast<int>(showAll));
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_Orvane, APP_Orvane_t> t(f.name(), f.tran());
    t.setWhere("parentId = %lu", parentOrvaneId);
    int rc = f.fetchAll(t, [&](const APP_Orvane_t& r) {
        ids.push_back(idOf(r.id));
        names.push_back(r.aliasName);
    });
    return f.end(rc);
}

// Lists clients with an id above 1 that pass hideClient; hide 0 keeps them all. The id filter runs
// in the database and the mask is applied here row by row, so a hidden client is still fetched.
unsigned int AdaptersInterfaceDB::getClientList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                                std::string& err, unsigned long orvaneId, void* tran, int hide) {
    OperationFrame f("AdaptersInterfaceDB::getClientList", tran, err);
    f.enter("called with parameters orvaneId [%d], hide [%d]", static_cast<int>(orvaneId), hide);
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_Client, APP_Client_t> t(f.name(), f.tran());
    t.setWhere("id > 1");
    int rc = appendClients(f, t, ids, names,
                           [&](const APP_Client_t& r) { return !hideClient(hide, r.status, r.specialClientFlags); });
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::getClientList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                                std::list<unsigned long>& osIds, std::string& err, void* tran,
                                                bool showAll) {
    OperationFrame f("AdaptersInterfaceDB::getClientList", tran, err);
    f.enter("called with parameters showAll [%d]", static_cast<int>(showAll));
    if (int rc = f.begin()) return rc;
    CursorWrapper<AppGetClientListWithOS, AppGetClientListWithOS_t> c(f.name(), f.tran(), CURSOR);
    c.getCursor()->setValues();
    int rc = f.fetchAll(c, [&](const AppGetClientListWithOS_t& r) {
        // This is the status bit that hideClient drops for hide 0x2; with showAll set it is not
        // looked at. Returning before the three appends keeps the lists the same length.
        if (!showAll && (r.status & 0x2)) return;
        ids.push_back(idOf(r.clientId));
        osIds.push_back(idOf(r.osId));
        names.push_back(r.clientName);
    });
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::getClientList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                                std::string& err, unsigned long orvaneId, unsigned long clientGrpId,
                                                void* tran, int hide) {
    OperationFrame f("AdaptersInterfaceDB::getClientList", tran, err, FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with parameters orvaneId [%lu], clientGrpId [%lu], hide [%d]", orvaneId, clientGrpId, hide);
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_Client, APP_Client_t> t(f.name(), f.tran());
    // The group test is an EXISTS on the association table, not a join, so a client comes back
    // once even if several association rows link it to the group. It is tied to the outer row
    // through APP_Client.id.
    t.setWhere(" (id > 1) AND EXISTS(select * from APP_ClientGroupAssoc where clientGroupId = %lu AND clientId = "
               "APP_Client.id ) ",
               clientGrpId);
    // Membership does not override hiding: a member of the group that matches the mask is left
    // out.
    int rc = appendClients(f, t, ids, names,
                           [&](const APP_Client_t& r) { return !hideClient(hide, r.status, r.specialClientFlags); });
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::getClientGroupList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                                     std::string& err, unsigned long orvaneId, void* tran,
                                                     int hide) {
    OperationFrame f("AdaptersInterfaceDB::getClientGroupList", tran, err, FrameOptions().noGuard());
    f.enter("called with parameters orvaneId [%d], hide [%d]", static_cast<int>(orvaneId), hide);
    return listClientGroups(f, ids, names, 0, hide);
}

unsigned int AdaptersInterfaceDB::getClientGroupList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                                     std::string& err, unsigned long orvaneId,
                                                     unsigned long clientId, void* tran, int hide) {
    OperationFrame f("AdaptersInterfaceDB::getClientGroupList", tran, err, FrameOptions().noGuard());
    f.enter("called with parameters orvaneId [%d], clientId [%d], hide [%d]", static_cast<int>(orvaneId),
            static_cast<int>(clientId), hide);
    // Client id 0 must not reach listClientGroups, where 0 makes AppListClientGroups select every
    // group: the caller would get the whole list instead of nothing. This return leaves both lists
    // untouched and does not pass through f.end.
    if (clientId == 0) {
        f.trace("clientId==0 returning DB_NODATA immediately.");
        return DB_NO_DATA;
    }
    return listClientGroups(f, ids, names, static_cast<int>(clientId), hide);
}

unsigned int AdaptersInterfaceDB::getClientListOfType(std::list<unsigned long>& ids, std::list<std::string>& names,
                                                      std::string& err, unsigned long orvaneId,
                                                      unsigned long platType, void* tran, bool showAll) {
    OperationFrame f("AdaptersInterfaceDB::getClientListOfType", tran, err,
                     FrameOptions().successTrace(FrameTrace::DebugUnlevelled));
    f.enter("called with parameters orvaneId [%d], platType [%d], showAll [%d]", static_cast<int>(orvaneId),
            static_cast<int>(platType), static_cast<int>(showAll));
    if (int rc = f.begin()) return rc;
    CursorWrapper<AppPlatTypeClientList, AppPlatTypeClientList_t> c(f.name(), f.tran(), CURSOR);
    c.setQueryParams("platformtype = %lu", platType);
    c.getCursor()->setValues(static_cast<int>(platType));
    // No row is dropped here, so the selection is entirely the cursor's.
    int rc = f.fetchAll(c, [&](const AppPlatTypeClientList_t& r) {
        ids.push_back(idOf(r.clientId));
        names.push_back(r.clientName);
    });
    return f.end(rc);
}

// The procedure joins APP_Client with APP_WLAName without removing duplicates: if a client has two
// APP_WLAName rows of the type, its id and name are appended twice. Unlike the getClientList
// overloads, this applies neither an id filter nor a hide test.
unsigned int AdaptersInterfaceDB::getClientListByAppType(std::list<unsigned long>& ids,
                                                         std::list<std::string>& names, std::string& err,
                                                         unsigned long orvaneId, unsigned long apptypeId,
                                                         void* tran) {
    // The rows come through the database layer's procedure-row reader; an
    // own transaction is not committed (the guard rolls it back).
    OperationFrame f("AdaptersInterfaceDB::getClientListByAppType", tran, err,
                     FrameOptions().hint6().end(FrameEnd::NoCommit).success(nullptr));
    f.enter("called with parameters orvaneId [%d], apptypeId [%d]", static_cast<int>(orvaneId),
            static_cast<int>(apptypeId));
    if (int rc = f.begin()) return rc;
    int rowCount = 0;
    int rc;
    {
        // The block destroys the procedure wrapper before the frame is ended; rc is declared
        // outside it to outlive the wrapper.
        SprocWrapper<AppGetClientListByAppType, AppGetClientListByAppType_t> p(f.name(), f.tran());
        // The inputs are scope, appTypeId, option1 and option2 in that order, so the type goes
        // second. A negative type widened by idOf in getClientListByAppGroup narrows back to its
        // column value here.
        p.getCursor()->setValues(0, static_cast<int>(apptypeId), 0, 0);
        rc = f.getNextRows(p, rowCount, [&](const AppGetClientListByAppType_t& r) {
            ids.push_back(idOf(r.o_clientId));
            names.push_back(r.o_clientName);
            f.trace("Pushing client id[%d] name [%s]", r.o_clientId, r.o_clientName);
        });
    }
    if (rc != 0) return f.end(rc);
    f.trace("Returning with errorCode[%d], rowCount[%d]", 0, rowCount);
    return f.end(0);
}

// Runs getClientListByAppType for the agent types of the group, handing on the same two lists, so
// the results follow each other type by type. A client with agents of two of the types appears
// once for each, and ids are ordered only within one type's stretch.
unsigned int AdaptersInterfaceDB::getClientListByAppGroup(std::list<unsigned long>& ids,
                                                          std::list<std::string>& names, std::string& err,
                                                          unsigned long orvaneId, unsigned long appGroupId,
                                                          void* tran) {
    // Nested calls run on the caller's own transaction argument, not on the
    // guard's: with none, each opens (and rolls back) one of its own.
    OperationFrame f("AdaptersInterfaceDB::getClientListByAppGroup", tran, err,
                     FrameOptions()
                         .trace(FrameTrace::EvDebugLvl)
                         .hint6()
                         .keepOpenError()
                         .fetchError("error while fetching cursor [%s]"));
    f.enter("called with parameters orvaneId [%lu], appGroupId [%lu]", orvaneId, appGroupId);
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_AppTypeGroupAssoc, APP_AppTypeGroupAssoc_t> t(f.name(), f.tran());
    t.setWhere(" appGroupId = %lu and typeOfGroup = %d ", appGroupId, 0);
    int rc = f.fetchAll(t, [&](const APP_AppTypeGroupAssoc_t& r) -> int {
        // Unlike the other row callbacks in this file, this one returns a code, which hands the
        // nested call's result to fetchAll. err is passed on as well, so the nested call works on
        // the same error string.
        return static_cast<int>(getClientListByAppType(ids, names, err, orvaneId, idOf(r.appTypeId), tran));
    });
    return f.end(rc);
}

// Pairs each client id with net_hostname instead of the client's name. No hide mask is applied, so
// clients that getClientList can leave out are included; ids of 1 and below are still excluded.
unsigned int AdaptersInterfaceDB::getAllClientNetHostName(unsigned long orvaneId, std::list<unsigned long>& ids,
                                                          std::list<std::string>& hostNames, std::string& err,
                                                          void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getAllClientNetHostName", tran, err);
    f.enter("called with parameters orvaneId [%d]", static_cast<int>(orvaneId));
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_Client, APP_Client_t> t(f.name(), f.tran());
    t.setWhere("id > 1");
    int rc = f.fetchAll(t, [&](const APP_Client_t& r) {
        ids.push_back(idOf(r.id));
        hostNames.push_back(r.net_hostname);
    });
    return f.end(rc);
}
