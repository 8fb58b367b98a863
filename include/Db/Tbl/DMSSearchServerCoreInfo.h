// One row per search-server core: the cloud it belongs to (CloudId), the
// client that hosts it (ClientId), its sizes and counters. The library reads
// ClientId, CollectionSize and failedItems, counts rows and deletes rows.
#pragma once
#include "foundation/KRDBBinding.h"

#define DMSSearchServerCoreInfo_COLUMNS(COL)                                                            \
    COL(CoreId, i) COL(CoreName, s513) COL(OrvaneId, i) COL(CloudId, i) COL(ClientId, i) COL(CreateTime, t) \
    COL(SoftState, i) COL(Enabled, i) COL(Attributes, i) COL(ServiceLink, s2001) COL(CoreRoles, i)       \
    COL(CollectionSize, b) COL(FreeSpace, b) COL(OccupiedSpace, b) COL(Description, s) COL(skippedItems, b) \
    COL(failedItems, b) COL(numFiles, b) COL(numEmails, b) COL(status, i) COL(CloudType, i) COL(PortNo, i) \
    COL(NodeProps, s) COL(modifiedTime, i) COL(TotalSpace, b)
#define DMSSearchServerCoreInfo_KEYS(K) K("CoreId")
#define DMSSearchServerCoreInfo_FKEYS(F)

KRDB_TABLE(DMSSearchServerCoreInfo, "DMSSearchServerCoreInfo", "1.4.200.6", "CoreId", "CoreId")
