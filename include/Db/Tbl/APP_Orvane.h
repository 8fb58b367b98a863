// The Orvane records: the local one (id 2) and the others the configuration knows.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_Orvane_COLUMNS(COL)                                                                          \
    COL(id, i) COL(number, i) COL(clientId, i) COL(parentId, i) COL(aliasName, s513) COL(flags, i)        \
    COL(refTime, x) COL(userName, s513) COL(userPassword, s2049, secret) COL(smtpServer, s513) COL(timeZone, s2049) \
    COL(ipAddress, s51) COL(modified, x) COL(ovOpMode, i) COL(drIpAddress, s51) COL(encNumber, s513)      \
    COL(hbGUID, s81) COL(type, i)
#define APP_Orvane_KEYS(K) K("id")
#define APP_Orvane_FKEYS(F) F("APP_Orvane", "parentId", "id")

KRDB_TABLE(APP_Orvane, "APP_Orvane", "1.20.278.3", "id", "id")
