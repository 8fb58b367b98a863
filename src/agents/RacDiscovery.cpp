// RAC auto-discovery: one node of an Oracle RAC cluster reports the
// cluster's databases; each that is still to be created or updated is
// registered under the cluster's pseudo client (RacRegistration.cpp). Runs
// for one cluster are serialised across processes by a named mutex held for
// the whole run, and a run that cannot hold it does nothing.
#include "agents/DBUtil.h"

#include "applib/ClientProperties.h"
#include "applib/KRClient.h"
#include "applib/RacRequestFields.h"
#include "applib/WlaBackup.h"
#include "foundation/OperationFrame.h"
#include "util/FXNamedMutex.h"

#include <string>

using namespace racfields;

namespace {

constexpr const char* kDiscoverName =
    "int DBUtil::CreateRACAutoDiscoverEntities(Wla::DiscoverAppClusterEntities&, Wla::GenericResp&)";

const MessageField kReplyCode = MessageField::named(1, "errorCode");
const MessageField kReplyText = MessageField::named(2, "errorString");

void failReply(Wla::GenericResp& reply, const std::string& text) {
    setInt(reply, kReplyCode, -1);
    setText(reply, kReplyText, text);
}

}  // namespace

int DBUtil::CreateAutoDiscoveredEntities(Wla::DiscoverAppClusterEntities& request, Wla::GenericResp& reply) {
    if (!isSet(request, kRacNode)) return 0;
    return CreateRACAutoDiscoverEntities(request, reply);
}

int DBUtil::CreateRACAutoDiscoverEntities(Wla::DiscoverAppClusterEntities& request, Wla::GenericResp& reply) {
    std::string frameErr;
    OperationFrame f(kDiscoverName, nullptr, frameErr,
                     FrameOptions().noGuard().trace(FrameTrace::LogWriter).success(nullptr).noErrorText());
    // The run works on its own copy of the node; the request stays as sent.
    Wla::DiscoverRACNode node;
    static_cast<CNMessageBase&>(node) = object<Wla::DiscoverRACNode>(request, kRacNode, false);
    const std::string cluster = getText(node, kClusterName);
    const std::string nodeName = getText(node, kNodeName);

    // The cluster name as received: the lock file's name keeps it apart from
    // every other name, whatever characters it holds.
    FXNamedMutex mutex("RACAutoDiscover_" + cluster);
    auto_lock hold(&mutex, true);
    if (mutex.getLockCnt() == 0) {
        f.traceAt(-1, "Could not take the RAC discovery mutex for cluster [%s]: %s", cluster.c_str(),
                  mutex.lastError().c_str());
        failReply(reply, "RAC discovery of cluster [" + cluster + "] cannot be serialised: " + mutex.lastError());
        return -1;
    }

    unsigned long physicalId = 0;
    KRClient(nodeName, false, 0).getClientId(physicalId, nullptr);
    if (physicalId == 0) {
        f.traceAt(-1, "RAC Cluster details does not have valid node name , failed for [%s] client", nodeName.c_str());
        failReply(reply, "RAC nodeName=[" + nodeName + "] is not a valid KRClientName");
        return -1;
    }
    long companyId = -1;
    int planId = 0;
    ClientProperties physical(physicalId);
    physical.getAssociatedCompanyId(companyId, nullptr);
    physical.getPlanID(planId, nullptr);
    f.traceAt(3, "physClientCompanyId [%lu] companyId [%ld]", physicalId, companyId);

    std::vector<App::InstanceInformation> existing;
    if (WlaBackup().filterOldRACEntitiesFromDiscoverListForClient(&node, physicalId, existing, false, nullptr) != 0) {
        f.traceAt(-1, "Error in querying and filtering existing RAC entities for node=[%s]", nodeName.c_str());
        failReply(reply, "Errors in querying and filtering existing RAC entities for node[" + nodeName + "]");
        return -1;
    }
    App::StorageDevice storageDevice;

    // The pseudo client: the owner of the first existing instance named after
    // the cluster (plain or with the company suffix, case counting) that
    // belongs to the physical client's company.
    const std::string suffixed = cluster + "_" + std::to_string(companyId < 0 ? 0 : companyId);
    int pseudoClientId = 0;
    for (App::InstanceInformation& known : existing) {
        CNMessageBase& instance = object<KrEntities::InstanceEntity>(known, kInstance, false);
        const int owner = static_cast<int32_t>(getInt(instance, kInstanceClientId));
        std::string ownerName;
        KRClient(static_cast<unsigned long>(owner)).getName(ownerName, nullptr);
        long ownerCompany = -1;
        ClientProperties(static_cast<unsigned long>(owner)).getAssociatedCompanyId(ownerCompany, nullptr);
        if ((ownerName == cluster || ownerName == suffixed) && ownerCompany == companyId) {
            pseudoClientId = owner;
            break;
        }
    }
    if (pseudoClientId != 0)
        f.traceAt(3, "Pseudo client [%d] identified for cluster [%s]", pseudoClientId, cluster.c_str());
    else
        f.traceAt(0, "No pseudo client exists [%s] RAC cluster", cluster.c_str());

    for (CNMessageBase& entry : list(node, kDatabases, true)) {
        if (pseudoClientId != 0 && getInt(entry, kIsNewDB) != 0) setInt(entry, kDbPseudoClientId, pseudoClientId);
        Wla::DiscoverRACDB database;
        static_cast<CNMessageBase&>(database) = entry;
        const std::string dbName = getText(entry, kDbName);
        if (AddRACDatabase(database, cluster, pseudoClientId, companyId, existing, storageDevice, planId) != 0) {
            f.traceAt(-1, "Error in adding new RACDB/instances [%s]", dbName.c_str());
            failReply(reply, "Error in adding new RACDB/instances [" + dbName + "]");
        }
    }
    return 0;
}
