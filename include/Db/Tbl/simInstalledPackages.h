// The packages installed on each client, one row per client and package.
#pragma once
#include "foundation/KRDBBinding.h"

#define SimInstalledPackages_COLUMNS(COL)                                                                  \
    COL(id, i) COL(ClientId, i) COL(simPackageID, i) COL(OpTime, t) COL(OpType, s26) COL(UserID, i)       \
    COL(HighestSP, i) COL(AdditionalPatches, s) COL(MissingPatches, s) COL(Node, s511) COL(IsActive, i)   \
    COL(SpMinorVersion, i) COL(Baseline, i) COL(BaselineDeltaSP, s) COL(BaselineDeltaUpdate, s)           \
    COL(SPVersionId, i) COL(UPNumber, i)
#define SimInstalledPackages_KEYS(K) K("ClientId") K("simPackageID")
#define SimInstalledPackages_FKEYS(F) F("APP_client", "ClientId", "id") F("simPackage", "simPackageID", "id")

KRDB_TABLE(SimInstalledPackages, "simInstalledPackages", "1.15.276.7", "ClientId, simPackageID", "id")
