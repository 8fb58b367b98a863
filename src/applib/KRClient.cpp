// Reads a client's row and its operating-system kind for the client stand-in,
// and finds a client's id by its name or network host name.
#include "applib/KRClient.h"

#include "applib/ClientProperties.h"

#include "Db/Tbl/APP_Client.h"
#include "Db/Tbl/simOperatingSystem.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtable.h"
#include "foundation/SqlSafe.h"

#include <cstdint>
#include <strings.h>

// Works in two steps: the client's row gives the operating-system id, and that id selects the type
// row. A missing client is returned as a failure, but a missing operating-system row is not.
int KRClient::readOperatingSystem(std::string& type, std::string& subType, void* tran) {
    type.clear();
    subType.clear();
    DBtran* t = static_cast<DBtran*>(tran);
    APP_Client client(t);
    client.setWhere("id = %lu", m_clientId);
    int rc = getOneRow(&client, false, -1, 0);
    if (rc != 0) return rc;
    SimOperatingSystem os(t);
    os.setWhere("id = %d", client.getDataPtr()->simOperatingSystemId);
    rc = getOneRow(&os, false, -1, 0);
    // Both texts are still empty here, so the NAS and non-NDMP comparisons come out false.
    if (rc == 100) return 0;
    if (rc != 0) return rc;
    type = os.getDataPtr()->Type;
    subType = os.getDataPtr()->SubType;
    return 0;
}

int KRClient::isNASClient(bool& isNAS, void* tran) {
    std::string type, subType;
    int rc = readOperatingSystem(type, subType, tran);
    if (rc != 0) return rc;
    isNAS = strcasecmp(type.c_str(), "NAS") == 0;
    return 0;
}

int KRClient::isNonNDMPClient(bool& isNonNDMP, void* tran) {
    std::string type, subType;
    int rc = readOperatingSystem(type, subType, tran);
    if (rc != 0) return rc;
    isNonNDMP = strcasecmp(subType.c_str(), "NonNDMP") == 0;
    return 0;
}

// Fills the fields the getters answer from. Each call reads the row again and overwrites them,
// including a release set by setReleaseId but not yet written by update. On failure the earlier
// fields and m_lookedUp stay as they were.
int KRClient::lookup(void* tran) {
    APP_Client client(static_cast<DBtran*>(tran));
    client.setWhere("id = %lu", m_clientId);
    int rc = getOneRow(&client, false, -1, 0);
    if (rc != 0) {
        // A missing client needs no stored text, because getErrorString has its own for that code.
        if (rc != DB_NO_DATA) m_lastError = client.getErrorStr(rc);
        return rc;
    }
    const APP_Client_t* r = client.getDataPtr();
    // Going through uint32_t stops sign extension: a stored -1 becomes 4294967295, not a value
    // with the upper bits of a 64-bit unsigned long set.
    m_status = static_cast<unsigned long>(static_cast<uint32_t>(r->status));
    m_releaseId = static_cast<unsigned long>(static_cast<uint32_t>(r->releaseId));
    m_osId = r->simOperatingSystemId;
    m_krdPort = static_cast<unsigned long>(static_cast<uint32_t>(r->krdPort));
    m_skewTime = r->clientSkewTime;
    m_hostname = r->net_hostname;
    m_shortName = r->name;
    m_lookedUp = true;
    return 0;
}

int KRClient::ensureLookedUp() { return m_lookedUp ? 0 : lookup(nullptr); }

int KRClient::getStatus(unsigned long& status) {
    int rc = ensureLookedUp();
    if (rc == 0) status = m_status;
    return rc;
}

int KRClient::getReleaseId(unsigned long& releaseId) {
    int rc = ensureLookedUp();
    if (rc == 0) releaseId = m_releaseId;
    return rc;
}

int KRClient::getOperatingSystemId(int& osId) {
    int rc = ensureLookedUp();
    if (rc == 0) osId = m_osId;
    return rc;
}

// `tran` matters only for the first read; once the row is held, later changes in the database are
// not seen until lookup runs again.
int KRClient::getReleaseId(unsigned long& releaseId, void* tran) {
    int rc = m_lookedUp ? 0 : lookup(tran);
    if (rc == 0) releaseId = m_releaseId;
    return rc;
}

int KRClient::getOperatingSystemId(int& osId, void* tran) {
    int rc = m_lookedUp ? 0 : lookup(tran);
    if (rc == 0) osId = m_osId;
    return rc;
}

// Reads the row on every call, unlike getNetworkHostnameMangled, which is content with the row
// already held.
int KRClient::getNetworkHostname(std::string& hostname, void* tran) {
    int rc = lookup(tran);
    if (rc == 0) hostname = m_hostname;
    return rc;
}

int KRClient::getKRDPort(unsigned long& port, void* tran) {
    int rc = m_lookedUp ? 0 : lookup(tran);
    if (rc == 0) port = m_krdPort;
    return rc;
}

int KRClient::getName(std::string& name, void* tran) {
    int rc = m_lookedUp ? 0 : lookup(tran);
    if (rc == 0) name = m_shortName;
    return rc;
}

int KRClient::getNetworkHostnameMangled(std::string& hostname, void* tran) {
    int rc = m_lookedUp ? 0 : lookup(tran);
    if (rc == 0) hostname = m_hostname;
    return rc;
}

int KRClient::getClientId(unsigned long& id, void* tran) {
    if (m_name.empty() && m_clientId != 0) {
        // Known by its id: the id once the client is confirmed to exist.
        if (int rc = lookup(tran)) return rc;
        id = m_clientId;
        return 0;
    }
    APP_Client client(static_cast<DBtran*>(tran));
    client.setWhere(m_byHostName ? "net_hostname = N'%s'" : "name = N'%s'", krdb::sqlText(m_name).c_str());
    // Several clients may share the name; ordering by id makes the lowest one the answer, so
    // accepting DB_MULTIPLE_ROWS below stays repeatable.
    client.setOrderBy("id");
    int rc = getOneRow(&client, false, -1, 0);
    if (rc != 0 && rc != DB_MULTIPLE_ROWS) {
        if (rc != DB_NO_DATA) m_lastError = client.getErrorStr(rc);
        return rc;
    }
    // Keeping the id lets lookup and the calls built on it work for a client known by name; before
    // this they would search for id 0.
    m_clientId = static_cast<unsigned long>(client.getDataPtr()->id);
    id = m_clientId;
    return 0;
}

int KRClient::getShortName(std::string& name, void* tran) {
    if (m_clientId == 0 && !m_name.empty()) {
        unsigned long id = 0;
        // The local id is only a receiver; what counts is that getClientId sets m_clientId for the
        // lookup below.
        if (int rc = getClientId(id, tran)) return rc;
    }
    if (int rc = lookup(tran)) return rc;
    name = m_shortName;
    return 0;
}

int KRClient::isDeleted(bool& deleted, void* tran) {
    int rc = lookup(tran);
    if (rc != 0) return rc;
    // Status 6 gives 6 & 2 = 2, deleted; status 4 gives 0, not deleted. The lookup above makes
    // this the stored status, not a remembered one.
    deleted = (m_status & kDeletedBit) != 0;
    return 0;
}

int KRClient::getClientSkewTime(long& skew, void* tran) {
    int rc = m_lookedUp ? 0 : lookup(tran);
    if (rc == 0) skew = m_skewTime;
    if (rc == DB_NO_DATA) skew = 0;
    return rc;
}

// Only the id is needed, so the client's row is not read when the id is already known.
int KRClient::isRacClient(bool& isRac, void* tran) {
    if (m_clientId == 0 && !m_name.empty()) {
        unsigned long id = 0;
        if (int rc = getClientId(id, tran)) return rc;
    }
    return ClientProperties(m_clientId).isRacPseudoClient(isRac, tran);
}

std::string KRClient::getErrorString(int code) const {
    if (code == 0) return "";
    if (code == DB_NO_DATA) return "Client not found";
    // m_lastError holds the latest text recorded by lookup, getClientId or update, whatever code
    // is passed in, so ask right after the failing call.
    return m_lastError.empty() ? "Database error " + std::to_string(code) : m_lastError;
}

// Changes only the held copy; call update next, since a lookup in between puts the stored release
// back.
int KRClient::setReleaseId(unsigned long releaseId) {
    if (!m_lookedUp) return DB_NO_DATA;
    m_releaseId = releaseId;
    return 0;
}

int KRClient::update(void* tran) {
    if (!m_lookedUp) return DB_NO_DATA;
    APP_Client client(static_cast<DBtran*>(tran));
    client.setWhere("id = %lu", m_clientId);
    // The column keeps the low 32 bits, as lookup reads them back.
    int rc = client.rowUpdate("releaseId = %d", static_cast<int>(static_cast<uint32_t>(m_releaseId)));
    if (rc != 0 && rc != DB_NO_DATA) m_lastError = client.getErrorStr(rc);
    return rc;
}
