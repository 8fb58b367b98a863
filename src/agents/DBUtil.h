// Utility classes of the database-agent requests: made on the stack for a
// request that needs one and dropped when the request ends. They hold no
// data; their operations come with the requests that use them.
#pragma once
#include <vector>

class CNMessageBase;
class DBtran;
namespace Wla {
class WlaBackupInfo;
}

// The Sybase backup catalogue (tables sybArchFileInfo, sybTransLog,
// sybSystemDevices, sybSystemUsages): recording a backup, and the agent's
// three questions about it. Requests are Wla::WlaBackupInfo messages: field 1
// a backup record (Wla::SybaseBackupInfo), field 2 a question
// (Wla::SybaseDBBackupInfo), into which the answers are written.
class __attribute__((visibility("default"))) SybaseDBUtil {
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
    // Writes nothing into the request.
    int MakeBackupCatalogEntries(Wla::WlaBackupInfo& request);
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
};

class __attribute__((visibility("default"))) OraDBUtil {
public:
    OraDBUtil() {}
};

class __attribute__((visibility("default"))) DBUtil {
public:
    DBUtil() {}
};
