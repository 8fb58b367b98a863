// Extended properties of a node of the entity tree, addressed by its five
// ids (client, agent type, instance, backup set, subclient); versioned rows
// (current while modified = 0) with the MD5 digest of the value. No key, no
// identity, no order.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_ExtendedProperties_COLUMNS(COL)                                                            \
    COL(clientId, i) COL(appTypeId, i) COL(instance, i) COL(backupSet, i) COL(subclientId, i)          \
    COL(attrType, i) COL(attrName, s129) COL(attrVal, s) COL(MD5, s65) COL(created, x) COL(modified, x) \
    COL(ccpId, i)
#define APP_ExtendedProperties_KEYS(K)
#define APP_ExtendedProperties_FKEYS(F) F("APP_Client", "clientId", "id")

KRDB_TABLE(APP_ExtendedProperties, "APP_ExtendedProperties", "", "", "")
