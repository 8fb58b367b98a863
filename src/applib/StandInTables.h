// Tables of the application-library stand-ins' own: what the platform keeps
// in its archive, replication and content-index services, which this
// database has no table for. Declared as data like the product's tables, so
// a fresh database has them and tests seed and check them with SQL. Only the
// stand-ins of src/applib read and write them.
//
//   AppReplicationDataPath  the replication data path of a storage policy
//                           (archGroup id): its flag, destination host
//                           (client id) and common base folder
//   AppArchConfig           the archive configuration of an application id:
//                           the first value of its record (absent: 0)
//   AppArchiveEntry         archive entries of an application id
//   AppOnlineContentIndex   online content-index entries of an application id
//                           in a content-index cloud of an Orvane
//   AppSubclientCICloud     the content-index cloud of a subclient
//   AppConsistencyPoint     consistency points of a replication set
//                           (a backup-set id)
#pragma once
#include "foundation/KRDBBinding.h"

#define AppReplicationDataPath_COLUMNS(COL) \
    COL(storagePolicyId, i) COL(flag, i) COL(destHostId, i) COL(commonBaseFolder, s1025)
#define AppReplicationDataPath_KEYS(K) K("storagePolicyId")
#define AppReplicationDataPath_FKEYS(F)
KRDB_TABLE(AppReplicationDataPath, "AppReplicationDataPath", "1.0", "storagePolicyId", "")

#define AppArchConfig_COLUMNS(COL) COL(appId, i) COL(firstValue, b)
#define AppArchConfig_KEYS(K) K("appId")
#define AppArchConfig_FKEYS(F)
KRDB_TABLE(AppArchConfig, "AppArchConfig", "1.0", "appId", "")

#define AppArchiveEntry_COLUMNS(COL) COL(id, i) COL(appId, i) COL(name, s257)
#define AppArchiveEntry_KEYS(K) K("id")
#define AppArchiveEntry_FKEYS(F)
KRDB_TABLE(AppArchiveEntry, "AppArchiveEntry", "1.0", "id", "id")

#define AppOnlineContentIndex_COLUMNS(COL) COL(id, i) COL(cloudId, i) COL(orvaneId, i) COL(appId, i)
#define AppOnlineContentIndex_KEYS(K) K("id")
#define AppOnlineContentIndex_FKEYS(F)
KRDB_TABLE(AppOnlineContentIndex, "AppOnlineContentIndex", "1.0", "id", "id")

#define AppSubclientCICloud_COLUMNS(COL) COL(subclientId, i) COL(cloudId, i)
#define AppSubclientCICloud_KEYS(K) K("subclientId")
#define AppSubclientCICloud_FKEYS(F)
KRDB_TABLE(AppSubclientCICloud, "AppSubclientCICloud", "1.0", "subclientId", "")

#define AppConsistencyPoint_COLUMNS(COL) COL(id, i) COL(repSetId, i) COL(created, x)
#define AppConsistencyPoint_KEYS(K) K("id")
#define AppConsistencyPoint_FKEYS(F)
KRDB_TABLE(AppConsistencyPoint, "AppConsistencyPoint", "1.0", "id", "id")
