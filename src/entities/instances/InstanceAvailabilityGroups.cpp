// SQL Server availability groups of an instance: before the "Availability
// Replicas" and "Availability Group" properties are stored, every replica and
// the group get the client of the server they run on, found by the endpoint
// URL's host, by the clients' network host names, or by the instance names
// in the server's list of SQL clients (asked through the generic
// stored-procedure call). The list is then stored by the object's own
// setProperties, so a derived class that replaces it stores these too.
#include "entities/instances/InstInterfaceDB.h"

#include "foundation/AppConstants.h"
#include "applib/ClientApplicationList.h"
#include "applib/KRClient.h"
#include "applib/PropertyBuilder.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "event/EvEventWrapper.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "util/FXString.h"
#include "xmlmsg/Messages.h"

#include <memory>
#include <vector>

namespace {

constexpr const char* kLog = "setMSSQLAGProperties";
// The server's list of SQL clients and their instances.
constexpr unsigned long kGetSqlClientsMessageId = 519970037;
// An undecodable reply or value: the code and text the XML request path
// gives for an undecodable reply.

// Where a replica and a group keep their endpoint URL, name and client.
struct ElementFields {
    int endpoint;
    int name;
    int client;
    bool isGroup;
};
constexpr ElementFields kReplicaFields{8, 1, 7, false};
constexpr ElementFields kGroupFields{7, 3, 5, true};

// The host of an endpoint URL "scheme//host:port": the text between the
// first "//" and the last ":", when both are present in that order.
bool endpointHost(const std::string& url, std::string& host) {
    const size_t slashes = url.find("//");
    const size_t colon = url.rfind(':');
    if (slashes == std::string::npos || colon == std::string::npos || colon < slashes) return false;
    host = url.substr(slashes + 2, colon - slashes - 2);
    return true;
}

// The host's text before its first "." (empty when it has none).
std::string shortHost(const std::string& host) {
    const size_t dot = host.find('.');
    return dot == std::string::npos ? std::string() : host.substr(0, dot);
}

std::string text(const CNMessageBase& m, int field) {
    return m.isSet(field, 0, 0) ? m.getstring(field, field, 0, 0) : std::string();
}

class Resolver {
public:
    Resolver(App::GetSqlClientAndInstanceResp& sqlClients, void* tran) : m_sqlClients(sqlClients), m_tran(tran) {}

    // Fills the element's client field; false when no way finds a live client.
    bool resolve(CNMessageBase& element, const ElementFields& at) {
        const std::string endpoint = text(element, at.endpoint);
        std::string host;
        const bool hasHost = element.isSet(at.endpoint, 0, 0) && endpointHost(endpoint, host);
        if (hasHost && !host.empty() && byEndpointHost(element, at, host, endpoint)) return true;
        if (hasHost && byNetworkHostName(element, at, host, endpoint)) return true;
        return byInstanceName(element, at);
    }

private:
    void assign(CNMessageBase& element, const ElementFields& at, unsigned long clientId, const std::string& name) {
        m_client.clear();
        m_client.setint64(0, 0, static_cast<int64_t>(clientId), 0, 0);
        m_client.setstring(1, 1, name, 0, 0);
        element.setObjectAccessor(&m_client, at.client, at.client, 0, 0);
    }

    // A live client is assigned; a failed or positive deleted check is logged.
    bool assignIfLive(CNMessageBase& element, const ElementFields& at, KRClient& client, unsigned long clientId,
                      const std::string& host, const std::string& shortName) {
        bool deleted = false;
        if (int rc = client.isDeleted(deleted, m_tran)) {
            EvEventWrapper::DebugSrc(kLog, "Failed to check if the client [%d - %s] is deleted. Error: [%s].",
                                     static_cast<int>(clientId), host.c_str(), client.getErrorString(rc).c_str());
            return false;
        }
        if (deleted) {
            EvEventWrapper::DebugSrc(kLog, "Client [%d - %s] is either deleted or uninstalled.",
                                     static_cast<int>(clientId), host.c_str());
            return false;
        }
        assign(element, at, clientId, shortName);
        return true;
    }

    bool byEndpointHost(CNMessageBase& element, const ElementFields& at, const std::string& host,
                        const std::string& endpoint) {
        KRClient client(host, KR_NAME_NETWORK_HOST, 0, m_tran);
        unsigned long clientId = 0;
        std::string shortName;
        const int idRc = client.getClientId(clientId, m_tran);
        const int nameRc = client.getShortName(shortName, m_tran);
        if (clientId == 0 || shortName.empty()) {
            EvEventWrapper::DebugSrc(kLog,
                                     "Failed to find client id/name for hostname [%s], endpoint [%s]. ErrorCode [%d], [%d]",
                                     host.c_str(), endpoint.c_str(), idRc, nameRc);
            return false;
        }
        return assignIfLive(element, at, client, clientId, host, shortName);
    }

    bool byNetworkHostName(CNMessageBase& element, const ElementFields& at, const std::string& host,
                           const std::string& endpoint) {
        std::list<unsigned long> ids;
        std::list<std::string> names;
        std::string listErr;
        if (int rc = ClientApplicationList::getAllClientNetHostName(2, ids, names, listErr, m_tran))
            EvEventWrapper::DebugSrc(kLog, "Failed to get net hostname list, Error [%d].", rc);
        if (names.empty() || ids.size() != names.size()) {
            EvEventWrapper::DebugSrc(
                kLog, "Invalid list size of net host name and client id, list of clientId [%d], list of net hostname [%d].",
                static_cast<int>(ids.size()), static_cast<int>(names.size()));
            return false;
        }
        const std::string shortName = shortHost(host);
        auto id = ids.begin();
        for (auto name = names.begin(); name != names.end(); ++name, ++id) {
            if (FXString::CompareNoCase(*name, host) != 0 && FXString::CompareNoCase(*name, shortName) != 0) continue;
            KRClient client(2, *id);
            std::string clientName;
            const int nameRc = client.getShortName(clientName, m_tran);
            if (clientName.empty()) {
                if (at.isGroup)
                    EvEventWrapper::DebugSrc(kLog,
                                             "Failed to find short name of net hostname [%s], endpoint [%s]. ErrorCode [%d]",
                                             name->c_str(), endpoint.c_str(), nameRc);
                else
                    EvEventWrapper::DebugSrc(kLog,
                                             "Failed to find client id/name for hostname [%s], endpoint [%s]. ErrorCode [%d]",
                                             host.c_str(), endpoint.c_str(), nameRc);
                continue;
            }
            if (assignIfLive(element, at, client, *id, *name, clientName)) return true;
        }
        return false;
    }

    bool byInstanceName(CNMessageBase& element, const ElementFields& at) {
        const std::string wanted = text(element, at.name);
        auto& sqlClients = m_sqlClients.getlistobject(1, 1, 0, 0);
        for (CNMessageBase& sqlClient : sqlClients) {
            for (CNMessageBase& instance : sqlClient.getlistobject(2, 2, 0, 0)) {
                if (!instance.isSet(1, 0, 0) || FXString::CompareNoCase(instance.getstring(1, 1, 0, 0), wanted) != 0)
                    continue;
                const CNMessageBase& client = sqlClient.getObjectAccessor(false, false, 1, 1, 0, 0, 18, 4);
                assign(element, at, static_cast<unsigned long>(client.getint64(0, 0, 0)), client.getstring(1, 1, 0, 0));
                return true;
            }
        }
        return false;
    }

    App::GetSqlClientAndInstanceResp& m_sqlClients;
    void* m_tran;
    KrEntities::ClientEntity m_client;  // one client element, reused for every assignment
};

// Reads `value` into `message`; logs an undecodable text (as a log line
// shows XML: a text that cannot be read is shown by its length only).
bool decode(const std::string& value, CNMessageBase& message) {
    XMLDecoder decoder;
    if (decoder.unSerialize(value, &message)) return true;
    EvEventWrapper::DebugSrc(kLog, "Unserialize Failed.Input XML[%s]", logXML(value).c_str());
    return false;
}

}  // namespace

unsigned int InstInterfaceDB::setMSSQLAGProperties(unsigned long instanceId,
                                                   const std::list<const ApplProperty*>& properties, bool preservePIT,
                                                   std::string& err, void* tran, int* changeFlags) {
    // No guard of its own: the store is setProperties' own operation.
    OperationFrame f("InstInterfaceDB::setMSSQLAGProperties", tran, err,
                     FrameOptions().writes().noGuard().level(4).success(nullptr).end(FrameEnd::NoCommit));
    f.enter("called with instanceId [%d], [%d] properties and preservePIT [%s]", static_cast<int>(instanceId),
            static_cast<int>(properties.size()), preservePIT ? "True" : "False");

    App::GetSqlClientAndInstanceReq request;
    request.setint64(3, 3, 0, 0, 0);
    std::string requestXml, replyXml, askErr;
    request.serialize(requestXml, false);
    AdaptersInterfaceDB facade;
    facade.executeStoredProcedure(kGetSqlClientsMessageId, requestXml, replyXml, askErr, tran);
    EvEventWrapper::DebugLvl(kLog, 10, "Get MSSQL Instances InputXML passed to SP:[%s].", logXML(requestXml).c_str());
    EvEventWrapper::DebugLvl(kLog, 10, "Get MSSQL Instances OutpuT XML from SP:[%s].", logXML(replyXml).c_str());

    App::GetSqlClientAndInstanceResp sqlClients;
    if (!decode(replyXml, sqlClients)) {
        err = kXmlUnserializeFailedText;
        return kXmlUnserializeFailed;
    }
    Resolver resolver(sqlClients, tran);

    std::vector<std::unique_ptr<ApplProperty>> built;  // released on every way out
    std::list<const ApplProperty*> toStore;
    for (const ApplProperty* p : properties) {
        std::string value = p->getValue();
        if (p->getName() == KR_MSSQL_AG_AVAILABILITY_REPLICAS) {
            App::SQLAvailabilityReplicas replicas;
            if (!decode(value, replicas)) {
                err = kXmlUnserializeFailedText;
                return kXmlUnserializeFailed;
            }
            std::vector<CNMessageBase> kept;
            for (CNMessageBase& replica : replicas.getlistobject(1, 1, 0, 0))
                if (resolver.resolve(replica, kReplicaFields)) kept.push_back(replica);
            replicas.setlistobject(1, 1, &kept, 0, 0);
            replicas.serialize(value, true);
            EvEventWrapper::DebugLvl(kLog, 10, "Saving Availability Replicas to DB:[%s].", logXML(value).c_str());
        } else if (p->getName() == KR_MSSQL_AG_AVAILABILITY_GROUP) {
            App::SQLAvailabilityGroup group;
            if (!decode(value, group)) {
                err = kXmlUnserializeFailedText;
                return kXmlUnserializeFailed;
            }
            if (!resolver.resolve(group, kGroupFields)) {
                EvEventWrapper::DebugLvl(
                    kLog, 3, "Availability Group cannot be saved as primary Replicas is not configured on HB:[%s].",
                    logXML(p->getValue()).c_str());
                return kOperationFailed;
            }
            group.serialize(value, true);
        }
        built.emplace_back(PropertyBuilder::build(p->getName(), p->getType(), value, 0));
        toStore.push_back(built.back().get());
    }
    return setProperties(instanceId, toStore, preservePIT, err, tran, changeFlags);
}
