// The scope of a log-monitoring policy: one row per associated entity, its
// kind in flags (2 every client, 3 a client, 28 a client group, 46 a media
// agent, 61 a directory provider, ...); exclude 1 on a client row leaves
// that client out. created is seconds since 1970 in 32 bits.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_MonitorAssocEntity_COLUMNS(COL)                                                          \
    COL(monitorAssocId, i) COL(monitorPolicyId, i) COL(orvaneId, i) COL(flags, i) COL(created, i)    \
    COL(clientGroupId, i) COL(clientId, i) COL(exclude, i)
#define APP_MonitorAssocEntity_KEYS(K) K("monitorAssocId") K("orvaneId")
#define APP_MonitorAssocEntity_FKEYS(F) \
    F("APP_MonitoringPolicy", "monitorPolicyId, orvaneId", "monitorPolicyId, orvaneId")

KRDB_TABLE(APP_MonitorAssocEntity, "APP_MonitorAssocEntity", "1.2.190.1", "monitorAssocId, orvaneId",
           "monitorAssocId")
