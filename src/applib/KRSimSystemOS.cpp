// Reads a client's operating-system kind for the system operating-system stand-in.
#include "applib/KRSimSystemOS.h"

#include "applib/KRClient.h"

#include "Db/Tbl/simOperatingSystem.h"
#include "db/layer/DBtable.h"

#include <strings.h>

int KRSimSystemOS::getClientOS(unsigned long clientId, void* tran) {
    KRClient client(clientId);
    int osId = 0;
    // The client yields the operating-system id, and that id then selects the row. A failure in
    // either step becomes kUnknown, so the database code is lost to the caller.
    if (client.getOperatingSystemId(osId, tran) != 0) return kUnknown;
    SimOperatingSystem os(static_cast<DBtran*>(tran));
    os.setWhere("id = %d", osId);
    if (getOneRow(&os, false, -1, 0) != 0) return kUnknown;
    const char* type = os.getDataPtr()->Type;
    if (strcasecmp(type, "Unix") == 0) return kUnix;
    if (strcasecmp(type, "Windows") == 0) return kWindows;
    // Reached only when a row was read, which keeps an unlisted Type distinct from kUnknown.
    return kOther;
}
