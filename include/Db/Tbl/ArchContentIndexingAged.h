// Aged content-index entries: cloudId holds the id of a cloud-node row (or of
// a property row below one) of APP_ComponentProp. No key, no identity, no
// ordering; the library only deletes rows, through its callers' filters.
#pragma once
#include "foundation/KRDBBinding.h"

#define ArchContentIndexingAged_COLUMNS(COL)                                                          \
    COL(archFileId, i) COL(orvaneId, i) COL(cloudId, i) COL(appId, i) COL(pruneType, i) COL(agedFlag, i) \
    COL(operationType, i) COL(jobId, i)
#define ArchContentIndexingAged_KEYS(K)
#define ArchContentIndexingAged_FKEYS(F)

KRDB_TABLE(ArchContentIndexingAged, "archContentIndexingAged", "1.9.2.4", "", "")
