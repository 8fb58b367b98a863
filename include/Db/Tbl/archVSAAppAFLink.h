// Archive-file links of virtual-server backups: a child archive file linked
// to its parent's index archive file, per copy, with the virtual machine's
// GUID. The writers supply every id: no identity column.
#pragma once
#include "foundation/KRDBBinding.h"

#define ArchVSAAppAFLink_COLUMNS(COL)                                                              \
    COL(ParentIndexAFId, i) COL(childAFId, i) COL(orvaneId, i) COL(flags, i) COL(VMGUID, s1025) \
    COL(mountVMGUID, s1025) COL(copyId, i)
#define ArchVSAAppAFLink_KEYS(K) K("childAFId") K("orvaneId") K("copyId")
#define ArchVSAAppAFLink_FKEYS(F) F("archFile", "childAFId, orvaneId", "id, orvaneId")

KRDB_TABLE(ArchVSAAppAFLink, "archVSAAppAFLink", "1.3.42.4", "childAFId, orvaneId, copyId", "")
