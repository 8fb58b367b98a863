// Reads a subclient's row and writes its flags and versioned settings for
// the subclient stand-in.
#include "applib/Subclient.h"

#include "foundation/AppConstants.h"
#include "applib/StandInTables.h"

#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_SubClientProp.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtable.h"
#include "foundation/SqlSafe.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

// Reads and changes one subclient held in two places: status bits in its APP_Application row, and
// named settings in APP_SubClientProp rows, where modified = 0 marks the current one. lookup()
// loads the status, drops pending changes and keeps the transaction that methods without a `tran`
// argument use later. Bit changes and the system-state-on-full-only choice wait in members until
// update(), while the other settings are written at once. readFlag and readNumber turn the texts
// from readSetting into values and treat a missing row as a default, not an error.
int Subclient::lookup(void* tran) {
    m_tran = tran;
    m_setBits = m_clearBits = 0;
    m_systemStateOnFullOnly = -1;
    APP_Application row(static_cast<DBtran*>(tran));
    row.setWhere("id = %lu", m_subclientId);
    int rc = getOneRow(&row, false, -1, 0);
    if (rc != 0) return rc;
    m_status = row.getDataPtr()->subclientStatus;
    return 0;
}

// Answers from the status in memory, so it needs an earlier lookup() and already reflects bit
// changes that update() has not written. The overload with `tran` reads the row instead.
int Subclient::isDefaultSubclient(bool& isDefault) {
    isDefault = (m_status & kDefaultBit) != 0;
    return 0;
}

// Together with clearBits this keeps the two masks disjoint, so the later call wins: setBits(4)
// then clearBits(4) leaves 0 in the set mask and 4 in the clear mask. The status in memory changes
// at once, the row only in update().
int Subclient::setBits(int bits) {
    m_setBits |= bits;
    m_clearBits &= ~bits;
    m_status |= bits;
    return 0;
}

int Subclient::clearBits(int bits) {
    m_clearBits |= bits;
    m_setBits &= ~bits;
    m_status &= ~bits;
    return 0;
}

int Subclient::setDefaultSubclient() { return setBits(kDefaultBit); }
// Writes at once on the given transaction, without waiting for update(). The OR is done in the
// database, so the row's other bits stay. The pending masks are not touched: a
// clearDefaultSubclient() still waiting takes the bit away again at the next update().
int Subclient::setDefaultSubclient(void* tran) {
    m_status |= kDefaultBit;
    APP_Application row(static_cast<DBtran*>(tran));
    row.setWhere("id = %lu", m_subclientId);
    return row.rowUpdate("subclientStatus = subclientStatus | %d", kDefaultBit);
}

int Subclient::clearDefaultSubclient() { return clearBits(kDefaultBit); }
int Subclient::setHidden() { return setBits(kHiddenBit); }
int Subclient::setPrecreatedSubclient() { return setBits(kPrecreatedBit); }

int Subclient::setBackupSystemStateOnFullOnly() {
    m_systemStateOnFullOnly = 1;
    return 0;
}

int Subclient::clearBackupSystemStateOnFullOnly() {
    m_systemStateOnFullOnly = 0;
    return 0;
}

int Subclient::update() {
    APP_Application row(static_cast<DBtran*>(m_tran));
    row.setWhere("id = %lu", m_subclientId);
    // The masks are applied to the row's present value, not to m_status, so bits changed elsewhere
    // since lookup() survive. With 5 in the row, 2 to set and 1 to clear, the result is (5 | 2) &
    // ~1 = 6.
    int rc = row.rowUpdate("subclientStatus = (subclientStatus | %d) & ~%d", m_setBits, m_clearBits);
    if (rc != 0) return rc;
    // -1 means that no choice was made since lookup() or the last successful update(), and the
    // stored setting is left alone; 0 and 1 are both written.
    if (m_systemStateOnFullOnly >= 0) {
        rc = writeSetting(kSystemStateOnFullOnly, kFlagType, m_systemStateOnFullOnly ? "1" : "0", m_tran);
        if (rc != 0) return rc;
    }
    // Reached only when both writes succeeded. After a failure the pending changes stay, so
    // update() can be called again; applying the same masks twice gives the same bits.
    m_setBits = m_clearBits = 0;
    m_systemStateOnFullOnly = -1;
    return 0;
}

int Subclient::writeSetting(const char* name, int type, const std::string& value, void* tran) {
    return app::writeCurrentProperty<APP_SubClientProp>(m_subclientId, name, type, value, tran);
}

int Subclient::readSetting(const char* name, std::string& value, void* tran) const {
    const std::string quotedName = krdb::sqlText(name);
    APP_SubClientProp current(static_cast<DBtran*>(tran));
    // With no reference time the current row counts. Otherwise it is the row valid at that moment:
    // created at or before it and not yet ended. A row created at 100 and ended at 200 matches 150
    // but not 200, where a successor created at 200 takes over.
    if (m_refTime == 0)
        current.setWhere("componentNameId = %lu AND attrName = N'%s' AND modified = 0", m_subclientId,
                         quotedName.c_str());
    else
        current.setWhere("componentNameId = %lu AND attrName = N'%s' AND created <= %ld AND (modified = 0 OR "
                         "modified > %ld)",
                         m_subclientId, quotedName.c_str(), m_refTime, m_refTime);
    int rc = getOneRow(&current, false, -1, 0);
    // Several matching rows are not an error here: the row that was fetched is used. DB_NO_DATA
    // goes back to the caller with `value` unchanged, and the callers decide what a missing
    // setting means.
    if (rc != 0 && rc != DB_MULTIPLE_ROWS) return rc;
    const char* stored = current.getDataPtr()->attrVal;
    value = stored ? stored : "";
    return 0;
}

namespace {
// Flag settings are stored as "1" or "0", the same texts update() writes.
std::string flag(bool on) { return on ? "1" : "0"; }
}  // namespace

int Subclient::setMaxNumberOfStreams(int n) { return writeSetting(kStreams, kNumberType, std::to_string(n), m_tran); }
int Subclient::setMaxNumberOfStreamsForSnapBkup(int n) {
    return writeSetting(kStreamsForSnapBackup, kNumberType, std::to_string(n), m_tran);
}
int Subclient::setUseMultipleStreamsWithinDrive(bool on) {
    return writeSetting(kMultipleStreamsWithinDrive, kFlagType, flag(on), m_tran);
}
int Subclient::setSingleInstancingOption(unsigned long option) {
    return writeSetting(kSingleInstancing, kNumberType, std::to_string(option), m_tran);
}
int Subclient::setEncryptionFlag(int f) { return writeSetting(kEncryption, kNumberType, std::to_string(f), m_tran); }
int Subclient::setIsTrueUpOptionEnabledForFS(bool on) { return writeSetting(kTrueUpForFS, kFlagType, flag(on), m_tran); }
int Subclient::setReadBufferSizeInKiloBytes(unsigned long kb) { return setReadBufferSizeInKiloBytes(kb, m_tran); }
// Writes on the caller's transaction; the overload without one uses the transaction kept by
// lookup().
int Subclient::setReadBufferSizeInKiloBytes(unsigned long kb, void* tran) {
    return writeSetting(kReadBufferSizeKB, kNumberType, std::to_string(kb), tran);
}
int Subclient::setEnableRedundancyForDataBackedup(bool on) {
    return writeSetting(kRedundancy, kFlagType, flag(on), m_tran);
}
int Subclient::setACLCollectionEnabled(bool on) { return writeSetting(kACLCollection, kFlagType, flag(on), m_tran); }
int Subclient::setTurboSubClient(bool on) { return writeSetting(kTurbo, kFlagType, flag(on), m_tran); }
int Subclient::setArchiveRetentionMode(bool on) {
    return writeSetting(kArchiveRetentionMode, kFlagType, flag(on), m_tran);
}
int Subclient::setRetainItemsOnSourceIndefinitely(bool on) {
    return writeSetting(kRetainOnSourceIndefinitely, kFlagType, flag(on), m_tran);
}
int Subclient::setOlderFileVersionMode(int mode) {
    return writeSetting(kOlderVersionMode, kNumberType, std::to_string(mode), m_tran);
}
int Subclient::setNumberOfDaysOfSynthFullVersions(int days) {
    return writeSetting(kDaysOfSynthFullVersions, kNumberType, std::to_string(days), m_tran);
}
int Subclient::setIsKeepItemPastExpiryTime(bool on) {
    return writeSetting(kKeepItemsPastExpiry, kFlagType, flag(on), m_tran);
}
int Subclient::setItemPastExpiryDays(int days) {
    return writeSetting(kDaysPastExpiry, kNumberType, std::to_string(days), m_tran);
}
int Subclient::setArchivedExpirationDays(int days) {
    return writeSetting(kArchivedExpirationDays, kNumberType, std::to_string(days), m_tran);
}

// Reads the current row whatever the reference time is, unlike readSetting. A missing row is
// reported as DB_NO_DATA, and `out` is then left as it was.
int Subclient::readProperty(const std::string& name, ApplProperty& out, void* tran) {
    const std::string quotedName = krdb::sqlText(name);
    APP_SubClientProp current(static_cast<DBtran*>(tran));
    current.setWhere("componentNameId = %lu AND attrName = N'%s' AND modified = 0", m_subclientId,
                     quotedName.c_str());
    int rc = getOneRow(&current, false, -1, 0);
    if (rc != 0 && rc != DB_MULTIPLE_ROWS) return rc;
    const APP_SubClientProp_t* r = current.getDataPtr();
    out = ApplProperty(name, r->attrType, r->attrVal ? r->attrVal : "", r->id);
    return 0;
}

int Subclient::getDecoupleSCPcontent(bool& decoupled, void* tran) const {
    return readFlag(kDecoupleSCPContent, false, decoupled, tran);
}

int Subclient::getSubclientPolicyId(unsigned long& policyId, void* tran) const {
    std::string value;
    int rc = readSetting(kAssociatedPolicy, value, tran);
    policyId = 0;
    if (rc == DB_NO_DATA) return 0;
    if (rc != 0) return rc;
    char* end = nullptr;
    long long id = std::strtoll(value.c_str(), &end, 10);
    // Accepts only a positive number at the start of the text: "12" gives 12, while "abc", "0" and
    // "-3" leave the 0 set above, which means no policy.
    if (end != value.c_str() && id > 0) policyId = static_cast<unsigned long>(id);
    return 0;
}

int Subclient::readFlag(const char* name, bool absent, bool& on, void* tran) const {
    // The default is set before the read, so it also stands when the read fails; only the return
    // code tells a failure from a missing setting.
    on = absent;
    std::string value;
    int rc = readSetting(name, value, tran);
    if (rc == DB_NO_DATA) return 0;
    if (rc != 0) return rc;
    on = ApplProperty(name, kFlagType, value, 0).getBooleanValue();
    return 0;
}

namespace {
// The subclient's row: 0 with it, 100 without, else the database layer's code.
int readRow(unsigned long subclientId, void* tran, APP_Application_t& out) {
    APP_Application row(static_cast<DBtran*>(tran));
    row.setWhere("id = %lu", subclientId);
    int rc = getOneRow(&row, false, -1, 0);
    if (rc == 0) {
        // Just these two columns are copied, and the rest of `out` stays as the caller initialised
        // it. A caller that needs another column must have it added here.
        out.subclientStatus = row.getDataPtr()->subclientStatus;
        out.modified = row.getDataPtr()->modified;
    }
    return rc;
}
}  // namespace

int Subclient::isDeleted(bool& deleted, void* tran) {
    deleted = false;
    APP_Application_t r{};
    int rc = readRow(m_subclientId, tran, r);
    if (rc == DB_NO_DATA) return 0;
    if (rc != 0) return rc;
    // With a reference time, the deletion counts only if the row was last changed by then. For
    // reference time 100, a deleted row with modified 90 is deleted, one with modified 150 is not
    // yet.
    deleted = (r.subclientStatus & kDeletedBit) != 0 && (m_refTime == 0 || r.modified <= m_refTime);
    return 0;
}

// Reads the row afresh, so changes pending in memory do not show. A subclient without a row is
// reported as not default, with success.
int Subclient::isDefaultSubclient(bool& isDefault, void* tran) {
    isDefault = false;
    APP_Application_t r{};
    int rc = readRow(m_subclientId, tran, r);
    if (rc == DB_NO_DATA) return 0;
    if (rc != 0) return rc;
    isDefault = (r.subclientStatus & kDefaultBit) != 0;
    return 0;
}

// The one flag here that is on when no row is stored; the other readFlag callers pass false.
int Subclient::isUseSCPFilters(bool& on, void* tran) { return readFlag(kUseSCPFilters, true, on, tran); }
int Subclient::isSystemState(bool& on, void* tran) { return readFlag(kSystemState, false, on, tran); }
int Subclient::isUseHBSettingForGlobalFilters(bool& on, void* tran) {
    return readFlag(kUseHBSettingForGlobalFilters, false, on, tran);
}
int Subclient::isUseGlobalFilters(bool& on, void* tran) { return readFlag(kUseGlobalFilters, false, on, tran); }

int Subclient::getPlanID(int& planId, void* tran) {
    planId = 0;
    std::string value;
    int rc = readSetting(kPlanId, value, tran);
    if (rc == DB_NO_DATA) return 0;
    if (rc != 0) return rc;
    // Text that does not start with a number gives 0, the same answer as for a subclient without a
    // plan.
    planId = std::atoi(value.c_str());
    return 0;
}

int Subclient::readNumber(const char* name, unsigned long& value, void* tran) const {
    value = 0;
    std::string text;
    int rc = readSetting(name, text, tran);
    if (rc == DB_NO_DATA) return 0;
    if (rc != 0) return rc;
    char* end = nullptr;
    unsigned long n = std::strtoul(text.c_str(), &end, 10);
    // `end` still at the start means that no digits were found, and the value stays 0. Text after
    // the number is ignored: "64 KB" gives 64.
    if (end != text.c_str()) value = n;
    return 0;
}

int Subclient::getUseBlockLevelBackup(unsigned long& value, void* tran) {
    return readNumber(kUseBlockLevelBackup, value, tran);
}

int Subclient::getUseBlockLevelSPOSBackup(unsigned long& value, void* tran) {
    return readNumber(kBlockLevelSPOSMode, value, tran);
}

int Subclient::setUseBlockLevelSPOSBackup(unsigned long value, void* tran) {
    return writeSetting(kBlockLevelSPOSMode, kNumberType, std::to_string(value), tran);
}

int Subclient::removeBackupTime(int kind, void* tran) {
    // Only kind 1 has a stored time to remove here; other kinds succeed without touching the
    // database.
    if (kind != 1) return 0;
    APP_SubClientProp current(static_cast<DBtran*>(tran));
    current.setWhere("componentNameId = %lu AND attrName = N'%s' AND modified = 0", m_subclientId,
                     krdb::sqlText(KR_PROP_FULL_BACKUP_REFTIME).c_str());
    // The row is ended, not deleted: it gets the present time as its end, so a read with an
    // earlier reference time still finds it. When there is no current row, nothing needs removing
    // and the result is 0.
    int rc = current.rowUpdate("modified = %lld", static_cast<long long>(time(nullptr)));
    return rc == DB_NO_DATA ? 0 : rc;
}

int Subclient::getIgnoreOrvaneOperationRules(bool& flag, void* tran) {
    std::string value;
    int rc = readSetting(KR_PROP_IGNORE_ORVANE_OP_RULES.c_str(), value, tran);
    if (rc == DB_NO_DATA) {
        flag = false;
        return 0;
    }
    // Only the exact text "1" switches the flag on. After a failed read the caller's value is left
    // unchanged.
    if (rc == 0) flag = value == "1";
    return rc;
}

int Subclient::getDDRRepSetId(unsigned long& repSetId, void* tran) { return readNumber(kDDRRepSetId, repSetId, tran); }

int Subclient::setDDRRepSetId(unsigned long repSetId, void* tran) {
    return writeSetting(kDDRRepSetId, kNumberType, std::to_string(repSetId), tran);
}

int Subclient::getEncryptionFlag(int& flag, void* tran) {
    unsigned long value = 0;
    int rc = readNumber(kEncryption, value, tran);
    // Assigned even when the read failed; readNumber sets its result to 0 first, so `flag` is then
    // 0.
    flag = static_cast<int>(value);
    return rc;
}

int Subclient::getHashMinFileSize(unsigned long& size, void* tran) { return readNumber(kHashMinFileSize, size, tran); }
int Subclient::getHashBlockSize(unsigned long& size, void* tran) { return readNumber(kHashBlockSize, size, tran); }
int Subclient::isFlrDataVerificationBeforeSync(bool& on, void* tran) {
    return readFlag(kFlrDataVerificationBeforeSync, false, on, tran);
}
int Subclient::isFlrGenerateDataVerification(bool& on, void* tran) {
    return readFlag(kFlrGenerateDataVerification, false, on, tran);
}

int Subclient::setReasonForClearBackupTime(KRClearReason reason, void* tran) {
    return writeSetting(kReasonForClearBackupTime, kNumberType, std::to_string(static_cast<int>(reason)), tran);
}

int Subclient::getFastContentIndexId(unsigned long& cloudId, void* tran) {
    cloudId = 0;
    AppSubclientCICloud cloud(static_cast<DBtran*>(tran));
    cloud.setWhere("subclientId = %lu", m_subclientId);
    int rc = getOneRow(&cloud, false, -1, 0);
    if (rc == DB_NO_DATA) return 0;
    if (rc != 0) {
        // The text is taken while the table object still exists, and getErrorString hands it out
        // later.
        m_lastError = cloud.getErrorStr(rc);
        return rc;
    }
    // Going through unsigned int keeps a negative column value from being sign-extended where
    // unsigned long has 64 bits: -1 becomes 4294967295.
    cloudId = static_cast<unsigned long>(static_cast<unsigned int>(cloud.getDataPtr()->cloudId));
    return 0;
}

std::string Subclient::getErrorString(int code) const {
    if (code == 0) return "";
    if (code == DB_NO_DATA) return "Subclient not found";
    // Without a kept text the message is built from the number, for example "Database error 7" for
    // code 7, provided that 7 is not DB_NO_DATA.
    return m_lastError.empty() ? "Database error " + std::to_string(code) : m_lastError;
}
