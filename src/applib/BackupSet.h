// Stand-in for the application library's backup-set entity: one row of
// APP_BackupSetName, its default and hidden flags (status bits 8 and 0x10)
// and its GUID. lookup remembers the transaction that later calls of the
// object use. Rule of the
// stand-in for EZ backup sets: a backup set is one when its current property
// "EZ Backupset" (APP_BackupSetProp, modified = 0) has the value 1.
#pragma once
#include <string>

class BackupSet {
public:
    static constexpr int kDefaultBit = 8;
    // Hidden from the lists that hide status 0x10 (hide mask 1).
    static constexpr int kHiddenBit = 0x10;
    static constexpr int kDeletedBit = 0x2;

    explicit BackupSet(unsigned long backupSetId) : m_backupSetId(backupSetId) {}
    virtual ~BackupSet() = default;

    // 0 with the row read; 100 when no backup set has the id; otherwise the
    // database layer's code. `tran` is a DBtran* and may be null.
    int lookup(void* tran = nullptr);
    // Marks the backup set as the default one; written by update. Returns 0.
    int setDefaultBackupSet();
    // Marks the backup set as hidden; written by update. Returns 0.
    int setHidden();
    bool isDefaultBackupSet() const { return (m_status & kDefaultBit) != 0; }
    // Writes the flags set since lookup into the row's status, leaving its
    // other bits as stored: 0, 100 when the row is gone, or the database code.
    int update();
    // 0 and the backup set's GUID text (empty when none is recorded); 100
    // when no backup set has the id; otherwise the database layer's code.
    int getGUIDStr(std::string& guid, void* tran);

    // Writes into `result` whether the backup set is an EZ backup set, read
    // through `tran` (a DBtran*, may be null): 0, or the database layer's
    // code with `result` false.
    int isEZBackupset(bool& result, void* tran);

    // Writes into `flag` whether the entity ignores the Orvane's
    // operation-window rules (its current "Ignore Orvane Operation Rules" property is 1); an
    // absent property leaves `flag` false. 0, or the database layer's code
    // with `flag` untouched. `tran` is a DBtran* and may be null.
    int getIgnoreOrvaneOperationRules(bool& flag, void* tran);

    unsigned long getBackupSetId() const { return m_backupSetId; }
    // Each reads the backup set's row afresh on `tran` (a DBtran*, may be
    // null): 0 with the answer; 100 when no backup set has the id; otherwise
    // the database layer's code (its text in getErrorString). The name; the
    // default flag; the deleted flag (status bit 2).
    int getBackupSetName(std::string& name, void* tran);
    int isDefaultBackupSet(bool& isDefault, void* tran);
    int isDeleted(bool& deleted, void* tran);
    // The text of a code one of the calls above returned.
    std::string getErrorString(int code) const;

private:
    // 0 with the row's name and status, else as the readers above.
    int readRow(std::string& name, int& status, void* tran);

    // 0 and the current value of the backup set's property `name` (found
    // false and the value empty when it has none); else the database code.
    int readCurrentProperty(const char* name, std::string& value, bool& found, void* tran) const;

    unsigned long m_backupSetId;
    void* m_tran = nullptr;
    int m_status = 0;
    int m_setBits = 0;
    std::string m_lastError;
};
