// Network topology look-ups of the main facade: the port mappings (TPPM) of
// a directory domain or of an entity, the directory-service providers of a
// service type, the media agents of an Orvane with their resolved addresses,
// and the clients outside the central server's or a media agent's network.
// All read only. Names a caller passes are quoted as values (quotes doubled)
// before they reach a condition.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"

#include "Db/Proc/AppGetClientsForMAOutsideMA.h"
#include "Db/Proc/AppGetClientsOutsideHB.h"
#include "Db/Proc/AppGetMAList.h"
#include "Db/Tbl/APP_FirewallTPPM.h"
#include "Db/Tbl/UMDSProviders.h"
#include "applib/KRClient.h"
#include "event/EvDebug.h"
#include "net/CZuIPAddr.h"
#include "xmlmsg/Messages.h"

#include <cstdint>

namespace {

constexpr const char* kTppmSource = "AdaptersInterfaceDB::getTppmMapping()";
// The port a directory provider's mapping answers for in the list query.
constexpr int kDirectoryPort = 389;

// The row of the HB or MA variant: the same five columns under other names.
struct OutsideRow {
    int clientId, network, connection, proxy;
    const char* name;
};
OutsideRow outsideRow(const AppGetClientsOutsideHB_t& r) {
    return {r.clientId, r.networkWithHB, r.connectionWithHB, r.proxyClientIdHB, r.clientName};
}
OutsideRow outsideRow(const AppGetClientsForMAOutsideMA_t& r) {
    return {r.clientId, r.networkWithMA, r.connectionWithMA, r.proxyClientIdMA, r.clientName};
}

// Every row of a clients-outside procedure as a FirewallTrivialConf appended
// to `out`; 0 after the last row, else the code with its text in err and the
// failure line (the entries read before it stay).
template <class P>
unsigned int listOutside(OperationFrame& f, P& p, std::vector<FirewallTrivialConf>& out, const char* failure) {
    FirewallTrivialConf entry;
    int count = 0;
    int rc = f.getNextRows(p, count, [&](const auto& r) {
        OutsideRow row = outsideRow(r);
        entry.client.clientId = row.clientId;
        entry.client.clientName = row.name ? row.name : "";
        entry.networkType = row.network;
        entry.connectionType = row.connection;
        entry.proxyClientId = static_cast<int64_t>(row.proxy);
        out.push_back(entry);
    });
    if (rc != 0) EvDebug::Debug(f.name(), failure, rc);
    return static_cast<unsigned int>(rc);
}

}  // namespace

unsigned int AdaptersInterfaceDB::getTppmMapping(std::string entityName, int port, unsigned long& clientId,
                                                 std::string& clientName, int& mappedPort, std::string& err,
                                                 void* tran) {
    (void)tran;
    (void)err;
    std::string ownErr;  // err is not touched
    OperationFrame f(kTppmSource, nullptr, ownErr, FrameOptions().noGuard().success(nullptr));
    f.begin();
    auto noClient = [&] {
        clientId = 1;
        clientName = "NO CLIENT";
        mappedPort = 0;
    };
    UMDSProviders providers(nullptr);
    providers.setWhere("domainName = '%s'", krdb::sqlText(entityName).c_str());
    int providerId = 0;
    int rc = f.getOneRow(providers, [&](const UMDSProviders_t& r) { providerId = r.id; });  // the first of several
    if (rc == DB_NO_DATA) {
        noClient();
        return 0;
    }
    if (rc != DB_SUCCESS) {
        EvDebug::Debug(kTppmSource, "Failed to get id for toEntityName [%s] with errorCode [%d] ", entityName.c_str(),
                       rc);
        return static_cast<unsigned int>(rc);
    }

    APP_FirewallTPPM mappings(nullptr);
    mappings.setWhere("toEntityId = %d AND toPortNumber = %d AND tppmType = %d", providerId, port,
                      static_cast<int>(TPPM_TYPE_DIRECTORY_PROVIDER));
    rc = f.fetchOnce(mappings, [&](const APP_FirewallTPPM_t& r) {
        clientId = static_cast<unsigned long>(static_cast<long>(r.fromEntityId));
        mappedPort = r.fromPortNumber;
    });
    if (rc == DB_SUCCESS) {
        KRClient(clientId).getName(clientName, nullptr);
        return 0;
    }
    if (rc == DB_NO_DATA) {
        noClient();
        f.trace("No TPPM Mapping found for Entity [%s] and Port [%d] ", entityName.c_str(), port);
        return 0;
    }
    f.error("Failed to get TPPM Mapping for entity [%s] with errorCode [%d] ", entityName.c_str(), rc);
    return static_cast<unsigned int>(rc);
}

unsigned int AdaptersInterfaceDB::getTppmMapping(std::vector<proxyTPPM>& out, TPPMType type, unsigned long entityId,
                                                 int port, std::string& err, void* tran) {
    std::string ownErr;  // err is not touched
    (void)err;
    OperationFrame f(kTppmSource, nullptr, ownErr, FrameOptions().noGuard().success(nullptr));
    f.begin();
    const bool provider = type == TPPM_TYPE_DIRECTORY_PROVIDER;
    APP_FirewallTPPM mappings(nullptr);
    if (provider) {
        // The provider id as the decimal text the mapping keeps in tppmParams.
        mappings.setWhere("tppmParams = '%s' AND toPortNumber = %d AND tppmType = %d AND status = 1",
                          std::to_string(static_cast<long>(entityId)).c_str(), kDirectoryPort,
                          static_cast<int>(type));
    } else {
        mappings.setWhere("toEntityId = %ld AND toPortNumber = %d AND tppmType = %d AND status = 1",
                          static_cast<long>(entityId), port, static_cast<int>(type));
    }
    int count = 0;
    int rc = f.getNextRows(mappings, count, [&](const APP_FirewallTPPM_t& r) {
        proxyTPPM p;
        p.port = provider ? r.toPortNumber : r.fromPortNumber;
        p.clientId = static_cast<uint64_t>(static_cast<int64_t>(provider ? r.toEntityId : r.fromEntityId));
        KRClient client(static_cast<unsigned long>(p.clientId));
        client.getName(p.clientName, tran);
        client.getNetworkHostnameMangled(p.hostName, nullptr);
        out.push_back(p);
    });
    if (rc != 0)
        EvDebug::Debug(kTppmSource, "Failed to get TPPM Mapping for entity [%lu] with Error [%d ...\n%s]. ", entityId,
                       rc, ownErr.c_str());
    return static_cast<unsigned int>(rc);
}

unsigned int AdaptersInterfaceDB::getTppmMapping(std::vector<proxyTPPM>& out, TPPMType type, std::string entityName,
                                                 int port, std::string& err, void* tran) {
    unsigned long entityId = 0;
    if (type >= 0 && type <= 3) {
        KRClient(entityName, false, 0).getClientId(entityId, tran);
    } else if (type == TPPM_TYPE_DIRECTORY_PROVIDER) {
        UMDSProviders providers(nullptr);
        providers.setWhere("hostName = '%s'", krdb::sqlText(entityName).c_str());
        // The caller's err is not the read's: it names a directory that is not found.
        SideRead read(kTppmSource);
        int rc = read.getOneRow(providers, [&](const UMDSProviders_t& r) {  // the first of several
            entityId = static_cast<unsigned long>(static_cast<long>(r.id));
        });
        if (rc == DB_NO_DATA) {
            err = entityName;
            return 0;
        }
        if (rc != DB_SUCCESS) {
            EvDebug::Debug(kTppmSource, "Failed to get details of AD [%s] with Error [%d ...\n%s]. ",
                           entityName.c_str(), rc, read.text().c_str());
            return static_cast<unsigned int>(-1);
        }
    }
    return getTppmMapping(out, type, entityId, port, err, tran);  // through the virtual table
}

unsigned int AdaptersInterfaceDB::getProvidersList(std::list<unsigned long>& ids, std::list<std::string>& hostNames,
                                                   std::list<std::string>& domainNames, std::list<bool>& enabled,
                                                   std::list<unsigned long>& flags, std::string& err,
                                                   unsigned long serviceType, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getProvidersList", tran, err);
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    TableWrapper<UMDSProviders, UMDSProviders_t> t(f.name(), f.tran());
    t.setWhere("id > 0 and serviceType = %lu", serviceType);
    int rc = f.fetchAll(t, [&](const UMDSProviders_t& r) {
        f.trace("Got id[%d], hostname[%s], domainName[%s], enabled[%d], flags[%d]", r.id, r.hostName, r.domainName,
                r.enabled, r.flags);
        ids.push_back(static_cast<unsigned long>(static_cast<long>(r.id)));
        hostNames.push_back(r.hostName);
        domainNames.push_back(r.domainName);
        enabled.push_back(r.enabled != 0);
        flags.push_back(static_cast<unsigned long>(static_cast<long>(r.flags)));
    });
    return static_cast<unsigned int>(f.end(rc));
}

unsigned int AdaptersInterfaceDB::getMAList(unsigned long orvaneId, std::string& xml, std::string& err, void* tran) {
    err.clear();
    OperationFrame f("AdaptersInterfaceDB::getMAList", tran, err,
                     FrameOptions().end(FrameEnd::NoCommit).success(nullptr));
    f.enter("called with parameter OrvaneId [%d]", static_cast<int>(orvaneId));
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    AppGetMAList p(f.tran());
    if (int rc = CNMessageBase::Initialize()) {
        f.traceVia(FrameTrace::DebugUnlevelled, 0, "ErrorCode [%d] returned from CNMessageBase::Initialize", rc);
        err = "Unable to initialize XML Platform";
        return static_cast<unsigned int>(rc);
    }
    App::MAList list;
    std::vector<App::MADetails> agents;
    p.setValues(static_cast<int>(orvaneId));
    bool anyRow = false;
    int count = 0;
    int rc = f.getNextRows(p, count, [&](const AppGetMAList_t& r) {
        anyRow = true;
        // The whole host name is resolved: a name cut to a buffer would name
        // another host.
        const std::string name = r.name;
        const std::string host = r.hostname;
        App::MADetails ma;
        ma.setstring(1, 1, name, 0, 0);
        ma.setstring(2, 5, host, 0, 0);
        std::vector<CZuIPAddr> addresses;
        CZuError e = CZuIPAddr::GetAllByName(host, addresses, 0);
        if (e.IsError()) {
            f.trace("GetAllByName() failed to fetch the IP Address corresponding to the host name [%s] with "
                    "errorString [%s]",
                    host.c_str(), e.AsString().c_str());
            return;
        }
        std::vector<Common::IPAddress> ips;
        for (const CZuIPAddr& a : addresses) {
            Common::IPAddress ip;
            ip.setint64(1, 1, a.GetAddressFamilyString() == "IPv6" ? 128 : 32, 0, 0);
            std::string text;
            a.GetAddressString(text);
            ip.setstring(2, 2, text, 0, 0);
            ips.push_back(ip);
        }
        ma.setlistobject(4, 10, &ips, 0, 0);
        agents.push_back(ma);
    });
    // A failed read is reported, never taken for the end of the list.
    if (rc != 0) return static_cast<unsigned int>(rc);
    if (!anyRow) f.trace("SP APPGetMAList did not return any data");
    list.setlistobject(1, 1, &agents, 0, 0);
    if (list.serialize(xml, false) != 0) {
        f.traceVia(FrameTrace::DebugUnlevelled, 0, "Error in unserializing App::MAList into XML string");
        return kXmlUnserializeFailed;
    }
    return 0;
}

unsigned int AdaptersInterfaceDB::getListOfClientsOutsideHBNetwork(std::vector<FirewallTrivialConf>& out,
                                                                   std::string& err, void* tran) {
    (void)tran;
    OperationFrame f("AdaptersInterfaceDB::getListOfClientsOutsideHBNetwork()", nullptr, err,
                     FrameOptions().noGuard().success(nullptr));
    f.begin();
    AppGetClientsOutsideHB p(nullptr);
    return listOutside(f, p, out, "Failed to get List of Clients Outside HB with errorCode [%d] ");
}

unsigned int AdaptersInterfaceDB::getClientsForMAOutsideMANetwork(std::vector<FirewallTrivialConf>& out,
                                                                  unsigned long mediaAgentId, std::string& err,
                                                                  void* tran) {
    (void)tran;
    OperationFrame f("AdaptersInterfaceDB::getClientsForMAOutsideMANetwork()", nullptr, err,
                     FrameOptions().noGuard().success(nullptr));
    f.begin();
    AppGetClientsForMAOutsideMA p(nullptr);
    p.setValues(static_cast<int>(mediaAgentId));
    return listOutside(f, p, out, "Failed to get List of Clients Outside MA with errorCode [%d] ");
}
