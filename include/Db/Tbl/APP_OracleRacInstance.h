// Node instances of Oracle RAC databases: one row per instance of a RAC
// database on one physical node. Column names keep their database spelling.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_OracleRacInstance_COLUMNS(COL)                                                              \
    COL(id, i) COL(instaceId, i) COL(clientId, i) COL(name, s511) COL(oracleHome, s511)                  \
    COL(oracleUser, s511) COL(parellelInstance, s511) COL(InstanceOraUser, s511)                         \
    COL(InstanceOraPasswd, s511, secret) COL(InstanceOraService, s511) COL(tnsAdmin, s511) COL(threadId, i)      \
    COL(instanceNumber, i) COL(flag, i) COL(status, i) COL(sbtLibName, s511) COL(ntPassword, s511, secret)
#define APP_OracleRacInstance_KEYS(K) K("id")
#define APP_OracleRacInstance_FKEYS(F) F("APP_Client", "clientId", "id") F("APP_InstanceName", "instaceId", "id")

KRDB_TABLE(APP_OracleRacInstance, "APP_OracleRacInstance", "1.8.294.2", "id", "id")
