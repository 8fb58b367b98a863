// Oracle RAC node records of the main facade (APP_OracleRacInstance: one row
// per instance of a RAC database on one physical node), the lookups from a
// physical client to its RAC pseudo client and back, and the Documentum
// instance found through two instance properties.
//
// The two password columns are flagged secret in their binding, so the
// update's set text and the filters show them masked in every trace and
// failure line while the database receives them whole. Records read pass
// both passwords through getV3Password. Texts placed inside N'...' literals
// go through krdb::sqlText; texts longer than their 510-byte columns are
// refused before anything of a write is done.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/RecordTextFit.h"
#include "foundation/Low32.h"
#include "foundation/OperationFrame.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_InstanceProp.h"
#include "Db/Tbl/APP_OracleRacInstance.h"

namespace {

using RacRow = APP_OracleRacInstance_t;

// Going through a signed type keeps negative values: a column holding -1 becomes -1 in the record,
// not 4294967295.
int64_t widened(int column) { return static_cast<int64_t>(column); }
// Gives the 64-bit record fields the type that %lu expects. Passed as they are, they would be read
// wrongly from the argument list on platforms where long has 32 bits.
unsigned long asUnsigned(int64_t value) { return static_cast<unsigned long>(value); }

// Measures ten texts against the size of the name column alone, which holds only while these
// columns share one width. A column of another width needs its own size here, and a new text
// column needs an entry.
bool racTextsFit(OperationFrame& f, const OracleRacInstanceInfo& r) {
    const size_t n = sizeof(RacRow::name);
    return recordTextsFit(f, {{"name", &r.name, n},
                              {"oracleHome", &r.oracleHome, n},
                              {"oracleUser", &r.oracleUser, n},
                              {"parellelInstance", &r.parellelInstance, n},
                              {"InstanceOraUser", &r.InstanceOraUser, n},
                              {"InstanceOraPasswd", &r.InstanceOraPasswd, n},
                              {"InstanceOraService", &r.InstanceOraService, n},
                              {"tnsAdmin", &r.tnsAdmin, n},
                              {"sbtLibName", &r.sbtLibName, n},
                              {"ntPassword", &r.ntPassword, n}});
}

// Copies a node row into a record; the passwords leave in the strong form.
void readRacRow(AdaptersInterfaceDB& facade, OperationFrame& f, const RacRow& row,
                OracleRacInstanceInfo& record, void* tran) {
    record.id = widened(row.id);
    record.instaceId = widened(row.instaceId);
    record.clientId = widened(row.clientId);
    record.threadId = widened(row.threadId);
    record.flag = widened(row.flag);
    record.status = widened(row.status);
    record.instanceNumber = widened(row.instanceNumber);
    record.name = row.name;
    record.oracleHome = row.oracleHome;
    record.oracleUser = row.oracleUser;
    record.parellelInstance = row.parellelInstance;
    record.InstanceOraUser = row.InstanceOraUser;
    record.InstanceOraPasswd = row.InstanceOraPasswd;
    record.InstanceOraService = row.InstanceOraService;
    record.tnsAdmin = row.tnsAdmin;
    record.sbtLibName = row.sbtLibName;
    record.ntPassword = row.ntPassword;
    // A failed conversion is traced but does not fail the read, and this function returns nothing,
    // so callers can't tell from their result code. The field then holds whatever getV3Password
    // left in it. The two passwords are converted independently, so trouble with the first does
    // not stop the second.
    if (unsigned rc = facade.getV3Password(record.InstanceOraPasswd, tran))
        f.traceAt(5, "Failed to convert InstanceOraPasswd to V3. Error code [%d]", static_cast<int>(rc));
    if (unsigned rc = facade.getV3Password(record.ntPassword, tran))
        f.traceAt(5, "Failed to convert ntPassword to V3. Error code [%d]", static_cast<int>(rc));
}

}  // namespace

// Appends the instance's nodes to the list without clearing it, so entries already there stay in
// front. If reading stops halfway, the nodes read until then remain in the list along with the
// error code.
unsigned int AdaptersInterfaceDB::getRacInstanceList(unsigned long instanceId, std::list<OracleRacInstanceInfo>& records,
                                                     std::string& err, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getRacInstanceList", tran, err, FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with instanceId [%d]", static_cast<int>(instanceId));
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_OracleRacInstance, RacRow> t(f.name(), f.tran());
    t.setWhere("instaceId = %lu", instanceId);
    // One record serves all rows. That works because readRacRow assigns all of its fields for each
    // row; a field added to the record but not set there would keep the value of the row before.
    OracleRacInstanceInfo record;
    int rc = f.fetchAll(t, [&](const RacRow& r) {
        readRacRow(*this, f, r, record, tran);
        records.push_back(record);
    });
    return f.end(rc);
}

// Both the node id and its instance must match, so an id belonging to another instance finds
// nothing.
unsigned int AdaptersInterfaceDB::getRacInstanceInfo(unsigned long instanceId, unsigned long id,
                                                     OracleRacInstanceInfo& record, std::string& err, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getRacInstanceInfo", tran, err, FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with instanceId [%d], id[%d]", static_cast<int>(instanceId), static_cast<int>(id));
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_OracleRacInstance, RacRow> t(f.name(), f.tran());
    t.setWhere("instaceId = %lu and id = %lu", instanceId, id);
    int rc = f.fetchOnce(t, [&](const RacRow& r) { readRacRow(*this, f, r, record, tran); });
    // A missing node counts as success and leaves the record as the caller passed it. A caller who
    // starts with a fresh record can tell by its id, which is still 0.
    return f.end(rc == DB_NO_DATA ? 0 : rc);
}

// The id of each record decides what happens: 0 inserts a new row, any other value updates the row
// with that id. Given ids 0 and 7, the first becomes a new row and the second overwrites row 7.
// Rows not named in the list are left alone. The records are const, so the id of a new row is not
// handed back; callers have to read the list again to learn it.
unsigned int AdaptersInterfaceDB::setRacInstanceList(const std::list<OracleRacInstanceInfo>& records, std::string& err,
                                                     void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::setRacInstanceList", tran, err, FrameOptions().writes().level(3).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with [%d] OracleRacInstances", static_cast<int>(records.size()));
        // The whole list is checked before the first write, so an overlong text in the third
        // record also keeps the first two from being written.
        for (const OracleRacInstanceInfo& r : records)
            if (!racTextsFit(f, r)) return kRecordTextTooLong;
        if (int rc = f.begin()) return rc;
        TableWrapper<APP_OracleRacInstance, RacRow> t(f.name(), f.tran());
        for (const OracleRacInstanceInfo& r : records) {
            int rc;
            if (r.id != 0) {
                t.setWhere("id = %lu", asUnsigned(r.id));
                // Sets all record fields except the id, so callers must pass complete records: a
                // field left empty empties its column. Passwords go in as the record holds them,
                // which after a read is the form getV3Password left. The arguments must follow the
                // order of the placeholders, where instanceNumber comes before flag and status,
                // unlike in the record.
                rc = t.rowUpdate("name = N'%s', oracleHome = N'%s', oracleUser = N'%s', parellelInstance = N'%s',  "
                                 "InstanceOraUser = N'%s', InstanceOraPasswd = N'%s', InstanceOraService = N'%s', "
                                 "tnsAdmin = N'%s', sbtLibName = N'%s', ntPassword = N'%s', instaceId = %lu ,  clientId = "
                                 "%lu , threadId = %lu , instanceNumber = %lu, flag = %lu , status = %lu",
                                 krdb::sqlText(r.name).c_str(), krdb::sqlText(r.oracleHome).c_str(),
                                 krdb::sqlText(r.oracleUser).c_str(), krdb::sqlText(r.parellelInstance).c_str(),
                                 krdb::sqlText(r.InstanceOraUser).c_str(), krdb::sqlText(r.InstanceOraPasswd).c_str(),
                                 krdb::sqlText(r.InstanceOraService).c_str(), krdb::sqlText(r.tnsAdmin).c_str(),
                                 krdb::sqlText(r.sbtLibName).c_str(), krdb::sqlText(r.ntPassword).c_str(),
                                 asUnsigned(r.instaceId), asUnsigned(r.clientId), asUnsigned(r.threadId),
                                 asUnsigned(r.instanceNumber), asUnsigned(r.flag), asUnsigned(r.status));
            } else {
                // The same row buffer is used for all inserts of this call. A column added to the
                // table needs an assignment here, or a second insert could carry over the first
                // one's value.
                RacRow* row = t.getDataPtr();
                row->id = 0;  // the database gives the id
                row->instaceId = low32(r.instaceId);
                row->clientId = low32(r.clientId);
                row->threadId = low32(r.threadId);
                row->instanceNumber = low32(r.instanceNumber);
                row->flag = low32(r.flag);
                row->status = low32(r.status);
                copyText(row->name, r.name);
                copyText(row->oracleHome, r.oracleHome);
                copyText(row->oracleUser, r.oracleUser);
                copyText(row->parellelInstance, r.parellelInstance);
                copyText(row->InstanceOraUser, r.InstanceOraUser);
                copyText(row->InstanceOraPasswd, r.InstanceOraPasswd);
                copyText(row->InstanceOraService, r.InstanceOraService);
                copyText(row->tnsAdmin, r.tnsAdmin);
                copyText(row->sbtLibName, r.sbtLibName);
                copyText(row->ntPassword, r.ntPassword);
                rc = t.rowInsert(true, nullptr);
            }
            // The first failure ends the loop, so later records are not tried. The wrapper's error
            // text is saved into err before the frame is ended with the code.
            if (rc != 0) {
                err = t.getErrorString();
                return f.end(rc);
            }
        }
        return f.end(0);
    });
}

// Deletes record by record, using the same rule as the writer that id 0 means no known row id.
unsigned int AdaptersInterfaceDB::removeRacInstanceList(const std::list<OracleRacInstanceInfo>& records,
                                                        std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::removeRacInstanceList", tran, err, FrameOptions().writes().level(3).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called tp remove [%d] OracleRacInstances", static_cast<int>(records.size()));
        if (int rc = f.begin()) return rc;
        TableWrapper<APP_OracleRacInstance, RacRow> t(f.name(), f.tran());
        for (const OracleRacInstanceInfo& r : records) {
            // With an id, the other fields of the record are ignored. Without one, instance,
            // client and name together select what goes, and this may be more than one row if
            // several share all three. The name must then be filled in as stored, since an empty
            // one matches only an empty column.
            if (r.id != 0)
                t.setWhere("id = %lu", asUnsigned(r.id));
            else
                t.setWhere("instaceId = %lu AND clientId = %lu AND name = N'%s'", asUnsigned(r.instaceId),
                           asUnsigned(r.clientId), krdb::sqlText(r.name).c_str());
            // A record without a matching row also gives a non-zero code and stops the loop. If
            // ids 5 and 6 are to go and 5 is already gone, 6 is not attempted.
            if (int rc = t.rowDelete(nullptr)) {
                err = t.getErrorString();
                return f.end(rc);
            }
        }
        return f.end(0);
    });
}

// Works in two steps: an application row first gives the pseudo client and the instance, then that
// instance selects the node rows of the physical client. The database is found by dbName; dbid
// appears only in the trace. Node ids are appended, so a caller who reuses a list must empty it
// first.
unsigned int AdaptersInterfaceDB::getRacClientInstanceId(unsigned long clientId, unsigned long dbid,
                                                         std::string& dbName, unsigned long& racClientId,
                                                         unsigned long& instanceId, std::list<long>& nodeIds,
                                                         std::string& err, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getRacClientInstanceId", tran, err,
                     FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with clientId [%d], dbid [%d], dbName [%s]", static_cast<int>(clientId), static_cast<int>(dbid),
            dbName.c_str());
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_Application, APP_Application_t> app(f.name(), f.tran());
    // Read from the inside out: the name gives instance ids, these are narrowed to instances
    // having a node on this client, and the applications of those remain. For example, if the name
    // belongs to instances 8 and 9 but the client has a node only in 9, only applications of
    // instance 9 match.
    app.setWhere("instance in (select instaceId from APP_OracleRacInstance where clientid = %ld and instaceId in "
                 "(select id from APP_InstanceName where name =  N'%s'))",
                 static_cast<long>(clientId), krdb::sqlText(dbName).c_str());
    // One application row is enough, as its client and instance are all that is taken. No order is
    // set, so if several rows match, the database decides which is read.
    app.setTop(1);
    int rc = f.fetchOnce(app, [&](const APP_Application_t& r) {
        racClientId = static_cast<unsigned long>(widened(r.clientId));
        instanceId = static_cast<unsigned long>(widened(r.instance));
    });
    if (rc == DB_NO_DATA) err = app.getErrorString();
    // The second query is built from instanceId, so it must not run unless the first one found a
    // row. On this exit both output ids keep the caller's values.
    if (rc != 0) return f.end(rc);
    TableWrapper<APP_OracleRacInstance, RacRow> nodes(f.name(), f.tran());
    // Filters by the physical client passed in, not by the pseudo client just found, so nodes of
    // the same instance on other machines are left out.
    nodes.setWhere("instaceId = %lu AND clientId = %lu ", instanceId, clientId);
    rc = f.fetchAll(nodes, [&](const RacRow& r) { nodeIds.push_back(static_cast<long>(r.id)); });
    return f.end(rc);
}

// Goes the opposite way to getRacClientInstanceId: the application row of the pseudo client names
// the instance, and a node row of that instance names the physical client. With pseudo client 40
// on instance 9, and a node of instance 9 on client 11, the result is 11.
unsigned int AdaptersInterfaceDB::getPhysicalClientIdfromRACClientId(unsigned long pseudoClientId, int appTypeId,
                                                                     unsigned long& physicalClientId,
                                                                     std::string& err, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getPhysicalClientIdfromRACClientId", tran, err,
                     FrameOptions().trace(FrameTrace::EvDebugLvl).success(" completed successfully"));
    f.enter(" called with pseudoClientId=[%lu].", pseudoClientId);
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_Application, APP_Application_t> app(f.name(), f.tran());
    TableWrapper<APP_OracleRacInstance, RacRow> nodes(f.name(), f.tran());
    app.setWhere("clientId=%d and appTypeId=%d", static_cast<int>(pseudoClientId), appTypeId);
    app.setTop(1);
    int racInstance = 0;
    int rc = f.fetchOnce(app, [&](const APP_Application_t& r) { racInstance = r.instance; });
    // Having no row is a failure here, because without an instance there is nothing to look up in
    // the node table. Leaving now also keeps the starting 0 of racInstance out of the next filter.
    if (rc != 0) {
        if (rc == DB_NO_DATA) err = app.getErrorString();
        f.error("Could not read Oracle RAC instanceId for clientId=[%lu],appTypeId=[%d],errorCode=[%d].",
                pseudoClientId, appTypeId, rc);
        return rc;
    }
    nodes.setWhere("instaceId=%d", racInstance);
    // An instance can have nodes on several clients and only one is returned. Without an order,
    // callers can't rely on which: with nodes on 11 and 12, either may come back.
    nodes.setTop(1);
    rc = f.fetchOnce(nodes, [&](const RacRow& r) {
        physicalClientId = static_cast<unsigned long>(widened(r.clientId));
    });
    // physicalClientId is assigned only when a node row is read, so an instance without nodes
    // leaves the caller's value in place and is told apart only by the code.
    if (rc != 0) {
        if (rc == DB_NO_DATA) err = nodes.getErrorString();
        f.error("Could not read physicalClientId for RAC instanceId=[%d],appTypeId=[%d],errorCode=[%d].", racInstance,
                appTypeId, rc);
        return rc;
    }
    return f.end(0);
}

// Finds the instance by its properties first and then asks getClientId for the client that owns
// it. The second step needs the instanceId set by the first, so the order is fixed.
unsigned int AdaptersInterfaceDB::getDocumentumInstanceId(unsigned long dbClientId, const std::string& instanceName,
                                                          unsigned long& clientId, unsigned long& instanceId,
                                                          std::string& err, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getDocumentumInstanceId", tran, err,
                     FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with dbClientId [%d], InstanceName [%s]", static_cast<int>(dbClientId), instanceName.c_str());
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_InstanceProp, APP_InstanceProp_t> t(f.name(), f.tran());
    // One instance must carry both properties. If instance 30 has DbClientId 5 and Oracle SID
    // ORCL, a call with 5 and ORCL yields 30, while an instance with the same SID but another
    // DbClientId does not match.
    t.setWhere("attrName = N'DOCUMENTUM DbClientId' and modified = 0 and attrval = %d and componentnameid in "
               "(select componentNameId from APP_InstanceProp where attrName= N'Oracle SID' and attrVal =  N'%s')",
               static_cast<int>(dbClientId), krdb::sqlText(instanceName).c_str());
    t.setTop(1);
    int rc = f.fetchOnce(t, [&](const APP_InstanceProp_t& r) {
        instanceId = static_cast<unsigned long>(widened(r.componentNameId));
    });
    if (rc == DB_NO_DATA) err = t.getErrorString();
    if (rc != 0) return f.end(rc);
    // The client lookup runs in a transaction of its own, outside the caller's.
    unsigned long appTypeId = 0;
    // Whatever code getClientId fails with, the caller gets 1 and finds any details in err. By
    // then instanceId is already set, so a filled instanceId does not prove success. The
    // application type is only there because getClientId delivers it; it is not used further.
    if (getClientId(instanceId, clientId, appTypeId, err, nullptr) != 0) return 1;
    return f.end(0);
}
