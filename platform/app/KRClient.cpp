// Reads a client's operating-system kind to tell NAS and non-NDMP clients.
#include "app/KRClient.h"

#include "Db/Tbl/APP_Client.h"
#include "Db/Tbl/simOperatingSystem.h"
#include "db/DBcodes.h"
#include "db/DBtable.h"

#include <strings.h>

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
