// Stand-in for the application library's archive manager: the request to set
// up the archive configuration of a new subclient. The platform sends it to
// the archive manager service; the stand-in has no such service and hands
// each request to the observer installed (none by default: the request is
// answered and forgotten).
#pragma once
#include <cstdint>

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

    // Installs the one observer of the process (nullptr: none); the caller
    // keeps it alive until it is replaced. Safe from any thread.
    static void setRequestObserver(ArchiveRequestObserver* observer);

private:
    KrSessionSend* m_session;
};
