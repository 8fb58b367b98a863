// Utility classes of the database-agent requests: made on the stack for a
// request that needs one and dropped when the request ends. They hold no
// data; their operations come with the requests that use them.
#pragma once
#include "foundation/Export.h"
#include "xmlmsg/Messages.h"

#include <string>
#include <vector>

class CNMessageBase;
class DBtran;
class EvEvent;
namespace Wla {
class WlaBackupInfo;
class OraDatabase;
class OraObjectList;
class OraDatabaseContent;
class OraBkpPhaseCheck;
class OraDataSize;
class OraBrowseError;
class RegKeyList;
class ClientDatabasePaths;
}

// The logical name of the Oracle object library (opened through CZuLibrary
// from the library directory on every request; nothing is cached).
constexpr const char* kOracleObjectLibrary = "OracleObjectAPI";

// Loads the library of that logical name and looks up `symbol`: 0 with its
// address (which may be null), -2 when the library cannot be loaded, -1
// when it has no such symbol; failures are logged under `tag` and leave the
// loader's non-zero errno. The library stays loaded for the process.
int GetSymAddress(const char* tag, EvEvent& event, const char* libraryName, const char* symbol, void*& address);

// The Sybase backup catalogue (tables sybArchFileInfo, sybTransLog,
// sybSystemDevices, sybSystemUsages): recording a backup, and the agent's
// three questions about it. Requests are Wla::WlaBackupInfo messages: field 1
// a backup record (Wla::SybaseBackupInfo), field 2 a question
// (Wla::SybaseDBBackupInfo), into which the answers are written.
class APPMGR_EXPORT SybaseDBUtil {
public:
    SybaseDBUtil() {}

    // Records the backup of field 1 in one transaction of its own: every row
    // or none. 0; a negative code for a missing input (-1 no record, -2 job
    // id, -3 subclient, -4 instance, -5 Orvane, -6 database name, -7 database
    // id, -8 stream list, -9 client, -10 start time, -11 end time) or a failed
    // step (-9, -10, -11, -13 an insert into the archive-file, log-time,
    // device or usage table; -12 a device without usages; -14 the create-time
    // update); kRecordTextTooLong (0xa0013) when the database name or a
    // device name is longer than its column (nothing is written); or the
    // database layer's code when the transaction cannot start or commit.
    // Writes nothing into the request. A failed insert answers its step's
    // code, except a conflict lost to another writer or a lost connection
    // that outlasted the runs again: the layer's code. The second form also
    // gives the failure's text, naming what failed (a missing input, the
    // table of a failed insert with the layer's text).
    int MakeBackupCatalogEntries(Wla::WlaBackupInfo& request);
    int MakeBackupCatalogEntries(Wla::WlaBackupInfo& request, std::string& errorText);
    // On the caller's transaction: when the global parameter
    // "JMSybaseConcurrentLogBackupsEnabled" is 1 and every stream (each a
    // Wla::SybaseStream message) has its finish time, gives the streams'
    // archive files of the Orvane the earliest finish time plus the skew as
    // their create time. 0 (also when it does nothing), or -1.
    int UpdateCTimeForConcurrentBkps(DBtran* tran, int orvaneId, long skew, std::vector<CNMessageBase>* streams);
    // Operation 1: whether another job already backed the database up (answer
    // flag, archive group and file, create time, stream numbers). -1 when an
    // input is missing (nothing written), else 0 whatever the database said.
    int CheckIfDatabaseAlreadyBackedUp(Wla::WlaBackupInfo& request);
    // Operation 2: the database's latest full backup (answer flag, subclient,
    // archive file, create time, stream count, job). -1 when an input is
    // missing, else 0 whatever the database said.
    int DoesDBHaveFullBackup(Wla::WlaBackupInfo& request);
    // Operation 3: what the catalogue holds for one archive file of an
    // Orvane (instance, subclient, database, the whole 64-bit job id, stream
    // numbers). 0; -1 when an input is missing or no row names the file; or
    // the database layer's code.
    int getArchFileInfo(Wla::WlaBackupInfo& request);

private:
    // UpdateCTimeForConcurrentBkps with the failure's text in err and the
    // layer's code of a failed call in layerCode (0 for another failure).
    static int updateCreateTimes(DBtran* tran, int orvaneId, long skew, std::vector<CNMessageBase>* streams,
                                 std::string& err, int& layerCode);
};

// The Oracle object library's operations on an agent's request message:
// each entry point fills the message in. 0; -2 when the library cannot be
// loaded, -1 when its entry point is missing or fails (logged with errno).
// An entry point whose address is null is not called (0).
class APPMGR_EXPORT OraDBUtil {
public:
    OraDBUtil() {}

    int UpdateRepository(Wla::OraDatabase& request);
    int GetObjectList(Wla::OraObjectList& request);
    int GetDatabaseContent(Wla::OraDatabaseContent& request);
    int CheckBkpPhaseSkip(Wla::OraBkpPhaseCheck& request);
    int GetDataSize(Wla::OraDataSize& request);
    int SetBrowseError(Wla::OraBrowseError& request);
    // Answers each key of the list from the central server's settings
    // (section "Veveroz"), only for keys that [DatabaseAgents] sReadableKeys
    // lists; any other key, and a listed key that is not set, keeps the value
    // the request carried. Always 0.
    int FetchRegKeys(Wla::RegKeyList& request);
};

class APPMGR_EXPORT DBUtil {
public:
    DBUtil() {}

    // The database paths of every database instance of the request's client
    // (data files of the Oracle-type instances, devices of the Sybase ones),
    // written into the request with error code 0, or error code 1 and a text
    // when the client id is missing or not above 0, or its agent types cannot
    // be listed. Always 0.
    int GetDatabasePathsForClient(Wla::ClientDatabasePaths& request);
    // Appends the paths of one instance of an agent type to the request (an
    // agent type without paths appends nothing). Always 0.
    int AddDatafilesToDbPaths(int instanceId, int agentTypeId, Wla::ClientDatabasePaths& request);

    // ---- Oracle RAC clusters (RacRegistration.cpp). Lines go to the shared log
    // writer (g_ptrLogWriter) under each operation's full signature.

    // The pseudo client that stands for the RAC cluster `name`, created on
    // behalf of the company's tenant administrator (companyId -1: none) and
    // on the plan (0: none) through the in-process executor's request. A
    // name taken by a RAC client of the same company is reused; a name taken
    // otherwise is asked for once more as "<name>_<company>" (0 for none).
    // 0 with `pseudoClientId` set; -1 on failure, with the executor's or the
    // answer's text in `errorText` (untouched when the tenant administrator
    // cannot be read). The agent type is not consulted.
    int CreatePseudoClient(std::string name, int agentTypeId, int& pseudoClientId, long companyId, int planId,
                           std::string& errorText);
    // Chooses the data and log storage policies of a run's new RAC
    // databases: the first of the pseudo client's existing RAC instances,
    // the physical client's (`nodeName`) Oracle agent settings, its Oracle
    // instances (never one named "+..."), its file-system default subclient
    // that yields one. A pair with one policy 0 takes the other for both.
    // 0 with entries 1 and 2 of `storageDevice` the data policy, entry 3 the
    // log policy; -1 when no place yields one (the device untouched).
    int GetStorageDeviceForRAC(int pseudoClientId, std::string nodeName,
                               std::vector<App::InstanceInformation>& existing, App::StorageDevice& storageDevice);
    // Registers one reported RAC database: a new one (its new-database flag
    // set) becomes an instance of agent type 80 under the cluster's pseudo
    // client (created first when the entry names none; `runPseudoClientId`
    // then takes its id when it was 0), with the run's storage policies
    // (chosen on first need) and plan; an existing one has its node
    // instances replaced under the instance that matches its name or second
    // name (the one with the same DBID, else the last match). 0 when the
    // request went through, -1 on any failure (one level -1 line).
    int AddRACDatabase(Wla::DiscoverRACDB database, std::string clusterName, int& runPseudoClientId, long companyId,
                       std::vector<App::InstanceInformation>& existing, App::StorageDevice& storageDevice,
                       int planId);

    // ---- RAC discovery (RacDiscovery.cpp)

    // 0 without doing anything when the request carries no RAC node;
    // otherwise CreateRACAutoDiscoverEntities.
    int CreateAutoDiscoveredEntities(Wla::DiscoverAppClusterEntities& request, Wla::GenericResp& reply);
    // One node's report of its cluster's databases, under the cross-process
    // mutex "RACAutoDiscover_" + the cluster name for the whole run: every
    // reported database that the filter leaves is registered (AddRACDatabase)
    // under the cluster's pseudo client of the node's company. -1 with code
    // -1 and a text in `reply` when the node names no client, the filter
    // fails or the mutex cannot be held (nothing is then sent); 0 otherwise,
    // also when databases failed: the last failure is in `reply`.
    int CreateRACAutoDiscoverEntities(Wla::DiscoverAppClusterEntities& request, Wla::GenericResp& reply);
};
