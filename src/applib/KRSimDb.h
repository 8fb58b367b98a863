// Stand-in for the application library's small database helper: marks the
// backup set of an application id hidden (status bit 0x10 of
// APP_BackupSetName), so that lists asked to hide such backup sets leave it
// out.
#pragma once

class ApplicationId;
class DBtran;

class KRSimDb {
public:
    KRSimDb() = default;
    // Sets the hidden bit of the record's backup set on `tran` (may be null).
    // 0, 100 when the backup set's row is gone, or the database layer's code.
    int setHiddenBackupset(ApplicationId*& appId, DBtran* tran);
};
