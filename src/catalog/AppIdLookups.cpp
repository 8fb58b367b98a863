// Application-id strings and lookups between the levels of the entity tree:
// agent-type names and ids, the client and agent type of an instance or
// subclient, an agent's default backup set, default and indexing subclient,
// and a subclient's deletion time. Each reads one row (only getAppIdList
// reads every row); a missing row is success or 100, as each operation says.
// Outside texts placed inside N'...' literals go through krdb::sqlText.
#include "catalog/AdaptersInterfaceDB.h"
#include "catalog/FacadeReads.h"
#include "entities/instances/SCInterfaceDB.h"
#include "foundation/BasicConversion.h"
#include "foundation/OperationFrame.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringConstants.h"
#include "foundation/TableWrapper.h"

#include "foundation/AppConstants.h"

#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_Client.h"
#include "Db/Tbl/APP_wLAType.h"

namespace {

// Resolves ids and names between levels of the entity tree, mostly by single-row reads of
// APP_Application, APP_Client and APP_wLAType. A typical method opens an OperationFrame, checks
// begin(), sets a WHERE text on a TableWrapper and lets readOne hand the row to a lambda that
// fills the caller's outputs. The Missing argument decides whether an absent row is success or
// 100. Outputs are written only when a row arrives, unless a method resets them first, so under
// Missing::IsSuccess an unchanged output is the only sign of no match. Where reads are chained, a
// later one depends on ids the earlier one stored.
unsigned long idOf(int column) { return static_cast<unsigned long>(static_cast<long>(column)); }

std::string appIdString(unsigned long orvaneId, int appId) {
    return std::to_string(orvaneId) + KR_STRING_APPLICATIONID_DELIMITER + std::to_string(appId);
}

// A name given as a bare text or as one quoted literal ('...' or N'...'):
// the name itself, a literal's doubled quotes read as one.
std::string nameOf(const std::string& given) {
    size_t start = 0;
    // The size checks keep the opening quote from also serving as the closing one: a lone ' has
    // size 1 and N' has size 2, so both leave start at 0 and count as bare text.
    if (given.size() >= 3 && (given[0] == 'N' || given[0] == 'n') && given[1] == '\'') start = 2;
    else if (given.size() >= 2 && given[0] == '\'') start = 1;
    // Without both quotes the text is no literal and comes back unchanged, as with abc or 'abc.
    if (start == 0 || given.back() != '\'' || given.size() < start + 1) return given;
    // Cuts off the prefix and the last quote. For N'abc' the size is 6 and start is 2, so 6 - 2 -
    // 1 = 3 characters remain: abc.
    std::string inner = given.substr(start, given.size() - start - 1);
    std::string name;
    for (size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\'') {
            // A doubled quote yields one quote and skips both characters, so 'O''Brien' becomes
            // O'Brien. The bound check stops a quote at the very end from reading past inner.
            if (i + 1 < inner.size() && inner[i + 1] == '\'') {
                name += '\'';
                ++i;
                continue;
            }
            return given;  // a lone quote inside: not one literal, keep the text as given
        }
        name += inner[i];
    }
    // An empty literal, '' or N'', ends here as an empty name.
    return name;
}

}  // namespace

// Lists application-id strings for a part of the tree that narrows as more ids are given; 0 means
// the level is not given.
unsigned int AdaptersInterfaceDB::getAppIdList(std::list<std::string>& appIdStrings, std::string& err,
                                               unsigned long orvaneId, unsigned long clientId, unsigned long appTypeId,
                                               unsigned long instanceId, unsigned long backupsetId, void* tran,
                                               bool showAll) {
    OperationFrame f("AdaptersInterfaceDB::getAppIdList", tran, err, FrameOptions().trace(FrameTrace::Debug));
    f.enter("called with parameters orvaneId [%d], clientId [%d], appTypeId [%d], instanceId [%d], backupsetId [%d], "
            "showAll [%d]",
            static_cast<int>(orvaneId), static_cast<int>(clientId), static_cast<int>(appTypeId),
            static_cast<int>(instanceId), static_cast<int>(backupsetId), static_cast<int>(showAll));
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
    // The ladder goes from the top down, so a zero at a higher level switches off the levels below
    // it. Client 5 with agent type 0 and instance 9 lists all of client 5, and client 0 selects on
    // id > 0 alone. Instance and backup set are independent: either can be given without the
    // other.
    if (clientId == 0)
        t.setWhere("id > 0 ");
    else if (appTypeId == 0)
        t.setWhere("clientId = %lu", clientId);
    else if (instanceId == 0 && backupsetId == 0)
        t.setWhere("clientId = %lu AND appTypeId = %lu", clientId, appTypeId);
    else if (instanceId == 0)
        t.setWhere("clientId = %lu AND appTypeId = %lu AND backupset = %lu", clientId, appTypeId, backupsetId);
    else if (backupsetId == 0)
        t.setWhere("clientId = %lu AND appTypeId = %lu AND instance = %lu", clientId, appTypeId, instanceId);
    else
        t.setWhere("clientId = %lu AND appTypeId = %lu AND instance = %lu AND backupset = %lu", clientId, appTypeId,
                   instanceId, backupsetId);
    int rc = f.fetchAll(t, [&](const APP_Application_t& r) {
        // Applied after the WHERE filter, for every branch above: agent type 1000 is still listed,
        // 1001 only with showAll.
        if (!showAll && r.appTypeId > 1000) return;
        appIdStrings.push_back(appIdString(orvaneId, r.id));
    });
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::getAppIdString(unsigned long appId, std::string& appIdText, std::string& err,
                                                 void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getAppIdString", tran, err,
                     FrameOptions().hint6().success(kCompletedNoPeriod));
    f.enter("called with parameters appId [%d]", static_cast<int>(appId));
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
    t.setWhere("id = %lu", appId);
    // The first part of the string is the fixed id 2, so row 15 gives 2, the delimiter, then 15. A
    // missing row is success and leaves appIdText as passed; clear it beforehand to tell the two
    // apart.
    int rc = readOne(f, t, Missing::IsSuccess, [&](const APP_Application_t& r) { appIdText = appIdString(2, r.id); });
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::getApplicationTypeName(unsigned long appTypeId, std::string& name, std::string& err,
                                                         void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getApplicationTypeName", tran, err,
                     FrameOptions().hint6().success(kCompletedNoPeriod));
    f.enter("called with parameters apptype_id [%d]", static_cast<int>(appTypeId));
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_wLAType, APP_wLAType_t> t(f.name(), f.tran());
    t.setWhere("type = %lu", appTypeId);
    // A type without a row also returns success, with name unchanged.
    int rc = readOne(f, t, Missing::IsSuccess, [&](const APP_wLAType_t& r) { name = r.name; });
    return f.end(rc);
}

// Completes a pair from either half. Both arguments are input and output: a non-zero appTypeId is
// the key and name is then ignored, while with 0 the name is the key.
unsigned int AdaptersInterfaceDB::GetAppTypeNameIdPair(unsigned long& appTypeId, std::string& name, std::string& err,
                                                       void* tran) {
    OperationFrame f("AdaptersInterfaceDB::GetAppTypeNameIdPair", tran, err,
                     FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with id [%d] name [%s]", static_cast<int>(appTypeId), name.c_str());
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_wLAType, APP_wLAType_t> t(f.name(), f.tran());
    // In the name branch nameOf first strips the caller's own quoting, then sqlText prepares the
    // bare name for the literal. Without the first step a name passed as N'abc' would be searched
    // with its quotes as part of the text.
    if (appTypeId != 0)
        t.setWhere("type = %lu", appTypeId);
    else  // by name: always one quoted literal, whether the caller passed a bare name or a literal
        t.setWhere("name = N'%s'", krdb::sqlText(nameOf(name)).c_str());
    // Writes both halves from the row, so even the key comes back as stored. With no row the
    // result is 100 and both stay as passed.
    int rc = readOne(f, t, Missing::Is100, [&](const APP_wLAType_t& r) {
        name = r.name;
        appTypeId = idOf(r.type);
    });
    return f.end(rc);
}

// Derives client and agent type from an application row that uses the instance. It relies on all
// rows of one instance sharing these two values, as the filter names no particular row. An
// instance without applications gives success with both outputs unchanged.
unsigned int AdaptersInterfaceDB::getClientId(unsigned long instanceId, unsigned long& clientId,
                                              unsigned long& appTypeId, std::string& err, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getClientId", tran, err, FrameOptions().hint6().success(kCompletedNoPeriod));
    f.enter("called with parameters _instanceId [%d]", static_cast<int>(instanceId));
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
    t.setWhere("instance = %lu", instanceId);
    int rc = readOne(f, t, Missing::IsSuccess, [&](const APP_Application_t& r) {
        clientId = idOf(r.clientId);
        appTypeId = idOf(r.appTypeId);
    });
    return f.end(rc);
}

// Finds agent type and instance id from an instance name on one client, limited to the four agent
// types in the filter.
unsigned int AdaptersInterfaceDB::getActiveApplicationInfo(unsigned long clientId, const std::string& instanceName,
                                                           unsigned long& appTypeId, unsigned long& instanceId,
                                                           std::string& err, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getActiveApplicationInfo", tran, err,
                     FrameOptions().hint6().success(kCompletedNoPeriod));
    f.enter("called with parameters clientId [%d], APP_InstanceName [%s]", static_cast<int>(clientId),
            instanceName.c_str());
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
    // The test on status leaves out instances with bit 2 set, the same bit that hide 0x2 drops
    // from the instance lists. The sqlText temporary lives until the call ends, so its c_str() is
    // valid while the text is formatted.
    t.setWhere("(clientId = %lu) AND (appTypeId IN (22, 61, 62, 37)) AND\t\t\t\t   "
               "(instance IN (SELECT id FROM APP_InstanceName where name = N'%s' AND ((status & 2) <> 2))) ",
               clientId, krdb::sqlText(instanceName).c_str());
    // No match counts as success, so the caller has to preset appTypeId and instanceId to notice
    // it.
    int rc = readOne(f, t, Missing::IsSuccess, [&](const APP_Application_t& r) {
        appTypeId = idOf(r.appTypeId);
        instanceId = idOf(r.instance);
    });
    return f.end(rc);
}

// Chains three reads: the client by host name, the host name of client 2, then an application in a
// default backup set of that client and agent type. Each missing row ends the chain with 100, but
// outputs stored by earlier steps stay filled, so the outputs are complete only on success.
unsigned int AdaptersInterfaceDB::getDefaultBackupsetInstanceId(std::string& clientName, unsigned long appTypeId,
                                                                unsigned long& clientId,
                                                                unsigned long& serverClientId,
                                                                std::string& serverHostName,
                                                                unsigned long& instanceId,
                                                                unsigned long& backupsetId, std::string& err,
                                                                void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getDefaultBackupsetInstanceId", tran, err,
                     FrameOptions().hint6().success(kCompletedNoPeriod));
    f.enter("called with parameters clientName [%s], appTypeId [%d]", clientName.c_str(), static_cast<int>(appTypeId));
    if (int rc = f.begin()) return rc;
    {
        TableWrapper<APP_Client, APP_Client_t> clients(f.name(), f.tran());
        clients.setWhere("net_hostname = N'%s'", krdb::sqlText(clientName).c_str());
        // Sets serverClientId together with clientId, since the next filter reads it. A missing
        // client returns before that filter is built.
        int rc = readOne(f, clients, Missing::Is100, [&](const APP_Client_t& r) {
            clientId = idOf(r.id);
            serverClientId = 2;
        });
        if (rc != 0) return f.end(rc);
        // Reuses the wrapper with a new filter, now for the id stored just above.
        clients.setWhere("id = %ld", static_cast<long>(serverClientId));
        rc = readOne(f, clients, Missing::Is100, [&](const APP_Client_t& r) { serverHostName = r.net_hostname; });
        if (rc != 0) return f.end(rc);
    }
    TableWrapper<APP_Application, APP_Application_t> apps(f.name(), f.tran());
    // A backup set can hold many subclients, and any of their rows gives an instance and backup
    // set, so one is enough.
    apps.setTop(1);
    // The subquery refers to the outer row as APP_Application.backupSet, which ties it to that
    // table name. Status 24 passes the test, as 24 & 8 = 8; status 16 does not.
    apps.setWhere("clientId = %lu AND appTypeId = %lu AND EXISTS(Select * from APP_BackupSetName where id = "
                  "APP_Application.backupSet AND (status & 8 = 8))",
                  clientId, appTypeId);
    int rc = readOne(f, apps, Missing::Is100, [&](const APP_Application_t& r) {
        instanceId = idOf(r.instance);
        backupsetId = idOf(r.backupSet);
    });
    return f.end(rc);
}

// Looks the subclient up by its fixed name, IndexingSubclientName, under an agent or one of its
// instances.
unsigned int AdaptersInterfaceDB::getIndexingSubclient(unsigned long clientId, unsigned long appTypeId,
                                                       unsigned long instanceId, unsigned long& subclientId,
                                                       std::string& err, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getIndexingSubclient", tran, err, FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with clientId [%d], appTypeId [%d], instanceId[%d]", static_cast<int>(clientId),
            static_cast<int>(appTypeId), static_cast<int>(instanceId));
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
    const std::string name = krdb::sqlText(IndexingSubclientName);
    // Instance 0 means not given and widens the search to the whole agent; a filter on instance =
    // 0 would instead look for rows that store 0.
    if (instanceId == 0)
        t.setWhere("clientId = %lu AND appTypeId = %lu AND subclientName = N'%s'", clientId, appTypeId, name.c_str());
    else
        t.setWhere("clientId = %lu AND appTypeId = %lu AND instance = %lu AND subclientName = N'%s'", clientId,
                   appTypeId, instanceId, name.c_str());
    // With no row the result is 100 and subclientId keeps the caller's value, unlike in
    // getDefaultSubclient, which sets it to 0 first.
    int rc = readOne(f, t, Missing::Is100, [&](const APP_Application_t& r) { subclientId = idOf(r.id); });
    return f.end(rc);
}

// Finds the default subclient in an agent's default backup set. Both levels need status bit 8: the
// subclient in subclientstatus, the backup set in its own status.
unsigned int AdaptersInterfaceDB::getDefaultSubclient(unsigned long clientId, unsigned long appTypeId,
                                                      unsigned long& subclientId, std::string& err, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getDefaultSubclient", tran, err, FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with clientId [%d], appTypeId [%d]", static_cast<int>(clientId), static_cast<int>(appTypeId));
    if (int rc = f.begin()) return rc;
    // Cleared before the read, so a result of 100 comes with id 0 and not with a leftover from the
    // caller.
    subclientId = 0;
    TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
    // An agent may have a default backup set in each instance, and the = comparison takes a single
    // value, hence TOP 1. ORDER BY AP.id makes the choice stable: if application 10 is in default
    // set 4 and application 12 in default set 7, set 4 is used.
    t.setWhere("clientid = %ld and apptypeid = %ld and ((subclientstatus & 8 ) = 8) AND backupset = (select TOP 1 "
               "backupset from APP_Application as AP , APP_BackupSetName as BS where clientid = %ld and apptypeid = "
               "%ld and  BS.id = AP.backupset and ((BS.status & 8 ) = 8) ORDER BY AP.id)  ",
               static_cast<long>(clientId), static_cast<long>(appTypeId), static_cast<long>(clientId),
               static_cast<long>(appTypeId));
    int rc = readOne(f, t, Missing::Is100, [&](const APP_Application_t& r) { subclientId = idOf(r.id); });
    return f.end(rc);
}

// The same search confined to one instance, for agents where the choice by lowest application id
// could land in another instance.
unsigned int AdaptersInterfaceDB::getDefaultSubclient(unsigned long clientId, unsigned long appTypeId,
                                                      unsigned long instanceId, unsigned long& subclientId,
                                                      std::string& err, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getDefaultSubclient", tran, err, FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with clientId [%d], appTypeId [%d], instanceId[%d]", static_cast<int>(clientId),
            static_cast<int>(appTypeId), static_cast<int>(instanceId));
    if (int rc = f.begin()) return rc;
    subclientId = 0;
    TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
    // The join returns one row per application, so DISTINCT folds the repeats of a backup set into
    // one value. The = comparison holds only while an instance has a single default backup set;
    // two different ones would make the statement fail in T-SQL.
    t.setWhere("clientid = %ld and apptypeid = %ld and ((subclientstatus & 8 ) = 8) AND\t\tbackupset = (select "
               "DISTINCT backupset from APP_Application as AP , APP_BackupSetName as BS where clientid = %ld and "
               "apptypeid = %ld and AP.instance = %ld and BS.id = AP.backupset and ((BS.status & 8 ) = 8))  ",
               static_cast<long>(clientId), static_cast<long>(appTypeId), static_cast<long>(clientId),
               static_cast<long>(appTypeId), static_cast<long>(instanceId));
    int rc = readOne(f, t, Missing::Is100, [&](const APP_Application_t& r) { subclientId = idOf(r.id); });
    return f.end(rc);
}

// Takes the row's modified value as the deletion time. The frame bears the name getDeletedTime,
// which is the one to look for in traces.
unsigned int AdaptersInterfaceDB::getSubclientDeletedTime(unsigned long subclientId, long& deletedTime,
                                                          std::string& err, void* tran) {
    // A one-row read of the database layer; nothing committed, no error text.
    OperationFrame f("AdaptersInterfaceDB::getDeletedTime", tran, err,
                     FrameOptions().level(7).success(nullptr).end(FrameEnd::NoCommit).noErrorText());
    f.enter("called with subclientId [%d]", static_cast<int>(subclientId));
    if (int rc = f.begin()) return rc;
    // Stays 0 when no row is read, so the time alone does not tell a missing subclient from one
    // whose modified is 0; the return code has to be checked as well.
    deletedTime = 0;
    TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
    t.setWhere("id = %d", static_cast<int>(subclientId));
    // Uses the frame's getOneRow directly, so no Missing rule is chosen here and the code for an
    // absent row is whatever getOneRow reports.
    int rc = f.getOneRow(t, [&](const APP_Application_t& r) { deletedTime = static_cast<long>(r.modified); });
    // Runs whatever rc is, so after a failed read the trace shows 0.
    f.trace("returned time [%d]", static_cast<int>(deletedTime));
    return f.end(rc);
}

// Gathers a subclient's client and agent type, the client's name and whether a silo copy is set,
// in that order. There is no begin() check, and only a run that finds all three reaches f.end;
// each other outcome returns its code directly.
unsigned int AdaptersInterfaceDB::getSubclientClientAppTypeInfo(unsigned long subclientId, std::string& clientName,
                                                                unsigned long& appTypeId, unsigned long& clientId,
                                                                bool& siloCopy, std::string& err, void* tran) {
    // No guard: the bindings are built on the caller's transaction as passed.
    OperationFrame f("AdaptersInterfaceDB::getSubclientClientAppTypeInfo", tran, err,
                     FrameOptions().noGuard().success(kCompletedNoPeriod));
    f.enter("called for subclientId [%d]", static_cast<int>(subclientId));
    int rc;
    {
        TableWrapper<APP_Application, APP_Application_t> apps(f.name(), f.tran());
        apps.setWhere("id = %d", static_cast<int>(subclientId));
        rc = readOne(f, apps, Missing::Is100, [&](const APP_Application_t& r) {
            clientId = idOf(r.clientId);
            appTypeId = idOf(r.appTypeId);
        });
        // Must stop here: clientId is the key of the next read and would still hold the caller's
        // value.
        if (rc != 0) return rc;
    }
    {
        TableWrapper<APP_Client, APP_Client_t> clients(f.name(), f.tran());
        clients.setWhere("id = %d", static_cast<int>(clientId));
        rc = readOne(f, clients, Missing::Is100, [&](const APP_Client_t& r) { clientName = r.name; });
        // The ids are already stored at this point, while clientName and siloCopy are still as
        // passed.
        if (rc != 0) return rc;
    }
    SCInterfaceDB subclients;
    std::string value;
    // Gets the caller's tran itself, not f.tran(), and writes its error text into the same err.
    rc = static_cast<int>(subclients.getProperty(subclientId, "SILO Copy ID", value, 0, err, tran));
    // A subclient without the property simply has no silo copy, so the flag gets a definite value
    // here. On other errors siloCopy stays untouched.
    if (rc == DB_NO_DATA) {
        siloCopy = false;
    } else if (rc != 0) {
        return rc;
    } else {
        // The property is text: "3" gives true, "0" gives false.
        int copyId = 0;
        BasicConversion::fromString(copyId, value);
        siloCopy = copyId >= 1;
    }
    // rc still holds the property lookup's code. A caller that gets DB_NO_DATA from here has valid
    // ids, client name and siloCopy false, so that code alone does not mean the subclient is
    // missing.
    if (rc == DB_NO_DATA) return rc;
    return f.end(rc);
}
