// One row per application id (subclient): the chain of client, agent type,
// instance and backup set above it, its name, state bits, GUID and the
// archive groups of its data and logs.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_Application_COLUMNS(COL)                                                                   \
    COL(id, i) COL(clientId, i) COL(appTypeId, i) COL(instance, i) COL(backupSet, i) COL(appNumber, i) \
    COL(dataArchGrpID, i) COL(logArchGrpID, i) COL(refTime, x) COL(modified, x) COL(subclientName, s257) \
    COL(subclientStatus, i) COL(ccpId, i) COL(ccpTime, x) COL(origOVId, i) COL(GUID, s65)
#define APP_Application_KEYS(K) K("id")
// Registered as the database layer knows them: "APP_client" and "dataArchGrpId"
// in their own letter case, and the log archive group's key replacing the
// data archive group's one (one entry per referenced table).
#define APP_Application_FKEYS(F)                                                          \
    F("APP_client", "clientId", "id") F("APP_wLAType", "appTypeId", "type")               \
    F("APP_InstanceName", "instance", "id") F("APP_BackupSetName", "backupSet", "id")     \
    F("archGroup", "dataArchGrpId", "id") F("archGroup", "logArchGrpID", "id")

KRDB_TABLE(APP_Application, "APP_Application", "1.38.2.9", "id", "id")
