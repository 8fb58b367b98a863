// Stand-in for the application library's file-replication backup set: a
// replication set, whose settings are the backup set's properties
// (APP_BackupSetProp, current while modified = 0), each written through
// CurrentPropertyRow.h as the subclient's settings are: the snapshot
// subclient it serves, its destination host (a client id), option and resync
// flags, the common base folder on the destination, hash sizes, verification
// options and whether the snapshot engine association is valid.
#pragma once
#include "applib/ApplProperties.h"
#include "applib/BackupSet.h"

#include <cstdint>
#include <string>

class FileReplicationBackupSet : public BackupSet, public virtual ApplProperties {
public:
    static constexpr const char* kDDRSnapSubclientId = "DDR Snap Subclient Id";
    static constexpr const char* kDestinationHostId = "Replication Destination Host Id";
    static constexpr const char* kOptionFlags = "Replication Option Flags";
    static constexpr const char* kResyncOptionFlags = "Replication Resync Option Flags";
    static constexpr const char* kCommonBaseFolder = "Replication Common Base Folder";
    static constexpr const char* kHashMinFileSize = "Hash Min File Size";
    static constexpr const char* kHashBlockSize = "Hash Block Size";
    static constexpr const char* kDataVerificationBeforeSync = "Data Verification Before Sync";
    static constexpr const char* kGenerateDataVerification = "Generate Data Verification";
    static constexpr const char* kDDRSnapEngineAssociationValid = "DDR Snap Engine Association Valid";

    explicit FileReplicationBackupSet(unsigned long repSetId) : BackupSet(repSetId) {}
    ~FileReplicationBackupSet() override = default;

    // Each read: 0 with the stored value (0 or empty when the set has none),
    // or the database layer's code. `tran` is a DBtran* and may be null.
    int getDestinationHostId(unsigned long& clientId, void* tran);
    int getCommonBaseFolder(std::string& folder, void* tran);

    // Each stores its setting at once on `tran` (a DBtran* or null): 0 or
    // the database layer's code.
    int setDDRSnapSubclientId(unsigned long subclientAppId, void* tran);
    int setDestinationHostId(unsigned long clientId, void* tran);
    int setReplicationOptionFlags(uint64_t flags, void* tran);
    int setReplicationResyncOptionFlags(uint64_t flags, void* tran);
    int setCommonBaseFolder(const std::string& folder, void* tran);
    int setHashMinFileSize(unsigned long size, void* tran);
    int setHashBlockSize(unsigned long size, void* tran);
    int setDataVerificationBeforeSyncOption(bool on, void* tran);
    int setGenerateDataVerification(bool on, void* tran);
    int setDDRSnapEngineAssociationValid(bool valid, void* tran);

private:
    int read(const char* name, std::string& value, void* tran) const;
    int write(const char* name, int type, const std::string& value, void* tran);
};
