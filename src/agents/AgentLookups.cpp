// The database-agent requests the dispatcher answers itself, one database
// access each: a client's database instances and a virtual server's member
// servers (procedures that take and give whole XML texts), a client's local
// time, a client's base version and the snapshot job of a SAP HANA
// internal backup id.
#include "agents/WlaBackupInterfaceDB.h"
#include "foundation/MessageFields.h"
#include "agents/XmlReply.h"

#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SprocWrapper.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"
#include "xmlmsg/MessageCatalog.h"
#include "xmlmsg/Messages.h"

#include "Db/Proc/AppGetVSMemberServers.h"
#include "Db/Proc/GetUTCToClientLocalTime.h"
#include "Db/Proc/WlaGetAssociatedDBInstances.h"
#include "Db/Tbl/APP_ClientProp.h"
#include "Db/Tbl/JMJobStats.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace {

constexpr const char* kLookupTag = "WlaBackupInterfaceDB :: handleXMLReq";
constexpr const char* kProcedureTag = "handleXMLRequest";

// Message fields are addressed by the hash of their attribute name together with the class tag of
// the message, so each spelling here, including its case, has to match the attribute name the
// message class uses.
const uint32_t kClientId = xmlmsg::nameHash24("clientId");
const uint32_t kUTCTime = xmlmsg::nameHash24("UTCTime");
const uint32_t kLocalTime = xmlmsg::nameHash24("localTime");
const uint32_t kErrorCode = xmlmsg::nameHash24("errorCode");
const uint32_t kClient = xmlmsg::nameHash24("client");
const uint32_t kReleaseString = xmlmsg::nameHash24("releaseString");
const uint32_t kErrResp = xmlmsg::nameHash24("errResp");
const uint32_t kInternalBackupId = xmlmsg::nameHash24("internalBackupId");
const uint32_t kJobId = xmlmsg::nameHash24("jobId");
const uint32_t kOpType = xmlmsg::nameHash24("opType");

using agents::writeReply;

// The two procedures that take the whole request and give the whole reply.
// Their failures show only in the log; the request then stays in the string.
template <class X, class X_t>
unsigned int xmlProcedure(OperationFrame& f, std::string& xml, const char* procName, const char* failureName,
                          int level) {
    SprocWrapper<X, X_t> proc(f.name(), f.tran());
    std::string errText;
    // The input is traced before the call because the reply is read into the same string and
    // replaces the request.
    if (f.traces(level)) f.traceAt(level, "Input to %s:[%s]", procName, logXML(xml).c_str());
    proc.getCursor()->setValues(xml.c_str());
    int rc = proc.getXMLFromCursor(xml, &errText, false, true);
    if (rc != 0) {
        // The failure is logged under failureName while the traces use procName, so one procedure
        // can appear in the log under two names. The code rc goes no further than this line.
        f.error("Error : Failed to execute procedure %s. ErrorCode [%d]. ErrorString[%s].", failureName, rc,
                errText.c_str());
    } else if (f.traces(level)) {
        f.traceAt(level, "Output of %s:[%s]", procName, logXML(xml).c_str());
    }
    return 0;
}

// Answered by the procedure WlaGetAssociatedDBInstances, which gives an empty text when the
// request names no known client. Input and output are traced at level 6.
unsigned int associatedDBInstances(OperationFrame& f, std::string& xml) {
    return xmlProcedure<WlaGetAssociatedDBInstances, WlaGetAssociatedDBInstances_t>(
        f, xml, "GetAssociatedDBInstancesProc", "GetAssociatedDBInstancesProc", 6);
}

// Takes the same path as associatedDBInstances but traces at level 10. Trace lines call the
// procedure GetVSMemberServersProc, while the error line says APPGetVSMemberServers, so search the
// log for both.
unsigned int vsMemberServers(OperationFrame& f, std::string& xml) {
    return xmlProcedure<AppGetVSMemberServers, AppGetVSMemberServers_t>(f, xml, "GetVSMemberServersProc",
                                                                         "APPGetVSMemberServers", 10);
}

// The request is also the reply: every outcome travels in its error code
// and error text, and the call answers the serialization's result.
unsigned int clientLocalTime(OperationFrame& f, std::string& xml) {
    Wla::GetUTCToLocalTimeofClient msg;
    const unsigned long cls = msg.getTagID();
    std::string errText;
    int result = 0;
    SprocWrapper<GetUTCToClientLocalTime, GetUTCToClientLocalTime_t> proc(f.name(), f.tran());

    // None of the three branches returns early: each leaves its outcome in result and errText, and
    // the common code after them writes both into the reply. A new check should do the same, or
    // the client gets no error text.
    if (int rc = msg.unserialize(xml)) {
        errText = "XML unserialize failed for client xml request";
        f.error("ErrorCode [%d] - [%s] .XmlStr=[%s]", rc, errText.c_str(), logXML(xml).c_str());
        result = rc;
    } else if (!msg.isSet(1, cls, kClientId)) {
        errText = "clientId is NOT set in client request object";
        result = -1;
        f.error("errorCode [%d] - [%s]", result, errText.c_str());
    } else {
        const uint32_t clientId = static_cast<uint32_t>(msg.getint64(1, cls, kClientId));
        uint64_t utc = 0;
        if (msg.isSet(2, cls, kUTCTime))
            utc = static_cast<uint64_t>(msg.getint64(2, cls, kUTCTime));
        else
            f.traceVia(FrameTrace::DebugUnlevelled, 0,
                       "UTCTime is NOT set in client request object. Using default value 0, i.e get current client "
                       "local Time.");
        // A missing UTCTime and an explicit 0 end up the same here: both are replaced by the
        // server's current time, so the client's local time of this moment is asked for.
        if (utc == 0) utc = static_cast<uint64_t>(time(nullptr));
        // The order is that of the procedure's parameters, @utc and then @clientId. Both are plain
        // ints, so swapping them would still compile.
        proc.getCursor()->setValues(static_cast<int>(utc), static_cast<int>(clientId));
        int localTime = 0;
        // The procedure selects no row when it cannot work out a local time for the client, so
        // localTime is filled only from the row callback and rc decides whether it may be used.
        int rc = f.getOneRow(proc, [&](const GetUTCToClientLocalTime_t& r) { localTime = r.localTime; });
        if (rc != 0) {
            const char* text = proc.getCursor()->getErrorStr(rc);
            // The frame's error text is preferred, then the cursor's, then an empty one; the null
            // test is needed because a std::string must not be built from a null pointer. This
            // database text goes to the log only, while the reply carries the fixed sentence in
            // errText.
            const std::string dbText = !f.err().empty() ? f.err() : (text ? text : "");
            errText = "GetUTCToClientLocalTime SQL stored procedure: Failed to get client local time";
            f.error("GetUTCToClientLocalTime SQL stored procedure: Failed to get client local time for "
                    "UTCTime=[%llu] clientId=[%llu] errorString - [%s]",
                    static_cast<unsigned long long>(utc), static_cast<unsigned long long>(clientId), dbText.c_str());
            result = rc;
        } else {
            // Written only when a row was read; a reader of the reply has to look at the error
            // code before using the local time.
            msg.setint64(3, 3, localTime, cls, kLocalTime);
        }
    }
    // Reached by every branch: 0 with an empty text on success, -1 when clientId is missing,
    // otherwise the code of the failed parse or database call.
    msg.setint64(4, 4, result, cls, kErrorCode);
    msg.setstring(5, 5, errText, cls, kErrorStringField);
    int rc = writeReply(msg, xml);
    if (rc != 0) f.error("XML serialization failed for server response object errorCode [%d]", rc);
    return static_cast<unsigned int>(rc);
}

// The current "Release ..." client property that sorts first by value; an
// ended row (modified set) names a release the client no longer runs.
unsigned int clientBaseVersion(OperationFrame& f, std::string& xml) {
    Wla::GetClientBaseVersionReq req;
    Wla::GetClientBaseVersionResp resp;
    std::string release;
    if (f.traces(6)) f.traceAt(6, "XmlStr = [%s]", logXML(xml).c_str());
    if (req.unserialize(xml) != 0) {
        f.traceAt(-1, "XML unserialize failed:[%s]", logXML(xml).c_str());
        // Returning here skips writeReply, so the caller learns of the bad request from the result
        // code and not from an error entity in a reply.
        return kXmlUnserializeFailed;
    }
    const unsigned long cls = req.getTagID();
    bool known = false;
    int clientId = 0;
    if (req.isSet(1, cls, kClient)) {
        CNMessageBase& client = req.getObjectAccessor(false, false, 1, 1, cls, kClient,
                                                      KrEntities::ClientEntity::kNamespaceNo,
                                                      KrEntities::ClientEntity::kClassNo);
        if (client.isSet(0, client.getTagID(), kClientId)) {
            clientId = static_cast<int32_t>(client.getint64(0, client.getTagID(), kClientId));
            // Ids of 1 and below count as not set: 1 is refused with the same code as a missing
            // client, 2 is accepted.
            known = clientId > 1;
        }
    }
    if (!known) {
        f.traceAt(-1, "ClientId not set in the request XML:[%s]", logXML(xml).c_str());
        return kXmlUnserializeFailed;
    }

    TableWrapper<APP_ClientProp, APP_ClientProp_t> props(f.name(), f.tran());
    // The text is a printf format, so a literal percent sign is doubled. For client 7 the
    // condition reads componentNameId = 7 AND modified = 0 AND attrName like 'Release %'.
    props.setWhere("componentNameId = %d AND modified = 0 AND attrName like 'Release %%'", clientId);
    props.setOrderBy("attrVal");
    props.setTop(1);
    // The sort on attrVal only picks the row; the release string sent back is the attrName of that
    // row, the text beginning with "Release".
    int rc = f.getOneRow(props, [&](const APP_ClientProp_t& r) { release = r.attrName; });
    const unsigned long rcls = resp.getTagID();
    if (rc == 0) {
        resp.setstring(1, 1, release, rcls, kReleaseString);
    } else {
        // Any non-zero rc leads here with the same text, whether the query failed or matched
        // nothing; the code stored in errResp is what tells the cases apart.
        static const char* const kFailed = "Failed to fetch client release string from APP_ClientProp table";
        CNMessageBase& error = resp.getObjectAccessor(true, true, 2, 2, rcls, kErrResp, Wla::GenericResp::kNamespaceNo,
                                                      Wla::GenericResp::kClassNo);
        error.setint64(1, 1, rc, error.getTagID(), kErrorCode);
        error.setstring(2, 2, kFailed, error.getTagID(), kErrorStringField);
        f.traceAt(-1, "%s", kFailed);
    }
    // From here rc is the serialization result. A failed lookup is therefore reported inside the
    // reply, and the function can still return 0.
    rc = writeReply(resp, xml);
    if (f.traces(6)) f.traceAt(6, "Resp XmlStr = [%s]", logXML(xml).c_str());
    return static_cast<unsigned int>(rc);
}

// The newest snapshot job (operation type 59) whose job information names
// the internal backup id exactly.
unsigned int sapHanaSnapJob(OperationFrame& f, std::string& xml) {
    JobManager::SapHanaBkp req;
    JobManager::JobSummary resp;
    TableWrapper<JMJobStats, JMJobStats_t> jobs(f.name(), f.tran());
    std::string backupId;
    if (f.traces(6)) f.traceAt(6, "XmlStr = [%s]", logXML(xml).c_str());
    if (req.unserialize(xml) != 0) {
        f.traceAt(-1, "XML unserialize failed:[%s]", logXML(xml).c_str());
        return kXmlUnserializeFailed;
    }
    const unsigned long cls = req.getTagID();
    if (req.isSet(1, cls, kInternalBackupId)) backupId = req.getstring(1, 1, cls, kInternalBackupId);
    // A missing id and an empty one are refused alike. Without this test an empty id would search
    // for jobs whose information holds internalBackupId="" and could return an unrelated job.
    if (backupId.empty()) {
        f.traceAt(-1, "internalBackupId not set in the request XML:[%s]", logXML(xml).c_str());
        return kXmlUnserializeFailed;
    }

    jobs.getCursor()->setIsolationType(4);
    // The id is matched as itself: its quotes and LIKE wildcards are literal.
    jobs.setWhere("opType = 59 AND xmlJobInfo like '%%internalBackupId=\"%s\"%%'",
                  krdb::sqlLikeLiteral(backupId).c_str());
    // "Newest" means the highest job id: among matching jobs 101 and 140, the descending order
    // with a top of 1 gives 140.
    jobs.setOrderBy("jobId desc");
    jobs.setTop(1);
    int64_t jobId = 0;
    uint32_t opType = 0;
    int rc = f.getOneRow(jobs, [&](const JMJobStats_t& r) {
        jobId = r.jobId;
        opType = static_cast<uint32_t>(r.opType);
    });
    const unsigned long rcls = resp.getTagID();
    if (rc == 0) {
        resp.setint64(1, 1, jobId, rcls, kJobId);
        resp.setint64(2, 2, opType, rcls, kOpType);
    } else {
        // On failure the job id is set to 0 explicitly and opType is left out, so the reply still
        // has a jobId field and its error text says why it is 0.
        resp.setint64(1, 1, 0, rcls, kJobId);
        // Code 100 is the SQL convention for no row found, an ordinary outcome here, and gets its
        // own text; any other code is reported as a failed fetch.
        resp.setstring(3, 3,
                       rc == 100 ? "No Snap jobId found for the give internal backup id"
                                 : "Failed to fetch jobId from JMJobStats table",
                       rcls, kErrorStringField);
        f.traceAt(-1, "Snap job id is not found in JMJobStats table for internalBackupId [%s]. Error Code [%d]",
                  backupId.c_str(), rc);
    }
    rc = writeReply(resp, xml);
    if (f.traces(6)) f.traceAt(6, "Resp XmlStr = [%s]", logXML(xml).c_str());
    return static_cast<unsigned int>(rc);
}

// Registration happens as a side effect of initialising this constant. The && chain stops at the
// first call that returns false, so the handlers listed after it would stay unregistered. Each
// handler must keep the shape (OperationFrame&, std::string&) returning unsigned int, with the
// string carrying the request in and the reply out.
const bool s_rows = agents::registerXmlRequestHandler(0x1EC3FF11, kProcedureTag, associatedDBInstances) &&
                    agents::registerXmlRequestHandler(0x1E8E592C, kProcedureTag, vsMemberServers) &&
                    agents::registerXmlRequestHandler(0x16A1BAB1, kLookupTag, clientLocalTime) &&
                    agents::registerXmlRequestHandler(0x16B97B58, kLookupTag, clientBaseVersion) &&
                    agents::registerXmlRequestHandler(0x15C35319, kLookupTag, sapHanaSnapJob);

}  // namespace
