// Reads and writes a backup set's row for the backup-set stand-in.
#include "applib/BackupSet.h"

#include "foundation/AppConstants.h"
#include "foundation/SqlSafe.h"
#include "Db/Tbl/APP_BackupSetName.h"
#include "Db/Tbl/APP_BackupSetProp.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtable.h"

// Loads one backup set's row and properties, and writes status flags back. lookup keeps the
// transaction and status in the object and empties m_setBits; setDefaultBackupSet and setHidden
// then change memory alone, and update sends the collected bits to the row on the kept
// transaction. The order is therefore lookup, setters, update, and a new lookup drops bits not yet
// written. The remaining readers take their own transaction and query afresh, without touching the
// cached status.
int BackupSet::lookup(void* tran) {
    m_tran = tran;
    m_setBits = 0;
    APP_BackupSetName row(static_cast<DBtran*>(tran));
    row.setWhere("id = %lu", m_backupSetId);
    int rc = getOneRow(&row, false, -1, 0);
    if (rc != 0) return rc;
    m_status = row.getDataPtr()->status;
    return 0;
}

int BackupSet::setDefaultBackupSet() {
    // The bit goes into m_setBits for update to write, and into m_status so that the inline
    // isDefaultBackupSet() answers true even before update runs.
    m_setBits |= kDefaultBit;
    m_status |= kDefaultBit;
    return 0;
}

int BackupSet::setHidden() {
    m_setBits |= kHiddenBit;
    m_status |= kHiddenBit;
    return 0;
}

int BackupSet::update() {
    APP_BackupSetName row(static_cast<DBtran*>(m_tran));
    row.setWhere("id = %lu", m_backupSetId);
    // The OR is done by the database on the stored value, so bits changed there since lookup
    // survive: a stored 2 with m_setBits 0x18 becomes 26. Running it twice gives the same status.
    return row.rowUpdate("status = status | %d", m_setBits);
}

int BackupSet::getGUIDStr(std::string& guid, void* tran) {
    APP_BackupSetName row(static_cast<DBtran*>(tran));
    row.setWhere("id = %lu", m_backupSetId);
    int rc = getOneRow(&row, false, -1, 0);
    if (rc != 0) return rc;
    guid = row.getDataPtr()->GUID;
    return 0;
}

int BackupSet::readCurrentProperty(const char* name, std::string& value, bool& found, void* tran) const {
    value.clear();
    found = false;
    APP_BackupSetProp props(static_cast<DBtran*>(tran));
    props.setWhere("componentNameId = %lu AND attrName = N'%s' AND modified = 0", m_backupSetId,
                   krdb::sqlText(name).c_str());
    int rc = getOneRow(&props, false, -1, 0);
    if (rc == DB_NO_DATA) return 0;
    // More than one current row is accepted, and the value of the fetched row is used; a missing
    // row was already answered as success with found false.
    if (rc != 0 && rc != DB_MULTIPLE_ROWS) return rc;
    const char* text = props.getDataPtr()->attrVal;
    value = text ? text : "";
    found = true;
    return 0;
}

int BackupSet::isEZBackupset(bool& result, void* tran) {
    result = false;
    std::string value;
    bool found = false;
    int rc = readCurrentProperty("EZ Backupset", value, found, tran);
    if (rc == 0) result = found && value == "1";
    return rc;
}

int BackupSet::getIgnoreOrvaneOperationRules(bool& flag, void* tran) {
    std::string value;
    bool found = false;
    int rc = readCurrentProperty(KR_PROP_IGNORE_ORVANE_OP_RULES.c_str(), value, found, tran);
    // Assigned on success alone, so a failed read keeps the caller's value, whereas isEZBackupset
    // presets false.
    if (rc == 0) flag = found && value == "1";
    return rc;
}

int BackupSet::readRow(std::string& name, int& status, void* tran) {
    APP_BackupSetName row(static_cast<DBtran*>(tran));
    row.setWhere("id = %lu", m_backupSetId);
    int rc = getOneRow(&row, false, -1, 0);
    if (rc != 0) {
        // A missing row stores no text because getErrorString has a fixed answer for that code.
        if (rc != DB_NO_DATA) m_lastError = row.getErrorStr(rc);
        return rc;
    }
    name = row.getDataPtr()->name;
    status = row.getDataPtr()->status;
    return 0;
}

int BackupSet::getBackupSetName(std::string& name, void* tran) {
    int status = 0;
    return readRow(name, status, tran);
}

int BackupSet::isDefaultBackupSet(bool& isDefault, void* tran) {
    std::string name;
    int status = 0;
    int rc = readRow(name, status, tran);
    // Masks one bit, so other flags do not matter: status 10 (8 + 2) reads as default here and as
    // deleted in isDeleted.
    if (rc == 0) isDefault = (status & kDefaultBit) != 0;
    return rc;
}

int BackupSet::isDeleted(bool& deleted, void* tran) {
    std::string name;
    int status = 0;
    int rc = readRow(name, status, tran);
    if (rc == 0) deleted = (status & kDeletedBit) != 0;
    return rc;
}

std::string BackupSet::getErrorString(int code) const {
    if (code == 0) return "";
    if (code == DB_NO_DATA) return "Backup set not found";
    return m_lastError.empty() ? "Database error " + std::to_string(code) : m_lastError;
}
