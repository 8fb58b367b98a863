// Stand-in for the application library's subclient entity: one row of
// APP_Application (an application id), its flag bits in subclientStatus and
// its settings, each kept as a versioned subclient property
// (APP_SubClientProp: the current row has modified = 0; a change retires it
// and adds a new one). lookup remembers the transaction that the setters and
// update of the object use. The property cache (virtual base) is filled
// through the property sink the class implements. After setRefTime the
// queries answer as of that time (rows created by then and not retired by
// then); before it, or with time 0, from the current rows.
#pragma once
#include "applib/ApplProperties.h"
#include "applib/CurrentPropertyRow.h"
#include "applib/KRDate.h"
#include "foundation/PropCallBack.h"

#include <string>

// Why a subclient's backup time was cleared (its next backup runs full): a
// new replication set; the set recreated for a new destination host; the
// set recreated for a new common base folder.
enum KRClearReason {
    KR_CLEAR_REASON_NEW_REPSET = 22,
    KR_CLEAR_REASON_REPSET_DESTINATION_CHANGED = 23,
    KR_CLEAR_REASON_REPSET_FOLDER_CHANGED = 24,
};

class Subclient : public PropCallBack, public virtual ApplProperties {
public:
    // Bits of subclientStatus.
    static constexpr int kUninstalledBit = 0x2;
    static constexpr int kDeletedBit = 0x4;
    static constexpr int kDefaultBit = 0x8;
    static constexpr int kHiddenBit = 0x10;
    static constexpr int kPrecreatedBit = 0x20;

    // Names of the subclient properties the setters write (shared with the
    // batches and readers that read them).
    static constexpr const char* kStreams = "sys:nStreams";
    static constexpr const char* kStreamsForSnapBackup = "sys:nStreamsForSnapBackup";
    static constexpr const char* kMultipleStreamsWithinDrive = "Use Multiple Streams Within Drive";
    static constexpr const char* kSingleInstancing = "Single Instancing Option";
    static constexpr const char* kEncryption = "Encryption Flag";
    static constexpr const char* kTrueUpForFS = "Enable TrueUp For File System";
    static constexpr const char* kReadBufferSizeKB = "Read Buffer Size In KB";
    static constexpr const char* kRedundancy = "Enable Redundancy For Data Backed Up";
    static constexpr const char* kACLCollection = "ACL Collection Enabled";
    static constexpr const char* kTurbo = "Is Turbo Subclient";
    static constexpr const char* kArchiveRetentionMode = "Is Archive Retention Mode Enabled";
    static constexpr const char* kRetainOnSourceIndefinitely = "Retain Items On Source Indefinitely";
    static constexpr const char* kOlderVersionMode = "Keep older Synth Full Versions";
    static constexpr const char* kDaysOfSynthFullVersions = "Number of Days of Synth Full Versions";
    static constexpr const char* kKeepItemsPastExpiry = "Keep items past their expiration";
    static constexpr const char* kDaysPastExpiry = "Days to keep items past their expiration";
    static constexpr const char* kArchivedExpirationDays = "Archived expiration days";
    static constexpr const char* kSystemStateOnFullOnly = "Backup System State On Full Only";
    // Content settings: the subclient keeps its own content instead of its
    // subclient policy's; the id of the subclient policy it is associated with.
    static constexpr const char* kDecoupleSCPContent = "Decouple SCP Content";
    static constexpr const char* kAssociatedPolicy = "Associated subclient Policy";
    // Block-level backup settings (numbers).
    static constexpr const char* kUseBlockLevelBackup = "Use Block Level Backup";
    static constexpr const char* kBlockLevelSPOSMode = "Block Level SPOS Backup Mode";
    // Content-read settings (flags unless said otherwise): the subclient takes
    // its policy's filters (absent: yes); it backs up the system state; the id
    // of its plan (a number, absent: 0); it follows the central setting for
    // global filters; it applies the global filters.
    static constexpr const char* kUseSCPFilters = "Use SCP Filters";
    static constexpr const char* kSystemState = "Backup System State";
    static constexpr const char* kPlanId = "Associated Plan Id";
    static constexpr const char* kUseHBSettingForGlobalFilters = "Use HB Setting For Global Filters";
    static constexpr const char* kUseGlobalFilters = "Use Global Filters";
    // Snapshot replication: the id of the subclient's replication set (a
    // backup set; absent: 0), the hash sizes and verification options its
    // set copies, and why its backup time was last cleared.
    static constexpr const char* kDDRRepSetId = "DDR Replication Set Id";
    static constexpr const char* kHashMinFileSize = "Hash Min File Size";
    static constexpr const char* kHashBlockSize = "Hash Block Size";
    static constexpr const char* kFlrDataVerificationBeforeSync = "FLR Data Verification Before Sync";
    static constexpr const char* kFlrGenerateDataVerification = "FLR Generate Data Verification";
    static constexpr const char* kReasonForClearBackupTime = "Reason For Clear Backup Time";
    // Property types: a flag ('0'/'1') and a number.
    static constexpr int kFlagType = app::kFlagProperty;
    static constexpr int kNumberType = app::kNumberProperty;

    explicit Subclient(unsigned long subclientId) : m_subclientId(subclientId) {}
    ~Subclient() override = default;

    // 0 with the row read; 100 when no application id has the id; otherwise
    // the database layer's code. `tran` is a DBtran* and may be null.
    int lookup(void* tran = nullptr);
    // 0 and whether the subclient is the default one (as read, with the
    // changes made since). Read before any lookup it is false.
    int isDefaultSubclient(bool& isDefault);
    // Flag changes, written by update; each returns 0.
    int setDefaultSubclient();
    int clearDefaultSubclient();
    int setHidden();
    int setPrecreatedSubclient();
    // Marks the subclient as the default one and writes the bit at once, on
    // `tran` (a DBtran* or null): 0, 100 when the row is gone, or the
    // database layer's code.
    int setDefaultSubclient(void* tran);
    int setBackupSystemStateOnFullOnly();
    int clearBackupSystemStateOnFullOnly();
    // Writes the flag changes: the status bits set or cleared (other bits as
    // stored), and the system-state setting when it was changed. 0, 100 when
    // the row is gone, or the database layer's code.
    int update();

    // Settings: each stores its one setting at once; 0 or the database code.
    int setMaxNumberOfStreams(int n);
    int setMaxNumberOfStreamsForSnapBkup(int n);
    int setUseMultipleStreamsWithinDrive(bool on);
    int setSingleInstancingOption(unsigned long option);
    int setEncryptionFlag(int flag);
    int setIsTrueUpOptionEnabledForFS(bool on);
    int setReadBufferSizeInKiloBytes(unsigned long kb);
    // The same on `tran` (a DBtran* or null) instead of lookup's transaction.
    int setReadBufferSizeInKiloBytes(unsigned long kb, void* tran);
    int setEnableRedundancyForDataBackedup(bool on);
    int setACLCollectionEnabled(bool on);
    int setTurboSubClient(bool on);
    int setArchiveRetentionMode(bool on);
    int setRetainItemsOnSourceIndefinitely(bool on);
    int setOlderFileVersionMode(int mode);
    int setNumberOfDaysOfSynthFullVersions(int days);
    int setIsKeepItemPastExpiryTime(bool on);
    int setItemPastExpiryDays(int days);
    int setArchivedExpirationDays(int days);

    // 0 and whether the subclient's content is decoupled from its subclient
    // policy (its current "Decouple SCP Content" read as a flag; false when
    // it has none); otherwise the database layer's code.
    int getDecoupleSCPcontent(bool& decoupled, void* tran) const;
    // 0 and the id of the subclient policy the subclient is associated with
    // (its current "Associated subclient Policy" as a number; 0 when it has
    // none or the text holds no number); otherwise the database layer's code.
    int getSubclientPolicyId(unsigned long& policyId, void* tran) const;

    // The time as of which the queries below and the setting reads answer
    // (0: the current rows).
    void setRefTime(KRDate& when) { m_refTime = when.getTime(); }
    // Each: 0 with the answer, or the database layer's code (the answer then
    // as its default). `tran` is a DBtran* and may be null.
    // Deleted: the row carries the deleted bit and, as of a time, its
    // deletion time (the row's `modified`) is not after that time. No row:
    // not deleted.
    int isDeleted(bool& deleted, void* tran);
    // The default bit of the row as read now (no row: false).
    int isDefaultSubclient(bool& isDefault, void* tran);
    int isUseSCPFilters(bool& on, void* tran);
    int isSystemState(bool& on, void* tran);
    int getPlanID(int& planId, void* tran);
    int isUseHBSettingForGlobalFilters(bool& on, void* tran);
    int isUseGlobalFilters(bool& on, void* tran);

    // Block-level backup: the current numbers "Use Block Level Backup" and
    // "Block Level SPOS Backup Mode" (0 when the subclient has none). Each
    // read: 0 with the value, or the database layer's code (value 0); the
    // setter stores the number (0 or the database layer's code).
    int getUseBlockLevelBackup(unsigned long& value, void* tran);
    int getUseBlockLevelSPOSBackup(unsigned long& value, void* tran);
    int setUseBlockLevelSPOSBackup(unsigned long value, void* tran);
    // Forces the next backup of the kind to be a full one: kind 1 (full)
    // retires the subclient's current "Full Backup Reference Time"; other
    // kinds keep no reference time here. 0 (also when there is none to
    // retire) or the database layer's code.
    int removeBackupTime(int kind, void* tran);

    // Snapshot replication settings. Each read: 0 with the value (0 or false
    // when the subclient has none), or the database layer's code; each write
    // stores the value at once. `tran` is a DBtran* and may be null.
    int getDDRRepSetId(unsigned long& repSetId, void* tran);
    int setDDRRepSetId(unsigned long repSetId, void* tran);
    int getEncryptionFlag(int& flag, void* tran);
    int getHashMinFileSize(unsigned long& size, void* tran);
    int getHashBlockSize(unsigned long& size, void* tran);
    int isFlrDataVerificationBeforeSync(bool& on, void* tran);
    int isFlrGenerateDataVerification(bool& on, void* tran);
    int setReasonForClearBackupTime(KRClearReason reason, void* tran);
    // 0 and the subclient's content-index cloud (0 when it has none, kept in
    // the stand-ins' AppSubclientCICloud), or the database layer's code.
    int getFastContentIndexId(unsigned long& cloudId, void* tran);
    // The text of a code one of the calls of the object returned.
    std::string getErrorString(int code) const;

    // Loads nothing: the library reads what it needs itself.
    int initAll(void* /*tran*/) { return 0; }
    void resetAll() {}
    // Property sink: into the property cache.
    int getPropertiesCallback(std::string name, unsigned long type, std::string value, unsigned long id) override {
        return ApplProperties::addToPropCache(name, static_cast<int>(type), value, static_cast<int>(id));
    }
    // Property update: the property cache's update; the flag is not used.
    int getPropertiesCallbackUpdate(std::string name, unsigned long type, std::string value, unsigned long id,
                                    bool /*flag*/) override {
        return updatePropCache(ApplProperty(name, static_cast<int>(type), value, static_cast<int>(id)));
    }

    // Writes into `flag` whether the entity ignores the Orvane's
    // operation-window rules (its current "Ignore Orvane Operation Rules" property is 1); an
    // absent property leaves `flag` false. 0, or the database layer's code
    // with `flag` untouched. `tran` is a DBtran* and may be null.
    int getIgnoreOrvaneOperationRules(bool& flag, void* tran);

    unsigned long getSubclientId() const { return m_subclientId; }

protected:
    // One current property of the subclient, read from the database (the
    // property collection's getProperty reads through it).
    int readProperty(const std::string& name, ApplProperty& out, void* tran) override;
    // Stores one setting as the subclient's current property `name`: nothing
    // when the current value is already `value`, else the current row is
    // retired and a new one added, both stamped with the present time.
    int writeSetting(const char* name, int type, const std::string& value, void* tran);
    // 0 and the value of the subclient's property `name` as of the reference
    // time (current without one; an absent text reads as empty); 100 when it
    // has none; otherwise the database layer's code. `tran` is a DBtran* and
    // may be null.
    int readSetting(const char* name, std::string& value, void* tran) const;
    // A flag setting read as ApplProperty::getBooleanValue reads it;
    // `absent` when the subclient has none.
    int readFlag(const char* name, bool absent, bool& on, void* tran) const;
    // A number setting; 0 when the subclient has none or its text is no number.
    int readNumber(const char* name, unsigned long& value, void* tran) const;
    long refTime() const { return m_refTime; }
    void* lookupTran() const { return m_tran; }

private:
    int setBits(int bits);
    int clearBits(int bits);

    unsigned long m_subclientId;
    long m_refTime = 0;
    void* m_tran = nullptr;
    int m_status = 0;
    int m_setBits = 0;
    int m_clearBits = 0;
    int m_systemStateOnFullOnly = -1;  // -1 unchanged, else the new flag
    std::string m_lastError;
};
