// Reads and writes a backup set's row for the backup-set stand-in.
#include "app/BackupSet.h"

#include "Db/Tbl/APP_BackupSetName.h"
#include "Db/Tbl/APP_BackupSetProp.h"
#include "db/DBcodes.h"
#include "db/DBtable.h"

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

int BackupSet::isEZBackupset(bool& result, void* tran) {
    result = false;
    APP_BackupSetProp props(static_cast<DBtran*>(tran));
    props.setWhere("componentNameId = %lu AND attrName = '%s' AND modified = 0", m_backupSetId, "EZ Backupset");
    int rc = getOneRow(&props, false, -1, 0);
    if (rc == DB_NO_DATA) return 0;
    if (rc != 0 && rc != DB_MULTIPLE_ROWS) return rc;
    const char* value = props.getDataPtr()->attrVal;
    result = value && std::string(value) == "1";
    return 0;
}
