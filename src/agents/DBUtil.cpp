// The database paths of a client for a database agent: for each database
// instance of the client, the data files of an Oracle-type instance (from
// the Oracle object library's database content) or the devices of a Sybase
// instance (from the Sybase backup catalogue). Nothing is written to the
// configuration database.
#include "agents/DBUtil.h"
#include "foundation/MessageFields.h"

#include "applib/ClientApplicationList.h"
#include "foundation/OperationFrame.h"
#include "xmlmsg/Messages.h"

#include "Db/Proc/GetSybasePhyDevList.h"

#include <cstdint>
#include <list>
#include <string>

namespace {

constexpr const char* kPathsTag = "DBUtil::GetDatabasePathsForClient";
constexpr const char* kAddTag = "DBUtil::AddDatafilesToDbPaths";
constexpr const char* kNoClient = "Client Id is not set in the request";
constexpr int kListMode = 6;  // the application library's listing mode for these requests

const uint32_t kClient = xmlmsg::nameHash24("client");
const uint32_t kClientId = xmlmsg::nameHash24("clientId");
const uint32_t kInstancePaths = xmlmsg::nameHash24("instancePaths");
const uint32_t kErrResp = xmlmsg::nameHash24("errResp");
const uint32_t kErrorCode = xmlmsg::nameHash24("errorCode");
const uint32_t kInstance = xmlmsg::nameHash24("instance");
const uint32_t kInstanceId = xmlmsg::nameHash24("instanceId");
const uint32_t kPaths = xmlmsg::nameHash24("paths");
const uint32_t kContentFlag = xmlmsg::nameHash24("contentFlag");
const uint32_t kTableSpaces = xmlmsg::nameHash24("tableSpaces");
const uint32_t kDataFiles = xmlmsg::nameHash24("dataFiles");
const uint32_t kPath = xmlmsg::nameHash24("path");

constexpr int kSybaseType = 5;

// Decides which source AddDatafilesToDbPaths reads: the types listed here go through OraDBUtil,
// kSybaseType goes to the backup catalogue, and other types are skipped. An id added here takes
// effect both in the loop over the client's types and in that method.
bool isOracleType(int agentTypeId) {
    switch (agentTypeId) {
        case 3: case 22: case 37: case 61: case 62: case 80: case 103: return true;
        default: return false;
    }
}

// The client id of the request's client entity; false when it is missing.
bool requestClient(Wla::ClientDatabasePaths& request, int& clientId) {
    const unsigned long cls = request.getTagID();
    // On both false returns clientId is left as it was, so callers initialise it to 0. The value
    // itself is not checked here; GetDatabasePathsForClient refuses 0 and negative ids.
    if (!request.isSet(1, cls, kClient)) return false;
    CNMessageBase& client = request.getObjectAccessor(false, false, 1, 1, cls, kClient,
                                                      KrEntities::ClientEntity::kNamespaceNo,
                                                      KrEntities::ClientEntity::kClassNo);
    if (!client.isSet(0, client.getTagID(), kClientId)) return false;
    clientId = static_cast<int32_t>(client.getint64(0, client.getTagID(), kClientId));
    return true;
}

// Stores the outcome in the request object, which is also the answer. One run may call it twice,
// first with 0 and then with 1 when a later step fails.
void setOutcome(Wla::ClientDatabasePaths& request, int code, const char* text) {
    CNMessageBase& error = request.getObjectAccessor(true, true, 3, 3, request.getTagID(), kErrResp,
                                                     Wla::GenericResp::kNamespaceNo, Wla::GenericResp::kClassNo);
    error.setint64(1, 1, code, error.getTagID(), kErrorCode);
    error.setstring(2, 2, text, error.getTagID(), kErrorStringField);
}

}  // namespace

// Walks from the client to its application types, then to the instances of each supported type,
// and has AddDatafilesToDbPaths append one entry per instance. It returns 0 on every path; callers
// must read the error code in errResp, which is 1 for a missing client or an unreadable type list.
int DBUtil::GetDatabasePathsForClient(Wla::ClientDatabasePaths& request) {
    std::string err;
    OperationFrame f(kPathsTag, nullptr, err, FrameOptions().noGuard().trace(FrameTrace::EvDebugLvl).success(nullptr));
    int clientId = 0;
    if (!requestClient(request, clientId) || clientId <= 0) {
        f.traceAt(-1, "%s", kNoClient);
        setOutcome(request, 1, kNoClient);
        return 0;
    }
    // Success is recorded before the work starts. After this only a failed type listing changes
    // it; a failed device read for a single instance is traced and leaves the code at 0.
    setOutcome(request, 0, "");
    ClientApplicationList applications;
    std::list<unsigned long> typeIds;
    std::list<std::string> typeNames;
    if (int rc = applications.getApplicationTypes(typeIds, typeNames, static_cast<unsigned long>(clientId), nullptr,
                                                  kListMode)) {
        f.traceAt(-1, "Not able to get application types for client id [%d], return code [%d]", clientId, rc);
        setOutcome(request, 1, "Not able to get application types for client");
        return 0;
    }
    for (unsigned long typeId : typeIds) {
        const int agentType = static_cast<int>(typeId);
        // Types without a path source are dropped before their instances are listed, which spares
        // a lookup that could add nothing.
        if (!isOracleType(agentType) && agentType != kSybaseType) continue;
        std::list<unsigned long> instanceIds;  // listed afresh for each agent type
        std::list<std::string> instanceNames;
        applications.getInstanceList(static_cast<unsigned long>(clientId), typeId, instanceIds, instanceNames,
                                     nullptr, kListMode);
        for (unsigned long instanceId : instanceIds)
            AddDatafilesToDbPaths(static_cast<int>(instanceId), agentType, request);
    }
    return 0;
}

// Collects the paths of one instance in a local entry and appends it to the request at the end. An
// unsupported type returns before that and leaves the request unchanged.
int DBUtil::AddDatafilesToDbPaths(int instanceId, int agentTypeId, Wla::ClientDatabasePaths& request) {
    std::string err;
    OperationFrame f(kAddTag, nullptr, err, FrameOptions().noGuard().trace(FrameTrace::EvDebugLvl).success(nullptr));
    if (!isOracleType(agentTypeId) && agentTypeId != kSybaseType) return 0;
    Wla::InstancePaths paths;
    const unsigned long pcls = paths.getTagID();
    CNMessageBase& instance = paths.getObjectAccessor(true, true, 1, 1, pcls, kInstance,
                                                      KrEntities::InstanceEntity::kNamespaceNo,
                                                      KrEntities::InstanceEntity::kClassNo);
    instance.setint64(0, 0, instanceId, instance.getTagID(), kInstanceId);
    // A reference into the entry itself: what addPath pushes lands directly in the message, so
    // paths has to outlive the lambda and is appended to the request only after it is filled.
    std::vector<std::string>& list = paths.getliststring(2, 2, pcls, kPaths, true);
    auto addPath = [&](const std::string& path) {
        list.push_back(path);
        f.traceAt(10, "Instance id [%d]: Path [%s]", instanceId, path.c_str());
    };

    if (isOracleType(agentTypeId)) {
        // One object serves as question and answer: the instance id and content flag go in, and
        // the table spaces are read back from it after the call.
        Wla::OraDatabaseContent content;
        const unsigned long ccls = content.getTagID();
        content.setint64(1, 1, instanceId, ccls, kInstanceId);
        content.setint64(2, 2, 1, ccls, kContentFlag);
        OraDBUtil().GetDatabaseContent(content);  // a failed read lists what the answer holds
        if (content.isSet(3, ccls, kTableSpaces)) {
            for (CNMessageBase& space : content.getlistobject(3, 3, ccls, kTableSpaces)) {
                // A table space without data files is passed over. Three spaces with 2, 0 and 1
                // files therefore add three paths to one flat list, which does not keep the space
                // they came from.
                if (!space.isSet(2, space.getTagID(), kDataFiles)) continue;
                for (CNMessageBase& file : space.getlistobject(2, 2, space.getTagID(), kDataFiles))
                    addPath(file.getstring(1, 1, file.getTagID(), kPath));
            }
        }
    } else {
        int clientId = 0;
        // The client id is needed besides the instance id because the procedure lists devices only
        // when the instance belongs to that client. GetDatabasePathsForClient has already checked
        // the id, so the result is not tested again here.
        requestClient(request, clientId);
        GetSybasePhyDevList devices(nullptr);
        devices.setValues(clientId, instanceId);
        int rowCount = 0;
        // The callback runs per row, and the procedure already returns distinct names in name
        // order, so nothing is sorted or filtered here.
        const int rc = f.getNextRows(devices, rowCount,
                                     [&](const GetSybasePhyDevList_t& r) { addPath(r.o_phyDevName); });
        // Paths added before the failure stay in the list, and the entry is still appended below.
        if (rc != 0)
            f.traceAt(-1, "Unable to get physical paths for client [%d], instance [%d]", clientId, instanceId);
    }
    // Done for both sources even when no path was found, so an instance with an empty list still
    // appears in the answer.
    request.getlistobject(2, 2, request.getTagID(), kInstancePaths, true).push_back(paths);
    return 0;
}
