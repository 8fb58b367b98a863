// Dispatcher rows answered by an operation of a utility class, made on the
// stack for the request: parse the request into its message, run the
// operation, write the reply. Most rows follow one pattern (parse, run,
// reply with the filled message) and differ only in their texts, message
// class and operation: they are one table. The Sybase catalogue's two rows
// answer in their own way.
#include "agents/DBUtil.h"
#include "agents/WlaBackupInterfaceDB.h"
#include "agents/XmlReply.h"

#include "event/EvDebug.h"
#include "event/EvLog.h"
#include "foundation/MessageFields.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "xmlmsg/Messages.h"

#include <string>

namespace {

constexpr const char* kTag = "WlaBackupInterfaceDB :: handleXMLReq";
constexpr const char* kJobTag = "WlaBackupInterfaceDB :: handleXMLRequest";

const MessageField kBackupQuestion = MessageField::named(2, "sybaseDBBackupInfo");
const MessageField kOperation = MessageField::named(16, "operation");
const MessageField kQuestionJobId = MessageField::named(7, "jobId");

// The reply replaces the string only when it serialized; the
// serialization's result is the call's.
unsigned int writeReply(const CNMessageBase& reply, std::string& xml) {
    return static_cast<unsigned int>(agents::writeReply(reply, xml));
}

// Parse, run, reply. `Run` is given the parsed request and answers the
// operation's result and the message to serialize as the reply.
template <class Request, class Run>
unsigned int parseRunReply(OperationFrame& f, std::string& xml, const char* entryLabel, const char* failureText,
                           Run run) {
    if (f.traces(6)) f.traceAt(6, "%s = [%s]", entryLabel, logXML(xml).c_str());
    Request request;
    if (request.unserialize(xml) != 0) {
        f.traceAt(-1, "XML unserialize failed");
        return kXmlUnserializeFailed;
    }
    const CNMessageBase* reply = &request;
    if (run(request, reply) != 0) {
        f.traceVia(FrameTrace::DebugUnlevelled, 0, "%s", failureText);
        return kOperationFailed;
    }
    return writeReply(*reply, xml);
}

// ---- the rows of one pattern

// The request message is also the reply; `Op` is the utility operation.
template <class Request, class Util, int (Util::*Op)(Request&)>
unsigned int requestIsReply(OperationFrame& f, std::string& xml, const char* entryLabel, const char* failureText) {
    return parseRunReply<Request>(f, xml, entryLabel, failureText, [](Request& request, const CNMessageBase*&) {
        Util util;
        return (util.*Op)(request);
    });
}

unsigned int browseError(OperationFrame& f, std::string& xml) {
    return requestIsReply<Wla::OraBrowseError, OraDBUtil, &OraDBUtil::SetBrowseError>(f, xml, "XmlStr",
                                                                                       "SetBrowseError failure");
}
unsigned int databaseContent(OperationFrame& f, std::string& xml) {
    return requestIsReply<Wla::OraDatabaseContent, OraDBUtil, &OraDBUtil::GetDatabaseContent>(
        f, xml, "xmlStr", "GetDatabaseContent failure");
}
unsigned int regKeys(OperationFrame& f, std::string& xml) {
    return requestIsReply<Wla::RegKeyList, OraDBUtil, &OraDBUtil::FetchRegKeys>(f, xml, "XmlStr",
                                                                                 "FetchRegKeys failure");
}
unsigned int dataSize(OperationFrame& f, std::string& xml) {
    return requestIsReply<Wla::OraDataSize, OraDBUtil, &OraDBUtil::GetDataSize>(f, xml, "XmlStr",
                                                                                 "GetDataSize failure");
}
unsigned int objectList(OperationFrame& f, std::string& xml) {
    return requestIsReply<Wla::OraObjectList, OraDBUtil, &OraDBUtil::GetObjectList>(f, xml, "xmlStr",
                                                                                     "GetBackupList failure");
}
unsigned int databasePaths(OperationFrame& f, std::string& xml) {
    return requestIsReply<Wla::ClientDatabasePaths, DBUtil, &DBUtil::GetDatabasePathsForClient>(
        f, xml, "XML Request", "GetDatabasePathsForClient failed");
}
unsigned int backupPhase(OperationFrame& f, std::string& xml) {
    return requestIsReply<Wla::OraBkpPhaseCheck, OraDBUtil, &OraDBUtil::CheckBkpPhaseSkip>(
        f, xml, "XmlStr", "CheckBkpPhaseSkip failure");
}

// The repository update writes no reply either way.
unsigned int updateRepository(OperationFrame& f, std::string& xml) {
    f.traceVia(FrameTrace::DebugUnlevelled, 0, "xmlStr = [%s]", logXML(xml).c_str());
    Wla::OraDatabase request;
    if (request.unserialize(xml) != 0) {
        f.traceAt(-1, "XML unserialize failed");
        return kXmlUnserializeFailed;
    }
    if (OraDBUtil().UpdateRepository(request) != 0) {
        f.traceVia(FrameTrace::DebugUnlevelled, 0, "Update repository failed");
        return kOperationFailed;
    }
    return 0;
}


unsigned int discoverCluster(OperationFrame& f, std::string& xml) {
    Wla::GenericResp reply;
    return parseRunReply<Wla::DiscoverAppClusterEntities>(
        f, xml, "XmlStr", "DbUtil::CreateAutoDiscoveredEntities failed",
        [&](Wla::DiscoverAppClusterEntities& request, const CNMessageBase*& answer) {
            answer = &reply;
            return DBUtil().CreateAutoDiscoveredEntities(request, reply);
        });
}

// ---- the Sybase catalogue

// A backup recorded in the catalogue: the reply carries the catalogue's
// code, which is also the call's result.
unsigned int catalogueEntries(OperationFrame& f, std::string& xml) {
    Wla::WlaBackupInfo request;
    if (request.unserialize(xml) != 0) {
        f.traceAt(-1, "XML serialize failed");
        return kXmlUnserializeFailed;
    }
    std::string text;
    const int code = SybaseDBUtil().MakeBackupCatalogEntries(request, text);
    App::GenericEntityResponse reply;
    reply.setint64(1, 1, code, reply.getTagID(), kErrorCodeField);
    // A failure's text travels beside its code, for the agent to show.
    if (code != 0 && !text.empty()) reply.setstring(2, 2, text, reply.getTagID(), kErrorStringField);
    writeReply(reply, xml);
    return static_cast<unsigned int>(code);
}

// A question to the catalogue, answered in the request itself. The result
// is the serialization's: the answers and their found flags travel in the
// reply.
unsigned int catalogueQuery(OperationFrame& f, std::string& xml) {
    Wla::WlaBackupInfo request;
    if (request.unserialize(xml) != 0) {
        f.traceAt(-1, "XML serialize failed");
        return kXmlUnserializeFailed;
    }
    const unsigned long cls = request.getTagID();
    if (!request.isSet(kBackupQuestion.number, cls, kBackupQuestion.id)) {
        f.traceVia(FrameTrace::DebugUnlevelled, 0, "Internal Error: SybaseBackupInfo object is empty");
        return kOperationFailed;
    }
    CNMessageBase& question = request.getObjectAccessor(true, false, kBackupQuestion.number, kBackupQuestion.number,
                                                        cls, kBackupQuestion.id, 22, 205);
    const unsigned long qcls = question.getTagID();
    if (!question.isSet(kOperation.number, qcls, kOperation.id)) {
        f.traceVia(FrameTrace::DebugUnlevelled, 0, "Internal Error: SybaseBackupInfo object is empty");
        return kOperationFailed;
    }
    SybaseDBUtil catalogue;
    switch (question.getint64(kOperation.number, qcls, kOperation.id)) {
        case 1: catalogue.CheckIfDatabaseAlreadyBackedUp(request); break;
        case 2: catalogue.DoesDBHaveFullBackup(request); break;
        case 3: catalogue.getArchFileInfo(request); break;
        default: break;
    }
    const unsigned int rc = writeReply(request, xml);
    CNMessageBase& answered = request.getObjectAccessor(true, false, kBackupQuestion.number, kBackupQuestion.number,
                                                        cls, kBackupQuestion.id, 22, 205);
    const long long jobId = answered.isSet(kQuestionJobId.number, qcls, kQuestionJobId.id)
                                ? answered.getint64(kQuestionJobId.number, qcls, kQuestionJobId.id)
                                : 0;
    if (platform::EvLog::admits(5)) EvDebug::DebugJob(kJobTag, 5, jobId, "serialized XML = [%s]", logXML(xml).c_str());
    return rc;
}

const bool s_rows = agents::registerXmlRequestHandler(0x16E43000, kTag, browseError) &&
                    agents::registerXmlRequestHandler(0x16D397E0, kTag, databaseContent) &&
                    agents::registerXmlRequestHandler(0x16B92889, kTag, regKeys) &&
                    agents::registerXmlRequestHandler(0x16B25BA9, kTag, dataSize) &&
                    agents::registerXmlRequestHandler(0x16974DDB, kTag, objectList) &&
                    agents::registerXmlRequestHandler(0x16949A08, kTag, databasePaths) &&
                    agents::registerXmlRequestHandler(0x1691AAD6, kTag, backupPhase) &&
                    agents::registerXmlRequestHandler(0x16B90E59, kTag, updateRepository) &&
                    agents::registerXmlRequestHandler(0x161DC363, kTag, discoverCluster) &&
                    agents::registerXmlRequestHandler(0x16B51747, kTag, catalogueEntries) &&
                    agents::registerXmlRequestHandler(0x162A1085, kTag, catalogueQuery);

}  // namespace
