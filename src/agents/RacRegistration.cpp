// Registration of auto-discovered Oracle RAC databases: the cluster's
// pseudo client, the storage policies of the run's new databases, and the
// creation or update of one database's instance of agent type 80. Nothing
// here writes to the configuration database itself: every change is a
// request that the platform's XML handler executes in process.
//
// Lines go to the shared log writer under each operation's full signature.
// Request and answer texts are logged only through logXML, which masks the
// connect-string and operating-system passwords they carry.
#include "agents/DBUtil.h"

#include "foundation/AppConstants.h"
#include "applib/ApplicationId.h"
#include "applib/ApplicationTypeOracle.h"
#include "applib/ClientApplicationList.h"
#include "applib/ClientProperties.h"
#include "applib/GetFileSystemDefaultSCArchGrpId.h"
#include "applib/KRClient.h"
#include "applib/OracleInstance.h"
#include "applib/OracleRacInstance.h"
#include "applib/RacRequestFields.h"
#include "applib/XMLHandler.h"
#include "event/EvEvent.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "util/FXString.h"
#include "xmlmsg/bstring.h"

#include "Db/Proc/AppGetTenantAdminForCompany.h"

#include <list>

using namespace racfields;

namespace {

// Builds one create or update request for each reported database and judges the outcome from the
// answer the executor writes back into the same text. AddRACDatabase drives the others: for a new
// database it calls CreatePseudoClient when it has no pseudo client id, then
// GetStorageDeviceForRAC when the run's device is still unset. That order matters, because the
// policy search starts from the pseudo client's id. Two values belong to the caller and carry over
// from one database to the next, the run's pseudo client id and its storage device, so a
// successful creation or search is not repeated. After a create, the reported DBID is stored on
// the new instance, where later updates look for it.
constexpr const char* kCreatePseudoClientName =
    "int DBUtil::CreatePseudoClient(std::string, int, int&, long int, int, std::string&)";
constexpr const char* kStorageDeviceName =
    "int DBUtil::GetStorageDeviceForRAC(int, std::string, std::vector<App::InstanceInformation>&, "
    "App::StorageDevice&)";
constexpr const char* kAddRACDatabaseName =
    "int DBUtil::AddRACDatabase(Wla::DiscoverRACDB, std::string, int&, long int, "
    "std::vector<App::InstanceInformation>&, App::StorageDevice&, int)";

// Type 80 marks what belongs to the pseudo client, the instances created and updated here. Type 22
// is used only to read the physical client's Oracle settings and instances when policies are
// sought.
constexpr int kRacAgentType = 80;
constexpr int kOracleAgentType = 22;
// Used both to list the physical client's instances and to resolve an application id by names, so
// a listed instance is looked up in the same place it came from.
constexpr unsigned long kServerOrvane = 2;
constexpr int kRacPseudoClientType = 3;
constexpr int kPseudoClientCreatedEvent = 0x120000A9;
constexpr int kConnectPasswordType = 5;
constexpr int kOsPasswordType = 1;

// Shared by the three operations so that their lines reach the log in the same way. Each gives its
// frame a local text that is not read afterwards; a failure's text for the caller travels in
// CreatePseudoClient's errorText instead.
FrameOptions writerFrame() {
    return FrameOptions().noGuard().trace(FrameTrace::LogWriter).success(nullptr).noErrorText();
}

// The company id as the suffixed name carries it: 0 for none.
long suffixCompany(long companyId) { return companyId < 0 ? 0 : companyId; }

// "RAC1" with company 12 gives "RAC1_12", and with company -1 "RAC1_0". The discovery run builds
// the same form itself to recognise a pseudo client created under the longer name, so the two must
// change together or a later run no longer finds it.
std::string suffixedName(const std::string& name, long companyId) {
    return name + "_" + std::to_string(suffixCompany(companyId));
}

// The lookup's return code is ignored: the id starts at 0, so the caller gets 0 unless the lookup
// sets one.
unsigned long clientIdByName(const std::string& name) {
    unsigned long id = 0;
    KRClient(name, false, 0).getClientId(id, nullptr);
    return id;
}

// The storage-policy entity of one entry of a device.
CNMessageBase& policy(CNMessageBase& device, const MessageField& entry, bool write) {
    return object<KrEntities::StoragePolicyEntity>(device, entry, write);
}

// Writes a found pair into the device: a policy 0 takes the other's value.
void fillDevice(App::StorageDevice& device, unsigned long data, unsigned long log) {
    // Data 0 and log 7 become 7 and 7; data 5 and log 0 become 5 and 5; 5 and 7 stay as they are.
    // Two zeros would stay zeros, so callers come here only with at least one policy found. The
    // data policy goes into two entries, which must hold the same value.
    if (data == 0) data = log;
    if (log == 0) log = data;
    setInt(policy(device, kDataPolicy, true), kStoragePolicyId, static_cast<int64_t>(data));
    setInt(policy(device, kDataPolicy2, true), kStoragePolicyId, static_cast<int64_t>(data));
    setInt(policy(device, kLogPolicy, true), kStoragePolicyId, static_cast<int64_t>(log));
}

// The data and log archive groups of an application id resolved by names;
// false when it does not resolve.
bool archiveGroups(ApplicationId& appId, const AppIdInfo& info, unsigned long& data, unsigned long& log) {
    // The caller reuses one ApplicationId for several candidates, so the names of the previous one
    // are replaced before resolving. When the names do not resolve, both outputs keep the caller's
    // values.
    appId.setAppIdInfo(info);
    if (appId.getApplicationId(nullptr) != 0) return false;
    // The two lookups below are not checked, so the zeros make one that sets nothing read as "no
    // policy". True therefore means only that the names resolved; callers still test both values
    // for 0.
    data = log = 0;
    appId.getArchiveGroup(data, 4, 1, KR_DATA_ARCHIVE_GROUP, nullptr);
    appId.getArchiveGroup(log, 4, 1, KR_INDEX_ARCHIVE_GROUP, nullptr);
    return true;
}

// Leaves the instance id unset, so resolution rests on the names unless the caller adds one. The
// backup set is a parameter because the two agent types use different names: "defaultBackupSet"
// for RAC instances and "default" for the physical client's Oracle instances.
AppIdInfo commandLineAppId(unsigned long clientId, unsigned long agentType, const std::string& instanceName,
                           const char* backupSet) {
    AppIdInfo info;
    info.orvaneId = kServerOrvane;
    info.clientId = clientId;
    info.appTypeId = agentType;
    info.instanceName = instanceName;
    info.backupSetName = backupSet;
    info.subclientName = "(command line)";
    return info;
}

// The response of an answer counts as failed when its error code is set and
// not 0, or its error text is set and not empty.
bool responseFailed(const CNMessageBase& response, std::string& text) {
    // The text is replaced on success too, then with an empty one. Code 0 with the text "denied"
    // is a failure; no code and no text is a success. CreatePseudoClient does not use this test:
    // it goes by the code alone.
    text = getText(response, kErrorString);
    return (isSet(response, kErrorCode) && getInt(response, kErrorCode) != 0) || !text.empty();
}

}  // namespace

// The request is built once and only its client name changes for the second attempt, so the
// administrator and the plan go along with both. The id is written only on the two paths that
// return 0. After a reuse the error text still holds the "name taken" answer, so callers must go
// by the return value and not by an empty text.
int DBUtil::CreatePseudoClient(std::string name, int /*agentTypeId*/, int& pseudoClientId, long companyId,
                               int planId, std::string& errorText) {
    std::string frameErr;
    OperationFrame f(kCreatePseudoClientName, nullptr, frameErr, writerFrame());

    int tenantAdminId = 0, tenantError = 0;
    SprocWrapper<AppGetTenantAdminForCompany, AppGetTenantAdminForCompany_t> proc(f.name(), nullptr);
    proc.getCursor()->setValues(static_cast<int>(companyId), 1, -1, 0, "");
    // Failure shows in two ways: in the call's own result and in the error code the procedure puts
    // into its row. Either one ends the operation before a request exists.
    int rc = f.getOneRow(proc, [&](const AppGetTenantAdminForCompany_t& r) {
        tenantAdminId = r.tenantAdminId;
        tenantError = r.errorCode;
    });
    if (rc != 0) {
        f.traceAt(-1, "AppGetTenantAdminForCompanyProc() failed for CompanyId=[%ld]", companyId);
        return -1;
    }
    if (tenantError != 0) {
        f.traceAt(-1, "AppGetTenantAdminForCompanyProc() failed for CompanyId=[%ld], errorCode=[%d]", companyId,
                  tenantError);
        return -1;
    }

    App::CreatePseudoClientRequest request;
    CNMessageBase& entity = object<KrEntities::GenericEntity>(request, kRequestEntity, true);
    setText(entity, kEntityClientName, name);
    CNMessageBase& info = object<App::PseudoClientsInfo>(request, kPseudoClientInfo, true);
    setInt(info, kPseudoClientType, kRacPseudoClientType);
    // Without an administrator the request carries no processing instruction at all, rather than
    // one with user id 0.
    if (tenantAdminId != 0) {
        CNMessageBase& instruction = object<KrEntities::ProcessingInstructionInfo>(request, kProcessingInstruction, true);
        setInt(object<KrEntities::UserEntity>(instruction, kUser, true), kUserId, tenantAdminId);
        f.traceAt(3, "tenantAdminId [%d] set for RAC pseudo client [%s] request based on physical client",
                  tenantAdminId, name.c_str());
    }
    if (planId != 0) setInt(object<KrEntities::PlanEntity>(info, kPseudoClientPlan, true), kPlanId, planId);

    // The first pass asks for the plain name, the second for the suffixed one. Only a "name taken"
    // answer leads to the second pass; every other outcome returns.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const std::string asked = getText(entity, kEntityClientName);
        // The handler overwrites this text with its answer, so each pass must write the request
        // out again; that is also how the changed name gets into it.
        std::string xml;
        if (request.serialize(xml, false) != 0) {
            f.traceAt(-1, "CreatePseudoClientRequest(%s) failed:%s", name.c_str(), "the request cannot be written");
            return -1;
        }
        XMLHandler handler;
        if (handler.handleXMLReq(1, XMLHandler::kCreatePseudoClient, xml, errorText, std::string(), 0) != 0) {
            f.traceAt(-1, "CreatePseudoClientRequest(%s) failed:%s", name.c_str(), errorText.c_str());
            return -1;
        }
        App::CreatePseudoClientResponse answer;
        answer.unserialize(xml);
        CNMessageBase& response = object<App::GenericEntityResponse>(answer, kResponse, false);
        // A 0 from the handler says only that the request was processed. Whether the client was
        // created stands in the answer, hence this second check.
        const int64_t code = getInt(response, kErrorCode);
        if (isSet(response, kErrorCode) && code != 0) {
            errorText = getText(response, kErrorString);
            if (f.traces(-1))
                f.traceAt(-1, "CreatePseudoClientRequest(%s) return error: [%ld][%s]", logXML(xml).c_str(),
                          static_cast<long>(code), errorText.c_str());
            if (code != XMLHandler::kNameTaken) return -1;
            // The name asked for first is the one looked up, also after the retry.
            KRClient taken(name, false, 0);
            // The defaults stand for "not found", "not RAC" and "no company", and remain when a
            // lookup sets nothing. Because -1 also means no company in companyId, a RAC client
            // without a company is reused for a node without one, but not for a node of company
            // 12.
            unsigned long takenId = 0;
            bool isRac = false;
            long takenCompany = -1;
            taken.getClientId(takenId, nullptr);
            taken.isRacClient(isRac, nullptr);
            if (takenId != 0) ClientProperties(takenId).getAssociatedCompanyId(takenCompany, nullptr);
            if (takenId != 0 && isRac && takenCompany == companyId) {
                pseudoClientId = static_cast<int>(takenId);
                f.traceAt(0, "Found pseudo client [%s] ID[%ld] with no existing RAC instances, reusing it",
                          name.c_str(), static_cast<long>(takenId));
                return 0;
            }
            if (attempt == 2) return -1;
            const std::string retry = suffixedName(name, companyId);
            setText(entity, kEntityClientName, retry);
            f.traceAt(0, "Retrying with [%s] name", retry.c_str());
            continue;
        }
        // Only the id the answer carries counts: a success without one is a
        // failure, whatever the caller's variable held before.
        CNMessageBase& created = object<KrEntities::GenericEntity>(response, kResponseEntity, false);
        const int64_t newId = getInt(created, kEntityClientId);
        if (newId != 0) {
            pseudoClientId = static_cast<int>(newId);
            // The event carries the name actually created and the name first wanted: "RAC1_12" and
            // "RAC1" after a retry, the same name twice otherwise. Reusing an existing client
            // raises no event.
            EvEvent event;
            event << asked.c_str() << name.c_str();
            event.InfoEvent(kPseudoClientCreatedEvent, 0, 0);
            return 0;
        }
        errorText = "ClientId not found in CreatePseudoClientResponse";
        return -1;
    }
    return -1;
}

// The four places are tried in a fixed order and the first that yields a non-zero policy ends the
// search. The device is written only just before returning 0, so after a -1 it is still unset and
// the next new database of the run searches again.
int DBUtil::GetStorageDeviceForRAC(int pseudoClientId, std::string nodeName,
                                   std::vector<App::InstanceInformation>& existing,
                                   App::StorageDevice& storageDevice) {
    std::string frameErr;
    OperationFrame f(kStorageDeviceName, nullptr, frameErr, writerFrame());
    ApplicationId appId;

    // 1. The pseudo client's existing RAC instances.
    for (App::InstanceInformation& known : existing) {
        CNMessageBase& instance = object<KrEntities::InstanceEntity>(known, kInstance, false);
        // The list can hold instances of other owners, whose policies must not be borrowed. A
        // pseudo client created during this run has no entry in it, so its search goes on to the
        // physical client.
        if (static_cast<int32_t>(getInt(instance, kInstanceClientId)) != pseudoClientId) continue;
        const std::string instanceName = getText(instance, kInstanceName);
        AppIdInfo info = commandLineAppId(static_cast<unsigned long>(pseudoClientId), kRacAgentType, instanceName,
                                          "defaultBackupSet");
        // Here the id goes along with the names; step 3 resolves by names alone.
        info.instanceId = static_cast<uint64_t>(getInt(instance, kInstanceId));
        unsigned long data = 0, log = 0;
        if (!archiveGroups(appId, info, data, log)) {
            f.traceAt(3, " getApplicationId(instance=%s,client=%lu) failed: error [%d:%s]", instanceName.c_str(),
                      static_cast<unsigned long>(pseudoClientId), appId.getLastError(),
                      appId.getErrorString().c_str());
            continue;
        }
        if (data != 0 || log != 0) {
            fillDevice(storageDevice, data, log);
            f.traceAt(3,
                      "Detected dataSPId [%lu] logSPId [%lu]  on RAC instance [%s] to be used for [%s] client RAC "
                      "DB/instances ",
                      data, log, instanceName.c_str(), nodeName.c_str());
            return 0;
        }
    }

    // 2. The physical client's Oracle agent settings.
    const unsigned long physicalId = clientIdByName(nodeName);
    // The getters' results are not checked; a policy that is not set stays 0. One of the two is
    // enough: data 0 and log 9 give 9 for both.
    int dataPolicy = 0, logPolicy = 0;
    ApplicationTypeOracle oracle(physicalId, kOracleAgentType);
    oracle.getDataStoragePolicy(dataPolicy, nullptr);
    oracle.getLogStoragePolicy(logPolicy, nullptr);
    if (dataPolicy != 0 || logPolicy != 0) {
        fillDevice(storageDevice, static_cast<unsigned long>(dataPolicy), static_cast<unsigned long>(logPolicy));
        f.traceAt(3,
                  "Detected dataSPId [%d] logSPId [%d] on Physical client [%s] wLA prop when adding its RAC "
                  "DB/instances",
                  dataPolicy, logPolicy, nodeName.c_str());
        return 0;
    }

    // 3. The physical client's Oracle instances; automatic storage management
    // instances ("+...") never lend their policies.
    std::list<unsigned long> ids;
    std::list<std::string> names;
    // A failed listing and an empty one are treated alike. Despite the level -1 line this does not
    // end the search; the file-system subclient is still tried.
    if (ClientApplicationList().getInstanceList(ids, names, kServerOrvane, physicalId, kOracleAgentType, nullptr, 1) !=
            0 ||
        ids.empty()) {
        f.traceAt(-1, "No Oracle instances found under [%s] physical client", nodeName.c_str());
    } else {
        for (const std::string& instanceName : names) {
            if (!instanceName.empty() && instanceName[0] == '+') continue;
            unsigned long data = 0, log = 0;
            if (!archiveGroups(appId, commandLineAppId(physicalId, kOracleAgentType, instanceName, "default"), data,
                               log))
                continue;
            if (data != 0 || log != 0) {
                fillDevice(storageDevice, data, log);
                f.traceAt(3,
                          "Detected dataSPId [%lu] logSPId [%lu]  on Oracle instance [%s] to be used for [%s] client "
                          "RAC DB/instances ",
                          data, log, instanceName.c_str(), nodeName.c_str());
                return 0;
            }
        }
    }

    // 4. The physical client's file-system default subclient; policy 1 is none.
    unsigned long fsPolicy = 0;
    // The comparison rejects 0, nothing found, together with 1; policy 2 is the lowest accepted.
    // As this is the last place, a rejection here fails the whole search.
    if (GetFileSystemDefaultSCArchGrpId().getFileSystemDefaultSCArchGrpId(physicalId, fsPolicy, nullptr) != 0 ||
        fsPolicy < 2) {
        f.traceAt(-1, "No SP found found under [%s] physical client FS subclient", nodeName.c_str());
        f.traceAt(-1, "No storage policy found to be used for auto discovered RAC DB/instances");
        return -1;
    }
    fillDevice(storageDevice, fsPolicy, fsPolicy);
    f.traceAt(3, "Detected FS Subclient SPID [%lu] to be used for [%s] client RAC DB/instances ", fsPolicy,
              nodeName.c_str());
    return 0;
}

// Works in three stages: the new or the existing branch fills in the instance's identity and
// credentials, a shared part adds the owner and the cluster's nodes, and a last part sends the
// request that fits. The entry comes by value, so the caller's copy stays unchanged.
int DBUtil::AddRACDatabase(Wla::DiscoverRACDB database, std::string clusterName, int& runPseudoClientId,
                           long companyId, std::vector<App::InstanceInformation>& existing,
                           App::StorageDevice& storageDevice, int planId) {
    std::string frameErr;
    OperationFrame f(kAddRACDatabaseName, nullptr, frameErr, writerFrame());

    int pseudoClientId = static_cast<int>(getInt(database, kDbPseudoClientId));
    const bool isNew = getInt(database, kIsNewDB) != 0;
    const std::string dbName = getText(database, kDbName);
    const std::string dbId = getText(database, kDbId);
    App::CreateInstanceRequest createRequest;
    App::UpdateInstancePropertiesRequest updateRequest;
    App::OracleConnectString connect;
    Common::UserPassword osUser;
    std::string errorText;

    // Will point into one of the two requests above, which lets the shared part fill either
    // without knowing which. Both requests live until the function returns, so the pointer stays
    // valid.
    CNMessageBase* properties = nullptr;
    if (isNew) {
        if (pseudoClientId != 0) {
            f.traceAt(3, "Found pseudoclient[%s] already configured.", clusterName.c_str());
        } else {
            f.traceAt(0, "No RAC pseudo client found with name [%s]. Create new RAC pseudo client",
                      clusterName.c_str());
            if (CreatePseudoClient(clusterName, kRacAgentType, pseudoClientId, companyId, planId, errorText) != 0) {
                f.traceAt(-1, "%s", errorText.c_str());
                return -1;
            }
            // Hands the new id back so that the discovery run can write it into its later new
            // databases; otherwise each of them would ask for the same pseudo client again. An id
            // the run already has is kept.
            if (runPseudoClientId == 0) runPseudoClientId = pseudoClientId;
        }
        properties = &object<App::InstanceProperties>(createRequest, kInstanceProperties, true);
        // Oracle takes "/" as operating-system authentication, so a new database needs no password
        // here. The OS user comes from the node reports further down.
        setText(connect, kConnectUser, "/");
        setText(object<KrEntities::InstanceEntity>(*properties, kInstance, true), kInstanceName, dbName);
    } else {
        properties = &object<App::InstanceProperties>(updateRequest, kInstanceProperties, true);
        const std::string secondName = getText(database, kSecondName);
        bool matched = false;
        int64_t chosenId = 0;
        std::string chosenName;
        // A name match alone does not stop the loop; only an equal DBID does. If instances 11 and
        // 12 both match by name and keep DBIDs 500 and 700, a reported 700 chooses 12 and stops
        // there, a reported 500 stops at 11, and a reported 900 ends with 12, the last match.
        for (App::InstanceInformation& known : existing) {
            CNMessageBase& instance = object<KrEntities::InstanceEntity>(known, kInstance, false);
            const std::string name = getText(instance, kInstanceName);
            const bool byName = FXString::CompareNoCase(name, dbName) == 0;
            if (!byName && FXString::CompareNoCase(name, secondName) != 0) continue;
            matched = true;
            // Takes the reported spelling, not the stored one: names are compared without case, so
            // a stored "orcl" reported as "ORCL" is sent as "ORCL". The id sent with it says which
            // instance is meant.
            chosenName = byName ? dbName : secondName;
            chosenId = getInt(instance, kInstanceId);
            std::string kept;
            OracleInstance(static_cast<unsigned long>(chosenId)).getDatabaseId(kept, nullptr);
            if (kept == dbId) break;
        }
        if (!matched) {
            f.traceAt(-1, "Cannot find InstanceId of existing RAC Instance for DB Name [%s]", dbName.c_str());
            return -1;
        }
        CNMessageBase& instance = object<KrEntities::InstanceEntity>(*properties, kInstance, true);
        setText(instance, kInstanceName, chosenName);
        setInt(instance, kInstanceId, chosenId);
        // The node list is sent anew, and the report supplies no connect string or password, so
        // the stored ones must be read back and sent along. The first record serves for all nodes.
        // Without records the connect string stays empty and the OS user is taken from the report.
        std::list<OracleRacInstanceInfo> records;
        OracleRacInstance().getRacInstanceList(static_cast<unsigned long>(chosenId), records, nullptr);
        if (!records.empty()) {
            const OracleRacInstanceInfo& first = records.front();
            setText(connect, kConnectUser, first.InstanceOraUser);
            setPassword(connect, kConnectPassword, first.InstanceOraPasswd, kConnectPasswordType);
            setText(connect, kConnectService, first.InstanceOraService);
            setText(osUser, kOsUserName, first.oracleUser);
            setPassword(osUser, kOsPassword, first.ntPassword, kOsPasswordType);
        }
    }

    CNMessageBase& instance = object<KrEntities::InstanceEntity>(*properties, kInstance, true);
    setInt(instance, kInstanceClientId, pseudoClientId);
    setInt(instance, kInstanceAppTypeId, kRacAgentType);

    CNMessageBase& rac = object<App::OracleRACProperties>(*properties, kRacProperties, true);
    // A reference into the request itself: entries appended to it below are already part of what
    // is sent.
    std::vector<CNMessageBase>& racInstances = list(rac, kRacDBInstances, true);
    std::string nodeName;
    for (CNMessageBase& discovered : list(database, kDbInstances, false)) {
        App::OracleRACDBInstance entry;
        const std::string node = getText(discovered, kDiscoveredNodeName);
        CNMessageBase& client = object<KrEntities::ClientEntity>(entry, kRacClient, true);
        setText(client, kClientName, node);
        setInt(client, kClientId, static_cast<int64_t>(clientIdByName(node)));
        setText(entry, kRacInstanceName, getText(discovered, kDiscoveredInstanceName));
        setText(entry, kRacOracleHome, getText(discovered, kDiscoveredOracleHome));
        object<App::OracleConnectString>(entry, kConnectString, true) = connect;
        // A user name set for one instance stays for the following ones.
        if (getText(osUser, kOsUserName).empty()) setText(osUser, kOsUserName, getText(discovered, kDiscoveredOsUser));
        // On an update with a stored user, the reported names are not used. For a new database
        // whose nodes report "", "ora1" and "ora2", the entries get "", "ora1" and "ora1".
        object<Common::UserPassword>(entry, kOsUser, true) = osUser;
        racInstances.push_back(entry);
        // Ends as the last node's name. It is the physical client whose policies are looked up
        // below, and stays empty when the report lists no nodes.
        nodeName = node;
    }
    setInt(rac, kRacOption7, 2);

    XMLHandler handler;
    if (isNew) {
        // The data policy entry doubles as the mark that the run has its policies: once set, later
        // databases take the same device without a search. This must come after the pseudo client
        // id is known and the node loop has set the node name.
        if (!isSet(storageDevice, kDataPolicy) &&
            GetStorageDeviceForRAC(pseudoClientId, nodeName, existing, storageDevice) != 0) {
            f.traceAt(-1,
                      "Could not identify storage policies to use for db [%s] with clientName [%s], hence it cannot "
                      "be added now.",
                      dbName.c_str(), nodeName.c_str());
            return -1;
        }
        object<App::StorageDevice>(rac, kStorageDevice, true) = storageDevice;
        setInt(rac, kRacOption1, 0);
        // The pseudo client's own plan comes first, and the run's plan fills in only when that is
        // 0. With neither, the request names no plan.
        int plan = 0;
        ClientProperties(static_cast<unsigned long>(pseudoClientId)).getPlanID(plan, nullptr);
        if (plan == 0) plan = planId;
        if (plan != 0) setInt(object<KrEntities::PlanEntity>(*properties, kInstancePlan, true), kPlanId, plan);

        std::string xml;
        createRequest.serialize(xml, false);
        // Kept because the handler replaces xml, and a failure line has to show what was sent.
        const std::string sent = xml;
        if (f.traces(3)) f.traceAt(3, "reqXml=[%s]", logXML(sent).c_str());
        if (handler.handleXMLReq(1, XMLHandler::kCreateInstance, xml, errorText, std::string(), 0) != 0) {
            f.traceAt(-1, "error=[%s] in CreateInstanceRequest() with xml=[%s]", errorText.c_str(),
                      logXML(sent).c_str());
            return -1;
        }
        App::CreateInstanceResponse answer;
        answer.unserialize(xml);
        CNMessageBase& response = object<App::GenericEntityResponse>(answer, kResponse, false);
        std::string text;
        if (responseFailed(response, text)) {
            f.traceAt(-1, "error=[%s] in CreateInstanceRequest() with xml =[%s]", text.c_str(), logXML(xml).c_str());
            return -1;
        }
        f.traceAt(3, "Database [%s] is added successfully", dbName.c_str());
        // The DBID is not part of the create request, so it is stored separately once the new
        // instance has an id. A later update compares it to tell instances with matching names
        // apart.
        const int64_t newId = getInt(object<KrEntities::GenericEntity>(response, kResponseEntity, false),
                                     kEntityInstanceId);
        if (newId != 0) OracleInstance(static_cast<unsigned long>(newId)).setDatabaseId(dbId, nullptr);
        return 0;
    }

    // An update sends neither a storage device nor a plan, so no policy search is needed on this
    // path.
    std::string xml;
    updateRequest.serialize(xml, false);
    const std::string sent = xml;
    if (f.traces(3)) f.traceAt(3, "inXML=[%s]", logXML(sent).c_str());
    if (handler.handleXMLReq(1, XMLHandler::kUpdateInstanceProperties, xml, errorText, std::string(), 0) != 0) {
        f.traceAt(-1, "error=[%s] in UpdateInstancePropertiesRequest() with xml=[%s]", errorText.c_str(),
                  logXML(sent).c_str());
        return -1;
    }
    App::UpdateInstancePropertiesResponse answer;
    answer.unserialize(xml);
    if (f.traces(3)) f.traceAt(3, "UpdateInstancePropertiesResponse=[%s]", logXML(xml).c_str());
    // Unlike the create answer, this one holds a list of responses. An empty list counts as
    // success; otherwise the first response decides.
    std::vector<CNMessageBase>& responses = list(answer, kResponse, false);
    std::string text;
    if (!responses.empty() && responseFailed(responses.front(), text)) {
        f.traceAt(-1, "error=[%s] in UpdateInstanceProperties :outXml=[%s]", text.c_str(), logXML(xml).c_str());
        return -1;
    }
    f.traceAt(3, "Database [%s] is updated successfully", dbName.c_str());
    return 0;
}
