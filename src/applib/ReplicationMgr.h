// Stand-in for the application library's replication manager: removes the
// consistency points of a replication set. The platform's manager works in
// its replication service; the stand-in keeps the points in its own table
// (AppConsistencyPoint, StandInTables.h) and records every call with
// ArchBaseError, whose code for "DeleteAllCPsByRepSetId" a test can set.
#pragma once
#include <cstdint>
#include <string>

// Arguments of DeleteAllCPsByRepSetId: the replication set (a backup-set id)
// and a flag the platform's service reads (the stand-in ignores it).
struct DeleteAllCPsByRepSetIdArgs_t {
    DeleteAllCPsByRepSetIdArgs_t(int32_t id, bool f) : repSetId(id), flag(f) {}
    int32_t repSetId;
    bool flag;
};

// Result of DeleteAllCPsByRepSetId: the error text of a failure.
struct DeleteAllCPsByRepSetIdRet_t {
    int32_t code = 0;
    std::string errorString;
};

class ReplicationMgr {
public:
    ReplicationMgr() = default;
    virtual ~ReplicationMgr() = default;

    // Deletes every consistency point of the set on `tran` (a DBtran* or
    // null): true, also when the set has none; false with the code and its
    // text in `ret` when the call is refused or the delete fails.
    bool DeleteAllCPsByRepSetId(const DeleteAllCPsByRepSetIdArgs_t& args, DeleteAllCPsByRepSetIdRet_t& ret,
                                void* tran);
};
