// Client-level queries of the client interface: replication pairs and sets by
// their destination, clients by property, Oracle ASM instances, the agentless
// SRM agent type, the scheduler time zone by standard name, and the three
// single-procedure calls (post-install actions, owner assignment value,
// file-system node activity); encodeTimeZone beside them. Each runs in the
// one operation frame; texts placed in quoted literals are quoted.
#include "entities/clients/clientinterfacedb.h"

#include "foundation/AppConstants.h"
#include "applib/TimeZoneData.h"
#include "event/EvDebug.h"
#include "foundation/BasicConversion.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SprocWrapper.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"
#include "xmlmsg/CNMessageBase.h"

#include "Db/Proc/AppGetClientOwnerAssignmentValue.h"
#include "Db/Proc/AppPlanPostInstallActions.h"
#include "Db/Proc/GetFRPairListForDestVolumeGUID.h"
#include "Db/Proc/GetFRsetsWithDestClient.h"
#include "Db/Proc/SetFsNodeActivity.h"
#include "Db/Tbl/APP_Client.h"
#include "Db/Tbl/APP_InstanceName.h"
#include "Db/Tbl/APP_WLAName.h"
#include "Db/Tbl/SchedTimeZone.h"

namespace {

// Shared by three methods: the two replication queries hand it to the frame as their success text,
// while GetASMInstanceList traces it itself.
const char* const kCompletedSuccessfuly = "completed successfuly";
const int kSrmAgentlessTypes[2] = {600, 605};

}  // namespace

// Appends one subclient id per row the procedure returns. The list is not cleared first, so ids
// the caller already had stay in front, and rows delivered before a failure stay in it too.
unsigned int ClientInterfaceDB::getFLRpairListForDestinationVolumeGUID(std::string& volumeGUID,
                                                                       std::list<unsigned long>& subclientIds,
                                                                       std::string& err, long flag, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getFLRpairListForDestinationVolumeGUID", tran, err,
                     FrameOptions().trace(FrameTrace::Debug).success(kCompletedSuccessfuly));
    if (int rc = f.begin()) return rc;
    SprocWrapper<GetFRPairListForDestVolumeGUID, GetFRPairListForDestVolumeGUID_t> p(f.name(), f.tran());
    const std::string guid = volumeGUID;
    p.getCursor()->setValues(guid.c_str(), static_cast<int>(flag));
    int rowCount = 0;
    int rc = f.getNextRows(p, rowCount, [&](const GetFRPairListForDestVolumeGUID_t& r) {
        subclientIds.push_back(static_cast<unsigned long>(static_cast<long>(r.subClientId)));
    });
    // Success and failure leave through the same call, which is given the read's result; there is
    // no separate commit here.
    return f.end(rc);
}

// The three lists grow in step, one entry each per row. If they come in with equal lengths, entry
// n of each describes the same replication set; lists of different lengths lose that match,
// because nothing is cleared here.
unsigned int ClientInterfaceDB::GetFRsetsWithDestClientId(unsigned long clientId, std::list<unsigned long>& clientIds,
                                                          std::list<unsigned long>& backupSetIds,
                                                          std::list<unsigned long>& subclientIds, std::string& err,
                                                          void* tran) {
    OperationFrame f("AdaptersInterfaceDB::GetFRsetsWithDestClientId", tran, err,
                     FrameOptions().trace(FrameTrace::Debug).success(kCompletedSuccessfuly));
    f.enter("called with clientId [%d]", static_cast<int>(clientId));
    if (int rc = f.begin()) return rc;
    SprocWrapper<GetFRsetsWithDestClient, GetFRsetsWithDestClient_t> p(f.name(), f.tran());
    p.getCursor()->setValues(static_cast<int>(clientId));
    int rowCount = 0;
    int rc = f.getNextRows(p, rowCount, [&](const GetFRsetsWithDestClient_t& r) {
        clientIds.push_back(static_cast<unsigned long>(static_cast<long>(r.clientId)));
        backupSetIds.push_back(static_cast<unsigned long>(static_cast<long>(r.backupSetId)));
        subclientIds.push_back(static_cast<unsigned long>(static_cast<long>(r.subClientId)));
    });
    return f.end(rc);
}

// Finds the clients through a subquery on the property table, so a client with several matching
// property rows is still listed once. An empty propValue means any value; this call therefore
// cannot ask for clients whose stored value is empty. Found clients are appended to the caller's
// list.
unsigned int ClientInterfaceDB::getClientInfoWithProperty(std::list<_AppClientInfo>& clients, std::string propName,
                                                          std::string propValue, std::string& err, void* tran) {
    OperationFrame f("ClientInterfaceDB::getClientInfoWithProperty", tran, err,
                     FrameOptions().trace(FrameTrace::Debug).level(7).hint6().success(nullptr));
    if (int rc = f.begin()) return rc;
    f.enter("called with parameters property name [%s], value [%s]", propName.c_str(), propValue.c_str());
    TableWrapper<APP_Client, APP_Client_t> t(f.name(), f.tran());
    // Every property row counts, current or logically deleted.
    if (propValue.empty())
        t.setWhere("id IN (SELECT componentnameId FROM APP_ClientProp WHERE attrName='%s')",
                   krdb::sqlText(propName).c_str());
    else
        t.setWhere("id IN (SELECT componentnameId FROM APP_ClientProp WHERE attrName='%s' AND attrVal='%s')",
                   krdb::sqlText(propName).c_str(), krdb::sqlText(propValue).c_str());
    int rc = f.fetchAll(t, [&](const APP_Client_t& r) {
        _AppClientInfo c;
        c.clientId = static_cast<unsigned long>(static_cast<long>(r.id));
        // The same constant for each client, not taken from the row.
        c.orvaneId = 2;
        c.clientName = r.name;
        c.clientNetHostName = r.net_hostname;
        c.hbHostname = r.hbHostName;
        clients.push_back(c);
    });
    if (rc != 0) return rc;
    // A failed commit becomes the result even though the clients are already in the list, so
    // callers must go by the return code and not by the list.
    rc = f.commit();
    f.trace("Completed successfully with parameters property name [%s], value [%s]", propName.c_str(),
            propValue.c_str());
    return rc;
}

// Lists the instances that the client has under the given agent type and that count as ASM: either
// the name starts with a plus sign, or the instance has a current "Oracle ASM Instance" property.
// An instance named +ASM1 thus qualifies without the property.
unsigned int ClientInterfaceDB::GetASMInstanceList(unsigned long clientId, unsigned long appTypeId,
                                                   std::list<unsigned long>& instanceIds, std::string& err,
                                                   void* tran) {
    OperationFrame f("ClientInterfaceDB::GetASMInstanceList", tran, err,
                     FrameOptions().trace(FrameTrace::Debug).level(7).success(nullptr));
    if (int rc = f.begin()) return rc;
    f.enter("called with parameters clientId [%u], appTypeId [%u]", static_cast<unsigned>(clientId),
            static_cast<unsigned>(appTypeId));
    TableWrapper<APP_InstanceName, APP_InstanceName_t> t(f.name(), f.tran());
    // The condition is a format string, so the percent sign of the LIKE pattern is doubled: '+%%'
    // reaches the database as '+%'. NOLOCK reads the application table without waiting for
    // writers, so uncommitted rows may be seen. A property row counts only while modified is 0,
    // which leaves out retired ones.
    t.setWhere("id IN (SELECT distinct instance FROM APP_Application (NOLOCK) WHERE clientId = %d AND appTypeId = %d) "
               "\t\t\t\t\t\t\t\tAND(name like '+%%' OR \t\t\t\t\t\t\t\tid IN(SELECT distinct componentNameId FROM "
               "APP_InstanceProp WHERE attrName = N'%s' AND modified = 0))",
               static_cast<int>(clientId), static_cast<int>(appTypeId), "Oracle ASM Instance");
    int rowCount = 0;
    int rc = f.getNextRows(t, rowCount, [&](const APP_InstanceName_t& r) {
        instanceIds.push_back(static_cast<unsigned long>(static_cast<long>(r.id)));
    });
    // A failed read returns before the commit; ids appended up to then remain in the list.
    if (rc != 0) return rc;
    rc = f.commit();
    f.traceAt(5, "%s", kCompletedSuccessfuly);
    return rc;
}

// Looks for an agent row of either SRM type on the client and hands its type back. The output is 0
// unless a row is delivered, so 0 stands for "none found".
unsigned int ClientInterfaceDB::getSRMAgentlessWlaType(unsigned long clientId, unsigned long& appType,
                                                       std::string& err, void* tran) {
    appType = 0;
    // The frame writes its text here, not into the caller's err, which is set only when begin
    // fails. A client without such an agent therefore leaves err as it was.
    std::string untouched;
    // The log shows this call under the name given here, which differs from the method's.
    OperationFrame f("ClientInterfaceDB::isSRMproxyAgent", tran, untouched,
                     FrameOptions().end(FrameEnd::NoCommit).success(nullptr).keep1004());
    if (int rc = f.begin()) {
        err = untouched;
        return rc;
    }
    APP_WLAName agents(f.tran());
    agents.setWhere("clientId = %d and (appTypeId = %d or appTypeId = %d)", static_cast<int>(clientId),
                    kSrmAgentlessTypes[0], kSrmAgentlessTypes[1]);
    int rc = f.getOneRow(agents, [&](const APP_WLAName_t& r) {
        appType = static_cast<unsigned long>(static_cast<long>(r.appTypeId));
    });
    // Several matching rows are not logged as a failure, but the code is still returned; a caller
    // that accepts both cases has to test for both.
    if (rc != DB_SUCCESS && rc != DB_MULTIPLE_ROWS)
        f.error("Could not determine proxy agent appType for client [%d]", static_cast<int>(clientId));
    return rc;
}

// Resolves a zone by its exact standard name. The id is set to 0 first, and the condition takes
// only ids above 0, so a 0 afterwards cannot be mistaken for a zone. As in getSRMAgentlessWlaType,
// err is set only when begin fails.
unsigned int ClientInterfaceDB::getTimeZoneIdFromTimeZoneStdName(std::string stdName, unsigned long& timeZoneId,
                                                                 std::string& err, void* tran) {
    timeZoneId = 0;
    std::string untouched;
    OperationFrame f("ClientInterfaceDB::getTimeZoneIdFromTimeZoneStdName", tran, untouched,
                     FrameOptions().end(FrameEnd::NoCommit).success(nullptr).keep1004());
    if (int rc = f.begin()) {
        err = untouched;
        return rc;
    }
    SchedTimeZone zones(f.tran());
    zones.setWhere("TimeZoneID > 0 AND\tWindowsTimeZoneStdName='%s' AND flags=0", krdb::sqlText(stdName).c_str());
    int rc = f.getOneRow(zones, [&](const SchedTimeZone_t& r) {
        timeZoneId = static_cast<unsigned long>(static_cast<long>(r.TimeZoneID));
    });
    // Several zones of one name are not logged, yet their code is returned. applyTimeZone takes
    // only a result of 0 as found, so it then goes on to the lookup by DST flag and offset.
    if (rc != DB_SUCCESS && rc != DB_MULTIPLE_ROWS)
        f.error("Could not determine time zone ID for time zone std name [%s]", stdName.c_str());
    return rc;
}

// Two kinds of failure end this call early, both before the commit: the database call itself
// failing, whose code and text are returned, and the procedure answering with a nonzero errorCode,
// which is returned with the procedure's own text.
unsigned int ClientInterfaceDB::setClientPostInstallProperties(unsigned long clientId, unsigned long userId,
                                                               std::string xmlInput, std::string& err, void* tran) {
    return OperationFrame::run("ClientInterfaceDB::setClientPostInstallProperties", tran, err, FrameOptions().writes().success(nullptr).noErrorText(),
                               [&](OperationFrame& f) -> unsigned int {
        if (int rc = f.begin()) return rc;
        AppPlanPostInstallActions p(f.tran());
        // The procedure is given the text that err holds at this point. It is passed from a copy
        // because err is assigned again further down.
        const std::string errorIn = err;
        p.setValues(static_cast<int>(userId), static_cast<int>(clientId), xmlInput.c_str(), 0, errorIn.c_str());
        int errorCode = 0;
        std::string errorString;
        int rc = f.getOneRow(p, [&](const AppPlanPostInstallActions_t& r) {
            errorCode = r.errorCode;
            // The column may be null, and a std::string must not be assigned a null pointer, so
            // null becomes empty text.
            errorString = r.errorString ? r.errorString : "";
        });
        if (rc != 0) {
            err = p.getErrorStr(rc);
            f.error("ErrorString[%s], ErrorCode[%d] returned for clientId[%d]", err.c_str(), rc,
                    static_cast<int>(clientId));
            return rc;
        }
        if (errorCode != 0) {
            f.error("ErrorString[%s],nErrorCode[%d] returned for clientId[%d], userId[%d], XMLStr[%s]",
                    errorString.c_str(), errorCode, static_cast<int>(clientId), static_cast<int>(userId),
                    logXML(xmlInput).c_str());
            err = errorString;
            return static_cast<unsigned int>(errorCode);
        }
        f.commit();  // its failure leaves its text in err; the result stays the procedure's
        // f.error also writes the success line, so an entry from it does not by itself mean that
        // the call failed.
        f.error("Call for clientId[%d], userId[%d], XML Input[%s] returned Success,", static_cast<int>(clientId),
                static_cast<int>(userId), logXML(xmlInput).c_str());
        return 0;
    });
}

// Reads one value through a procedure, without begin or commit. The caller's value is assigned
// only after a good read, so on failure it keeps what it held; err is left alone on both paths,
// and the return code is the only sign of failure.
unsigned int ClientInterfaceDB::getClientOwnerAssignmentValue(unsigned long clientId, std::string& value,
                                                              std::string& err, void* tran) {
    std::string untouched;
    OperationFrame f("getClientOwnerAssignmentValue", tran, untouched,
                     FrameOptions().noGuard().end(FrameEnd::NoCommit).success(nullptr));
    (void)err;
    AppGetClientOwnerAssignmentValue p(f.tran());
    p.setValues(static_cast<int>(clientId));
    // Collected apart from value, so that a failed read cannot leave a partial result with the
    // caller.
    std::string found;
    int rc = f.getOneRow(p, [&](const AppGetClientOwnerAssignmentValue_t& r) {
        found = r.o_clientOwnerAssignmentValue ? r.o_clientOwnerAssignmentValue : "";
    });
    if (rc != 0) {
        f.error("Failed to get clientOwnerAssignmentValue for clientId[%ld] ErrorCode[%d]",
                static_cast<long>(clientId), rc);
        return rc;
    }
    value = found;
    f.error("Successfully retrieved clientOwnerAssignmentValue [%s] for clientId[%ld] returned Success",
            value.c_str(), static_cast<long>(clientId));
    return 0;
}

// Stores one activity through a procedure, without begin or commit of its own. The result comes
// from one of two places: a failed database call gives its own code if it can be retried, else
// kGeneralError; a completed call gives the procedure's errorCode, where 0 is success.
unsigned int ClientInterfaceDB::setClientFSNodeData(unsigned int clientId, std::string activity, int number,
                                                    bool flag, std::string& err, void* tran) {
    // Takes the frame's text; err is filled by hand below, so the caller sees exactly the texts
    // built here.
    std::string untouched;
    OperationFrame f("FsNodeActivityInterfaceDB::setClientFSNodeData", tran, untouched,
                     FrameOptions().writes().trace(FrameTrace::EvDebugLvl).noGuard().end(FrameEnd::NoCommit).success(nullptr));
    SetFsNodeActivity p(f.tran());
    p.setValues(static_cast<int>(clientId), activity.c_str(), number, flag ? 1 : 0);
    int errorCode = 0;
    std::string errorMsg;
    int rc = f.getOneRow(p, [&](const SetFsNodeActivity_t& r) {
        errorCode = r.errorCode;
        errorMsg = r.errorMsg ? r.errorMsg : "";
    });
    if (rc != 0) {
        f.traceAt(-1, "Failed to add client FS activity to db for client[%d]", static_cast<int>(clientId));
        // The failure's text names it; a conflict lost to another writer or
        // a lost connection keeps the layer's code, for the caller to run
        // the write again.
        err = "Failed to add client FS activity to db for client[" + std::to_string(static_cast<int>(clientId)) +
              "]: " + p.getErrorStr(rc);
        return OperationFrame::retryable(rc) ? static_cast<unsigned int>(rc) : kGeneralError;
    }
    // Assigned on success too: err is then the procedure's message, or empty when that column was
    // null. Callers must judge by the return code, not by whether err holds text.
    err = errorMsg;
    if (errorCode != 0)
        f.traceAt(-1, "Failed to add client FS activity to db for client[%d]. ErrorCode[%d] and ErrorString[%s]",
                  static_cast<int>(clientId), errorCode, errorMsg.c_str());
    else
        f.traceAt(10, "Success in adding client fs activity to db for client[%d]", static_cast<int>(clientId));
    return static_cast<unsigned int>(errorCode);
}

// Joins DST flag, offset and standard name in the order in which applyTimeZone takes a value
// apart: flag before the first colon, name after the last, offset between them. The offset is in
// hours with the sign opposite to the table's Bias: applyTimeZone turns a Bias of 300 into -5. The
// name must be null-terminated, and the previous content of text is replaced.
void encodeTimeZone(const TimeZoneData& zone, std::string& text) {
    std::string flag;
    std::string offset;
    BasicConversion::toString(zone.dstFlag, flag);
    BasicConversion::toString(zone.offset, offset);
    text = flag + tz_delimiter + offset + tz_delimiter + zone.stdName;
}
