// Execution of the RAC registration requests for the XML handler stand-in.
#include "applib/XMLHandler.h"

#include "applib/ApplicationId.h"
#include "applib/ClientApplicationList.h"
#include "applib/ClientProperties.h"
#include "applib/KRClient.h"
#include "applib/OracleInstance.h"
#include "applib/RacRequestFields.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/CursorWrapper.h"
#include "foundation/OperationFrame.h"
#include "foundation/PasswordWrapper.h"
#include "foundation/TableWrapper.h"

#include "Db/Cursor/AppSetClientCompany.h"
#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_Client.h"
#include "Db/Tbl/APP_ClientProp.h"
#include "Db/Tbl/UMUsers.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <list>
#include <mutex>

using namespace racfields;

namespace {

// Runs requests that create RAC pseudo clients and that create or update Oracle RAC instances.
// handleXMLReq logs the request, offers it to an optional override, then parses the XML, calls the
// matching operation and puts the serialized response in place of the request text. Each operation
// does its database work inside one OperationFrame body that may run again, so the body resets its
// Outcome first. A refusal travels in the response's error code, while a non-zero return of the
// built-in handling means that the message type is unknown or the XML could not be read or
// written.
constexpr const char* kName = "XMLHandler::handleXMLReq";
// Goes into each application id that createInstance builds.
constexpr unsigned long kServerOrvane = 2;
// The request's pseudo client type that makes createPseudoClient store the RAC pseudo client
// property.
constexpr int kRacPseudoClientType = 3;

// State common to all XMLHandler calls in the process. `lock` guards both the request log and the
// override, so take it for each access.
struct Shared {
    std::mutex lock;
    std::vector<XMLHandler::HandledRequest> handled;
    XMLHandler::Override override;
};
// The local static is built on first use, and the language makes that initialization thread-safe.
Shared& shared() {
    static Shared s;
    return s;
}

// The outcome of one request, written into its response.
struct Outcome {
    // 0 means success. Otherwise it holds one of the XMLHandler refusal codes, a code passed on
    // from a lower layer, or -1 for a password that has no stored form.
    int code = 0;
    std::string text;
    int64_t id = 0;  // the new client's or instance's id
    // The code, for an operation that answers it (a conflict it lost runs
    // it again).
    int fail(int c, std::string t) {
        code = c;
        text = std::move(t);
        return c;
    }
};

// Zeroes the whole buffer and copies at most size - 1 bytes, so the text is always terminated.
// With size 4, "abcdef" becomes "abc". The cut is silent, so callers that care check the length
// first. `size` must be at least 1, because 0 - 1 would wrap around.
void copyInto(char* buffer, size_t size, const std::string& text) {
    std::memset(buffer, 0, size);
    std::memcpy(buffer, text.data(), std::min(text.size(), size - 1));
}

// The strong stored form of a clear password; the empty password stays empty.
bool storedForm(const std::string& clear, std::string& stored) {
    // Cleared first so that `stored` is empty, not stale, when the encryption yields null and the
    // function returns false.
    stored.clear();
    if (clear.empty()) return true;
    PasswordWrapper wrapper(clear);
    const char* s = wrapper.strongEncrypt();
    if (!s) return false;
    stored = s;
    return true;
}

// OPENSSL_cleanse overwrites the bytes in a way the compiler does not drop as a dead store. clear
// alone would only reset the length and leave the characters in memory.
void wipe(std::string& text) {
    if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
    text.clear();
}

// Adds the property as a current row (modified 0) stamped with the present time. It retires no
// earlier row of the same name, which suits its callers here: they write to a client inserted
// moments before in the same frame.
int addClientProperty(OperationFrame& f, unsigned long clientId, const char* name, const std::string& value) {
    TableWrapper<APP_ClientProp, APP_ClientProp_t> t(f.name(), f.tran());
    APP_ClientProp_t* r = t.getDataPtr();
    r->componentNameId = static_cast<int>(clientId);
    copyInto(r->attrName, sizeof r->attrName, name);
    r->attrType = 1;
    copyInto(r->attrVal, sizeof r->attrVal, value);
    r->created = static_cast<long long>(time(nullptr));
    r->modified = 0;
    return t.rowInsert(true, &f.err());
}

// ---- pseudo client

int createPseudoClient(CNMessageBase& request, Outcome& out) {
    // The name checks run before the frame starts, so a bad request is refused without touching
    // the database.
    CNMessageBase& entity = object<KrEntities::GenericEntity>(request, kRequestEntity, false);
    const std::string name = getText(entity, kEntityClientName);
    if (name.empty()) return out.fail(XMLHandler::kBadRequest, "The request names no client");
    // A name that exactly fills the field is refused too, because the terminating zero needs one
    // byte and copyInto would otherwise cut the last character.
    if (name.size() >= sizeof(APP_Client_t::name))
        return out.fail(XMLHandler::kBadRequest, "Client name [" + name + "] is too long");
    CNMessageBase& info = object<App::PseudoClientsInfo>(request, kPseudoClientInfo, false);
    const int64_t type = getInt(info, kPseudoClientType);
    const int64_t planId = getInt(object<KrEntities::PlanEntity>(info, kPseudoClientPlan, false), kPlanId);
    CNMessageBase& instruction = object<KrEntities::ProcessingInstructionInfo>(request, kProcessingInstruction, false);
    const int64_t userId = getInt(object<KrEntities::UserEntity>(instruction, kUser, false), kUserId);

    std::string err;
    return OperationFrame::run("XMLHandler::createPseudoClient", nullptr, err,
                               FrameOptions().writes().level(7).success(nullptr),
                               [&](OperationFrame& f) -> int {
        out = Outcome();  // a run again starts from no answer
        if (int rc = f.begin()) return out.fail(rc, err);
        unsigned long existing = 0;
        // The codes read the other way round here: success means that the name already has a
        // client, and DB_NO_DATA is the result that lets the creation go on.
        int rc = KRClient(name, false, 0).getClientId(existing, f.tran());
        if (rc == 0) return out.fail(XMLHandler::kNameTaken, "Client name [" + name + "] is already in use");
        if (rc != DB_NO_DATA) return out.fail(rc, "Failed to look up client name [" + name + "]");

        // -1 stands for no company. It stays so when the request carries no user or the user has
        // no row, and the company step below is then skipped. Company 0 is a real value and is
        // written.
        long companyId = -1;
        if (userId > 0) {
            TableWrapper<UMUsers, UMUsers_t> users(f.name(), f.tran());
            users.setWhere("id = %lld", static_cast<long long>(userId));
            rc = f.fetchOnce(users, [&](const UMUsers_t& u) { companyId = u.companyId; });
            if (rc != 0 && rc != DB_NO_DATA) return out.fail(rc, err);
        }

        TableWrapper<APP_Client, APP_Client_t> clients(f.name(), f.tran());
        APP_Client_t* row = clients.getDataPtr();
        row->id = 0;
        copyInto(row->name, sizeof row->name, name);
        copyInto(row->net_hostname, sizeof row->net_hostname, name);
        copyInto(row->displayName, sizeof row->displayName, name);
        if ((rc = clients.rowInsert(true, &err))) return out.fail(rc, err);
        // The id was set to 0 before the insert and is read back from the same row buffer
        // afterwards. The property rows and the company need it, so the client row has to come
        // first.
        const unsigned long clientId = static_cast<unsigned long>(row->id);

        if (type == kRacPseudoClientType &&
            (rc = addClientProperty(f, clientId, ClientProperties::kRacPseudoClientProperty, "1")))
            return out.fail(rc, err);
        // Plan id 0 means that the request names no plan, and no property row is written for it.
        if (planId != 0 &&
            (rc = addClientProperty(f, clientId, ClientProperties::kPlanProperty, std::to_string(planId))))
            return out.fail(rc, err);
        if (companyId >= 0) {
            CursorWrapper<AppSetClientCompany, AppSetClientCompany_t> company(f.name(), f.tran(), CURSOR);
            company.getCursor()->setValues(static_cast<int>(clientId), static_cast<int>(companyId));
            if ((rc = f.runOnce(company))) return out.fail(rc, err);
        }
        // The id goes into the outcome only after the frame has ended without error, so a failed
        // end never reports a new client.
        if ((rc = f.end(0))) return out.fail(rc, err);
        out.id = static_cast<int64_t>(clientId);
        return 0;
    });
}

// ---- instances

// The node rows a request's RAC properties describe, for an instance.
bool racRecords(CNMessageBase& properties, unsigned long instanceId, std::list<OracleRacInstanceInfo>& records,
                Outcome& out) {
    // Builds one record for each RAC node entry and stops at the first password that cannot be
    // stored. `out` then holds the reason, and the callers return its code before writing any of
    // the records.
    CNMessageBase& rac = object<App::OracleRACProperties>(properties, kRacProperties, false);
    for (CNMessageBase& entry : list(rac, kRacDBInstances, false)) {
        OracleRacInstanceInfo r;
        CNMessageBase& client = object<KrEntities::ClientEntity>(entry, kRacClient, false);
        CNMessageBase& connect = object<App::OracleConnectString>(entry, kConnectString, false);
        CNMessageBase& os = object<Common::UserPassword>(entry, kOsUser, false);
        r.instaceId = static_cast<int64_t>(instanceId);
        r.clientId = getInt(client, kClientId);
        r.name = getText(entry, kRacInstanceName);
        r.oracleHome = getText(entry, kRacOracleHome);
        r.oracleUser = getText(os, kOsUserName);
        r.InstanceOraUser = getText(connect, kConnectUser);
        r.InstanceOraService = getText(connect, kConnectService);
        std::string clear = getPassword(connect, kConnectPassword);
        bool ok = storedForm(clear, r.InstanceOraPasswd);
        wipe(clear);
        clear = getPassword(os, kOsPassword);
        // The second password is not encrypted when the first one failed, but its clear text is
        // still wiped below. Both wipes come before the check of `ok` so that the early return
        // cannot skip them.
        ok = ok && storedForm(clear, r.ntPassword);
        wipe(clear);
        if (!ok) {
            out.fail(-1, "A password of RAC instance [" + r.name + "] cannot be stored");
            return false;
        }
        records.push_back(r);
    }
    return true;
}

// Checks the request, then does everything in one frame: refuses a name in use, creates the
// application ids, sets their storage policies, stores the plan and writes the RAC node rows. The
// order matters, since the plan and the node rows need the instance id that the application ids
// bring.
int createInstance(CNMessageBase& request, Outcome& out) {
    CNMessageBase& properties = object<App::InstanceProperties>(request, kInstanceProperties, false);
    CNMessageBase& instance = object<KrEntities::InstanceEntity>(properties, kInstance, false);
    const std::string name = getText(instance, kInstanceName);
    const unsigned long clientId = static_cast<unsigned long>(getInt(instance, kInstanceClientId));
    const unsigned long appType = static_cast<unsigned long>(getInt(instance, kInstanceAppTypeId));
    if (appType != XMLHandler::kRacAgentType)
        return out.fail(XMLHandler::kWrongAgentType,
                        "Agent type [" + std::to_string(appType) + "] is not the Oracle RAC agent type");
    if (name.empty() || clientId == 0) return out.fail(XMLHandler::kBadRequest, "The request names no instance");
    CNMessageBase& rac = object<App::OracleRACProperties>(properties, kRacProperties, false);
    CNMessageBase& device = object<App::StorageDevice>(rac, kStorageDevice, false);
    const auto dataPolicy = static_cast<unsigned long>(
        getInt(object<KrEntities::StoragePolicyEntity>(device, kDataPolicy, false), kStoragePolicyId));
    const auto logPolicy = static_cast<unsigned long>(
        getInt(object<KrEntities::StoragePolicyEntity>(device, kLogPolicy, false), kStoragePolicyId));
    const int64_t planId = getInt(object<KrEntities::PlanEntity>(properties, kInstancePlan, false), kPlanId);

    std::string err;
    return OperationFrame::run("XMLHandler::createInstance", nullptr, err,
                               FrameOptions().writes().level(7).success(nullptr),
                               [&](OperationFrame& f) -> int {
        out = Outcome();  // a run again starts from no answer
        if (int rc = f.begin()) return out.fail(rc, err);
        std::list<unsigned long> ids;
        std::list<std::string> names;
        if (int rc = ClientApplicationList().getInstanceList(clientId, appType, ids, names, f.tran(), 0))
            return out.fail(rc, "Failed to list the instances of client [" + std::to_string(clientId) + "]");
        // Names are compared without regard to case, so "ORCL" is refused when the client already
        // has "orcl".
        for (const std::string& n : names)
            if (strcasecmp(n.c_str(), name.c_str()) == 0)
                return out.fail(XMLHandler::kNameTaken, "Instance [" + name + "] already exists");

        ApplicationId appId;
        unsigned long instanceId = 0;
        // Both passes use the same client, instance and backup set names and differ only in the
        // subclient.
        for (const char* subclient : {"default", "(command line)"}) {
            AppIdInfo info;
            info.orvaneId = kServerOrvane;
            info.clientId = clientId;
            info.appTypeId = appType;
            info.instanceName = name;
            info.backupSetName = "defaultBackupSet";
            info.subclientName = subclient;
            info.dataArchGrpId = dataPolicy;
            info.logArchGrpId = logPolicy;
            appId.setAppIdInfo(info);
            if (int rc = appId.createApplicationId(f.tran())) return out.fail(rc, appId.getErrorString());
            if (int rc = appId.updateArchiveGroups(dataPolicy, logPolicy, f.tran(), nullptr))
                return out.fail(rc, "Failed to set the storage policies of instance [" + name + "]");
            // Each pass overwrites this, so the id of the last pass is the one used for the plan,
            // the node rows and the answer.
            instanceId = static_cast<unsigned long>(appId.getAppIdInfo().instanceId);
        }
        OracleInstance oracle(instanceId);
        if (planId != 0) {
            if (int rc = oracle.setPlanId(static_cast<int>(planId), f.tran()))
                return out.fail(rc, "Failed to set the plan of instance [" + name + "]");
        }
        // Built inside the frame because each record carries the new instance id. A run again
        // starts with an empty list.
        std::list<OracleRacInstanceInfo> records;
        if (!racRecords(properties, instanceId, records, out)) return out.code;
        AdaptersInterfaceDB facade;
        if (unsigned int rc = facade.setRacInstanceList(records, err, f.tran()))
            return out.fail(static_cast<int>(rc), err);
        if (int rc = f.end(0)) return out.fail(rc, err);
        out.id = static_cast<int64_t>(instanceId);
        return 0;
    });
}

// Replaces the RAC node rows of an existing instance as a whole: the stored rows are read and
// removed, then the request's rows are written. A node left out of the request is therefore
// dropped, and a request without nodes leaves none. Nothing else in the request's instance
// properties is applied here.
int updateInstance(CNMessageBase& request, Outcome& out) {
    CNMessageBase& properties = object<App::InstanceProperties>(request, kInstanceProperties, false);
    CNMessageBase& instance = object<KrEntities::InstanceEntity>(properties, kInstance, false);
    const unsigned long instanceId = static_cast<unsigned long>(getInt(instance, kInstanceId));
    const unsigned long appType = static_cast<unsigned long>(getInt(instance, kInstanceAppTypeId));
    if (appType != XMLHandler::kRacAgentType)
        return out.fail(XMLHandler::kWrongAgentType,
                        "Agent type [" + std::to_string(appType) + "] is not the Oracle RAC agent type");

    std::string err;
    return OperationFrame::run("XMLHandler::updateInstance", nullptr, err,
                               FrameOptions().writes().level(7).success(nullptr),
                               [&](OperationFrame& f) -> int {
        out = Outcome();  // a run again starts from no answer
        if (int rc = f.begin()) return out.fail(rc, err);
        TableWrapper<APP_Application, APP_Application_t> apps(f.name(), f.tran());
        // Matching the agent type as well keeps an id that belongs to another kind of instance
        // from being accepted.
        apps.setWhere("instance = %lu AND appTypeId = %lu", instanceId, appType);
        int code = 0;
        // A negative count signals a failed query, with the reason in `code` and `err`. It must be
        // told apart from 0, which means that there is no such instance.
        const int count = apps.getRowsInTable(code, false, &err);
        if (count < 0) return out.fail(code, err);
        if (instanceId == 0 || count == 0)
            return out.fail(XMLHandler::kBadRequest,
                            "Instance [" + std::to_string(instanceId) + "] is no Oracle RAC instance");

        AdaptersInterfaceDB facade;
        // The removal works on records, not on an instance id, so the stored ones have to be
        // fetched first.
        std::list<OracleRacInstanceInfo> old;
        if (unsigned int rc = facade.getRacInstanceList(instanceId, old, err, f.tran()))
            return out.fail(static_cast<int>(rc), err);
        // Removal comes before the new rows are written. In the other order the old and new rows
        // of a node would stand side by side for a time.
        if (unsigned int rc = facade.removeRacInstanceList(old, err, f.tran()))
            return out.fail(static_cast<int>(rc), err);
        std::list<OracleRacInstanceInfo> records;
        if (!racRecords(properties, instanceId, records, out)) return out.code;
        if (unsigned int rc = facade.setRacInstanceList(records, err, f.tran()))
            return out.fail(static_cast<int>(rc), err);
        if (int rc = f.end(0)) return out.fail(rc, err);
        out.id = static_cast<int64_t>(instanceId);
        return 0;
    });
}

// Writes the error code in both cases, the text only when there is one, and the entity only on
// success. `idField` chooses whether the new id is stored as a client id or as an instance id.
void writeResponse(CNMessageBase& response, const Outcome& out, const MessageField& idField) {
    setInt(response, kErrorCode, out.code);
    if (!out.text.empty()) setText(response, kErrorString, out.text);
    if (out.code == 0) setInt(object<KrEntities::GenericEntity>(response, kResponseEntity, true), idField, out.id);
}

}  // namespace

// `xml` is both input and output: it holds the request on entry and the response after the
// built-in handling returns 0. On that path's error returns it still holds the request and
// `errorText` tells why. Since a refused request also returns 0, a caller must read the error code
// inside the response to learn whether the operation succeeded.
int XMLHandler::handleXMLReq(unsigned long, unsigned long messageType, std::string& xml, std::string& errorText,
                             std::string, unsigned long) {
    Override override;
    {
        Shared& s = shared();
        std::lock_guard<std::mutex> hold(s.lock);
        // Logged before anything is decided, so requests that the override takes and those of
        // unknown types are in the log too.
        s.handled.push_back(HandledRequest{messageType, xml});
        // Copied so that it can be called after the lock is released. The mutex is not recursive,
        // and an override that called handledRequests or setOverride under it would block itself.
        override = s.override;
    }
    int result = 0;
    // An override that returns true has handled the request, and its `result` is returned as it
    // is. With false, `result` is ignored and the built-in handling follows.
    if (override && override(messageType, xml, errorText, result)) return result;
    std::string answer;
    // Covers only reading the request and writing the response. The operation's own result stays
    // in `out`.
    int rc = 0;
    Outcome out;
    if (messageType == kCreatePseudoClient) {
        App::CreatePseudoClientRequest request;
        // A request that cannot be parsed never reaches the operation, and the common check below
        // reports the error. The other two branches work the same way.
        if ((rc = request.unserialize(xml)) == 0) {
            createPseudoClient(request, out);
            App::CreatePseudoClientResponse response;
            writeResponse(object<App::GenericEntityResponse>(response, kResponse, true), out, kEntityClientId);
            rc = response.serialize(answer, false);
        }
    } else if (messageType == kCreateInstance) {
        App::CreateInstanceRequest request;
        if ((rc = request.unserialize(xml)) == 0) {
            createInstance(request, out);
            App::CreateInstanceResponse response;
            writeResponse(object<App::GenericEntityResponse>(response, kResponse, true), out, kEntityInstanceId);
            rc = response.serialize(answer, false);
        }
    } else if (messageType == kUpdateInstanceProperties) {
        App::UpdateInstancePropertiesRequest request;
        if ((rc = request.unserialize(xml)) == 0) {
            updateInstance(request, out);
            App::UpdateInstancePropertiesResponse response;
            App::GenericEntityResponse one;
            writeResponse(one, out, kEntityInstanceId);
            // Unlike the two create responses, this one holds a list of entity responses, and the
            // single outcome becomes its one element.
            list(response, kResponse, true).push_back(one);
            rc = response.serialize(answer, false);
        }
    } else {
        errorText = "Message type [" + std::to_string(messageType) + "] is not handled here";
        EvDebug::Error(kName, "%s", errorText.c_str());
        return -1;
    }
    if (rc != 0) {
        errorText = "The request of message type [" + std::to_string(messageType) +
                    "] cannot be read or answered, error [" + std::to_string(rc) + "]";
        EvDebug::Error(kName, "%s", errorText.c_str());
        return rc;
    }
    // A refusal is only logged here. The response that describes it still goes back to the caller.
    if (out.code != 0) EvDebug::Error(kName, "Request refused: [%d] %s", out.code, out.text.c_str());
    xml = answer;
    return 0;
}

// Returns a copy made under the lock, so the caller can walk it while other threads add requests.
std::vector<XMLHandler::HandledRequest> XMLHandler::handledRequests() {
    Shared& s = shared();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.handled;
}

// Empties the log only and leaves the override in place.
void XMLHandler::clearHandledRequests() {
    Shared& s = shared();
    std::lock_guard<std::mutex> hold(s.lock);
    s.handled.clear();
}

// An empty override brings the built-in handling back. A request that has already taken its copy
// finishes with the earlier override.
void XMLHandler::setOverride(Override override) {
    Shared& s = shared();
    std::lock_guard<std::mutex> hold(s.lock);
    s.override = std::move(override);
}
