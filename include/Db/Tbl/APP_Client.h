// One row per client of the Orvane.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_Client_COLUMNS(COL)                                                                       \
    COL(id, i) COL(name, s511) COL(simOperatingSystemId, i) COL(net_hostname, s511)                   \
    COL(client_password, s511, secret) COL(refTime, x) COL(modified, x) COL(offlineEntity, i)                 \
    COL(offlineTimeStamp, x) COL(hbHostName, s511) COL(clientDescription, s) COL(jobResultDir, s511)  \
    COL(clientSkewTime, i) COL(krdPort, i) COL(evtmgrPort, i) COL(status, i) COL(releaseId, i)        \
    COL(spaceCheckFlags, i) COL(ccpId, i) COL(ccpTime, x) COL(origOVId, i) COL(GUID, s65)             \
    COL(specialClientFlags, i) COL(displayName, s511)
#define APP_Client_KEYS(K) K("id")
#define APP_Client_FKEYS(F) F("simOperatingSystem", "simOperatingSystemId", "id") F("simAllTessarRel", "releaseId", "id")

KRDB_TABLE(APP_Client, "APP_Client", "1.63.2.10", "id", "id")
