// Stand-in for the application library's archive manager: the request to set
// up the archive configuration of a new subclient, the archive configuration
// and replication data path it answers, and the removal of an application
// id's archive entries and online content index. The platform sends these to
// the archive manager service; the stand-in has no such service: it hands
// each set-up request to the observer installed (none by default: the
// request is answered and forgotten), records the other calls with
// ArchBaseError (a test sets a call's code there), and keeps what they read
// and remove in its own tables (StandInTables.h).
#pragma once
#include <cstdint>
#include <string>

class DBtran;
class KrSessionSend;  // the platform's session to its services; not used here

// Arguments of createArchConfig, as its constructor sets them.
struct CreateArchConfigArgs_t {
    uint64_t subclientId = 0;
    int32_t second = 0;
    int32_t third = 0;
    int32_t fourth = -1;
    DBtran* tran = nullptr;
};

// Result of createArchConfig; the stand-in writes nothing into it.
struct CreateArchConfigRet_t {};

// Arguments of createJobDataStats: the job, the Orvane, two further numbers
// and the transaction the statistics are written in.
struct CreateJobDataStatsArgs_t {
    int32_t jobId = 0;
    int32_t orvaneId = 2;
    int32_t third = 0;
    int32_t fourth = 0;
    DBtran* tran = nullptr;
};

// Result of createJobDataStats; the stand-in writes nothing into it.
struct CreateJobDataStatsRet_t {};

// Arguments of getArchConfig: the application id and the transaction the
// configuration is read in.
struct GetArchConfigArgs_t {
    uint64_t appId = 0;
    DBtran* tran = nullptr;
};

// Result of getArchConfig: the first value of the application id's archive
// configuration (0 when it has none).
struct GetArchConfigRet_t {
    uint64_t firstValue = 0;
};

// Arguments of GetReplicationDataPathInfo: the application id, its storage
// policy (data archive group) and a third number the service reads.
struct GetReplicationDataPathInfoHBArgs_t {
    int32_t appId = 0;
    int32_t storagePolicyId = 0;
    int32_t third = 0;
};

// Result of GetReplicationDataPathInfo: the storage policy's replication data
// path (its flag, destination host and common base folder).
struct GetReplicationDataPathInfoHBRet_t {
    int32_t first = 0;
    bool flag = false;
    int32_t destHostId = 0;
    std::string text;
    std::string commonBaseFolder;
};

// Hears each archive-configuration request in the service's place.
class ArchiveRequestObserver {
public:
    virtual ~ArchiveRequestObserver() = default;
    // Called on the requesting thread; must not throw.
    virtual void onCreateArchConfig(const CreateArchConfigArgs_t& args) = 0;
};

class ArchiveManagerHB {
public:
    explicit ArchiveManagerHB(KrSessionSend* session) : m_session(session) {}

    // Hands *args to the observer, if one is installed (nothing for a null
    // args), and answers 0.
    int createArchConfig(CreateArchConfigArgs_t* args, CreateArchConfigRet_t* ret);

    // Records the call with ArchBaseError (its four numbers and the
    // argument record's transaction) and answers the code a test set for
    // "createJobDataStats" (0 by default).
    int createJobDataStats(CreateJobDataStatsArgs_t* args, CreateJobDataStatsRet_t* ret);

    // The archive configuration of args->appId, read on args->tran (a
    // DBtran* or null): 0 with ret filled (firstValue 0 when none is kept),
    // or the code set for "getArchConfig" or the database layer's.
    int getArchConfig(GetArchConfigArgs_t* args, GetArchConfigRet_t* ret);
    // The replication data path of args->storagePolicyId, read on no
    // transaction (inside the thread's open one, if any): 0 with ret filled;
    // 100 when the policy has none; the code set for
    // "GetReplicationDataPathInfo"; or the database layer's code.
    int GetReplicationDataPathInfo(GetReplicationDataPathInfoHBArgs_t* args, GetReplicationDataPathInfoHBRet_t* ret);
    // Removes the archive entries of the application id on `tran` (a DBtran*
    // or null): 0 (also when it has none), the code set for
    // "deleteArchStuffForAppId", or the database layer's code.
    int deleteArchStuffForAppId(unsigned long appId, void* tran);
    // Removes the application id's entries of the online content index of
    // the cloud in the Orvane on `tran`: 0 (also when there are none), the
    // code set for "deleteOnlineContentIndexByApp", or the database layer's.
    int deleteOnlineContentIndexByApp(int cloudId, int orvaneId, int appId, void* tran);

    // Installs the one observer of the process (nullptr: none); the caller
    // keeps it alive until it is replaced. Safe from any thread.
    static void setRequestObserver(ArchiveRequestObserver* observer);

private:
    KrSessionSend* m_session;
};
