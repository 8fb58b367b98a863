// The content-analyzer pseudo client of a client that runs the analytics
// service: installed (as a cloud of one node, the client itself) or removed
// through the configuration library, which is loaded by its fixed logical
// name for the length of one call and does the work. This library reads the
// client's analytics settings, decides, builds the request and reports:
// 0 when done or when there is nothing to do, 1 on any failure, told only in
// the logs.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/OperationFrame.h"

#include "applib/KRClient.h"
#include "event/EvDebug.h"
#include "util/CZuLibrary.h"
#include "xmlmsg/Messages.h"

#include "Db/Proc/DMSGetAnalyticsMA.h"

#include <string>
#include <vector>

namespace {

// The configuration library: a fixed logical name, never a caller's text.
constexpr const char* kConfigLibrary = "LibConfig_App";
constexpr const char* kShortSource = "configureContentAnalyzerCloud";
// Entry points: the request text (it comes back holding the answer of a
// creation) and the caller's transaction; 0 success.
using ConfigEntry = int (*)(std::string& request, void* tran);

constexpr unsigned int kDone = 0;
constexpr unsigned int kFailed = 1;

uint32_t field(const char* name) { return xmlmsg::nameHash24(name); }

// The settings of the client's analytics service as the procedure answers them.
struct AnalyticsSettings {
    int pseudoClientId = 0;
    int cloudStatus = 0;
    int nodeStatus = 0;
    std::vector<std::pair<const char*, std::string>> values;  // sent in this order
};

AnalyticsSettings emptySettings() {
    AnalyticsSettings s;
    for (const char* name : {"ISENABLED", "JVMMAXMEMORY", "PORTNO", "URL", "INDEXLOCATION"})
        s.values.emplace_back(name, std::string());
    return s;
}

// The user on whose behalf the configuration library works.
CNMessageBase& addUser(CNMessageBase& request, unsigned long userId) {
    CNMessageBase& info =
        request.getObjectAccessor(true, true, 0, 0, 0, field("processinginstructioninfo"), 18, 74);
    info.getObjectAccessor(true, true, 1, 1, 0, field("user"), 18, 15)
        .setint64(0, 0, static_cast<int64_t>(userId), 0, field("userId"));
    return info;
}

std::string installRequest(unsigned long clientId, unsigned long userId, const std::string& clientName,
                           const std::string& hostName, const std::string& pseudoName, const AnalyticsSettings& s) {
    App::CreatePseudoClientRequest request;
    addUser(request, userId);
    CNMessageBase& info = request.getObjectAccessor(true, true, 1, 1, 0, 0, 30, 161);
    info.setint64(1, 1, 29, 0, 0);
    CNMessageBase& cluster = info.getObjectAccessor(true, true, 23, 23, 0, 0, 30, 565);
    cluster.setint64(3, 3, 10, 0, 0);
    CNMessageBase& cloud = cluster.getObjectAccessor(true, true, 4, 4, 0, 0, 30, 564)
                               .getObjectAccessor(true, true, 7, 7, 0, field("cloudInfo"), 30, 1740);
    // An update when the client already has a pseudo client.
    cloud.setint64(2, 2, s.pseudoClientId != 0 ? 3 : 1, 0, field("opType"));
    cloud.setint64(1, 1, 2, 0, field("type"));
    CNMessageBase& cloudEntity = cloud.getObjectAccessor(true, true, 3, 3, 0, 0, 18, 144);
    cloudEntity.setstring(1, 1, pseudoName, 0, field("cloudName"));
    cloudEntity.setstring(2, 5, pseudoName, 0, 0);

    std::vector<CNMessageBase>& nodes = cloud.getlistobject(4, 4, 0, 0, true);
    nodes.emplace_back(30, 1737);
    CNMessageBase& node = nodes.back();
    node.setint64(4, 4, 1, 0, field("opType"));
    CNMessageBase& client = node.getObjectAccessor(true, true, 1, 1, 0, 0, 18, 4);
    client.setint64(0, 0, static_cast<int64_t>(clientId), 0, field("clientId"));
    client.setstring(1, 1, clientName, 0, field("clientName"));
    client.setstring(2, 5, hostName, 0, field("hostName"));
    std::vector<CNMessageBase>& pairs = node.getlistobject(2, 2, 0, 0, true);
    for (const auto& v : s.values) {
        pairs.emplace_back(30, 490);
        pairs.back().setstring(1, 1, v.first, 0, field("name"));
        pairs.back().setstring(2, 5, v.second, 0, field("value"));
    }
    node.setint64(3, 3, s.nodeStatus, 0, field("status"));
    cloud.setint64(9, 9, 0, 0, 0);

    CNMessageBase& entity = request.getObjectAccessor(true, true, 4, 7, 0, field("entity"), 18, 46);
    entity.setstring(18, 48, pseudoName, 0, field("clientName"));
    entity.setstring(19, 52, pseudoName, 0, field("hostName"));
    std::string text;
    request.serialize(text, false);
    return text;
}

std::string deleteRequest(unsigned long userId, int pseudoClientId) {
    App::DeleteClientRequest request;
    addUser(request, userId).getObjectAccessor(true, true, 3, 3, 0, 0, 18, 70).setint64(5, 5, 1, 0, 0);
    std::vector<CNMessageBase>& entities = request.getObjectAccessor(true, true, 1, 1, 0, field("association"), 30, 290)
                                               .getlistobject(1, 1, 0, field("entity"), true);
    entities.emplace_back(18, 46);
    entities.back().setint64(17, 47, pseudoClientId, 0, field("clientId"));
    entities.back().setint64(1, 1, 2, 0, 0);  // the Orvane (the field's id is not its name's hash)
    std::string text;
    request.serialize(text, false);
    return text;
}

}  // namespace

unsigned int AdaptersInterfaceDB::configureContentAnalyzerCloud(unsigned long clientId, unsigned long userId,
                                                                bool installFlag, void* tran) {
    std::string text;
    OperationFrame f("AdaptersInterfaceDB::configureContentAnalyzerCloud", nullptr, text,
                     FrameOptions().noGuard().trace(FrameTrace::DebugUnlevelled).success(nullptr));
    f.enter("Input clientId [%lu], userId [%lu], installFlag [%s]", clientId, userId, installFlag ? "true" : "false");
    if (clientId == 0) {
        f.error("invalid clientId is provided. Please provide correct clientId");
        return kFailed;
    }

    // The settings and the pseudo client, read on no transaction. No row (or
    // a failing read): no pseudo client and empty settings.
    AnalyticsSettings settings = emptySettings();
    {
        DMSGetAnalyticsMA analytics(nullptr);
        analytics.setValues(static_cast<int>(clientId), 2, 1, 1);
        f.getOneRow(analytics, [&](const DMSGetAnalyticsMA_t& r) {
            settings.pseudoClientId = r.o_pseudoClientId;
            settings.cloudStatus = r.o_cloudStatus;
            settings.nodeStatus = r.o_nodeStatus;
            settings.values[0].second = r.o_isCAEnabled;
            settings.values[1].second = r.o_jvmMax;
            settings.values[2].second = r.o_caPortNo;
            settings.values[3].second = r.o_caURL;
            settings.values[4].second = r.o_indexLocation;
        });
    }
    const unsigned long pseudoClientId = static_cast<unsigned long>(static_cast<long>(settings.pseudoClientId));
    if (installFlag && pseudoClientId != 0 && settings.cloudStatus == 1) {
        f.error("Contant analyzer client [%lu] is already present. Nothing to do.", pseudoClientId);
        return kDone;
    }

    // Closed again when the call ends, on every path.
    CZuLibrary library(true);
    const std::string file = CZuLibrary::GetLibraryNameForName(kConfigLibrary);
    CZuError loaded = library.Load(file, false);
    if (loaded.IsError()) {
        EvDebug::Error(kShortSource, "LoadLibrary(%s) failed! Err=%s", file.c_str(), loaded.AsString().c_str());
        return kFailed;
    }
    auto entryPoint = [&](const char* name) -> ConfigEntry {
        void* address = nullptr;
        CZuError found = library.GetAddress(name, address);
        if (found.IsError() || !address) {
            EvDebug::Error(kShortSource, "GetProcAddress(%s) failed! Err=%s", name, found.AsString().c_str());
            return nullptr;
        }
        return reinterpret_cast<ConfigEntry>(address);
    };

    if (installFlag) {
        KRClient client(clientId);
        std::string clientName, hostName;
        if (client.getName(clientName, nullptr) != 0) {
            f.error("Failed to get client name for clientId [%lu]", clientId);
            return kFailed;
        }
        if (client.getNetworkHostname(hostName, nullptr) != 0) {
            f.error("Failed to get client host name for clientId [%lu]", clientId);
            return kFailed;
        }
        const std::string pseudoName = clientName + "_ContentAnalyzer";
        std::string request = installRequest(clientId, userId, clientName, hostName, pseudoName, settings);
        f.error("configure pseudo client req string [%s]", logXML(request).c_str());

        ConfigEntry create = entryPoint("createPseudoClient");
        if (!create) return kFailed;
        if (create(request, tran) != 0) {
            f.error("Failed to configure content analyzer client [%s] with error [%s]", pseudoName.c_str(), "");
            return kFailed;
        }
        if (f.traces(3)) f.traceVia(FrameTrace::DebugLvl, 3, "Pseudo client Response [%s]", logXML(request).c_str());
        App::CreatePseudoClientResponse response;
        // The error code is read by its name: its number is the one the
        // other readers of this response class use.
        // An answer that cannot be read tells nothing of success: a failure.
        if (int bad = response.unserialize(request)) {
            f.error("Failed to configure content analyzer client [%s] with ErrorCode[%ld]", pseudoName.c_str(),
                    static_cast<long>(bad));
            return kFailed;
        }
        const long errorCode = static_cast<long>(
            response.getObjectAccessor(false, false, 1, 1, 0, field("response"), 30, 291)
                .getint64(-1, 0, field("errorCode")));
        if (errorCode != 0) {
            f.error("Failed to configure content analyzer client [%s] with ErrorCode[%ld]", pseudoName.c_str(),
                    errorCode);
            return kFailed;
        }
        f.error("Successfully configure content analyzer client [%s]", pseudoName.c_str());
        return kDone;
    }

    if (pseudoClientId == 0) {
        f.error("Contant analyzer client [%lu] is not present. Nothing to do.", pseudoClientId);
        return kDone;
    }
    EvDebug::Debug(kShortSource, "Deleting Client Id [%lu]", pseudoClientId);
    ConfigEntry remove = entryPoint("deleteClient");
    if (!remove) return kFailed;
    std::string request = deleteRequest(userId, settings.pseudoClientId);
    if (int rc = remove(request, tran)) {
        EvDebug::Error(kShortSource,
                       "Unable to delete client [%lu]. LibConfigAppClientProp::deleteClient returned error code [%d].",
                       clientId, rc);
        return kFailed;
    }
    return kDone;
}
