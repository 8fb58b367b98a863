// Reads several subclient operations share (see the header).
#include "entities/instances/SubclientReads.h"

#include "foundation/BasicConversion.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/APP_BackupSetProp.h"
#include "Db/Tbl/APP_SubClientProp.h"

namespace subclient {

namespace {

// The inner select turns the subclient id into its backup set, so callers need no backup set id. A
// subclient without a row makes the select give NULL, which equals nothing, and the read then
// finds no property rather than failing.
void whereBackupSetProperty(TableWrapper<APP_BackupSetProp, APP_BackupSetProp_t>& t, unsigned long subclientId,
                            const std::string& name) {
    t.setWhere(" modified = 0 AND  attrName = N'%s' and componentnameId = (SELECT backupset from "
               "APP_Application WITH(READUNCOMMITTED) where id = %ld)",
               krdb::sqlText(name).c_str(), static_cast<long>(subclientId));
}

// Shared by the read by name and DirtyMarkRead. No row comes back as 0 with found false, and text
// then keeps what the caller had in it; a stored NULL gives found true with empty text.
int readProperty(OperationFrame& f, TableWrapper<APP_BackupSetProp, APP_BackupSetProp_t>& t, bool& found,
                 std::string& text) {
    found = false;
    int rc = f.fetchOnce(t, [&](const APP_BackupSetProp_t& r) {
        found = true;
        text = r.attrVal ? r.attrVal : "";
    });
    return rc == DB_NO_DATA ? 0 : rc;
}

const char* const kDirtyMark = "Subclient Dirty";

}  // namespace

int readBackupSetProperty(OperationFrame& f, unsigned long subclientId, const std::string& name, bool& found,
                          std::string& text) {
    TableWrapper<APP_BackupSetProp, APP_BackupSetProp_t> t(f.name(), f.tran());
    whereBackupSetProperty(t, subclientId, name);
    return readProperty(f, t, found, text);
}

int readDirtyMark(OperationFrame& f, unsigned long subclientId, bool& found, std::string& text) {
    return readBackupSetProperty(f, subclientId, kDirtyMark, found, text);
}

// Sets the condition without fetching, because binding() hands the cursor to another read and the
// condition has to be complete by then. The fetch itself is made in take().
DirtyMarkRead::DirtyMarkRead(OperationFrame& f, unsigned long subclientId) : m_read(f.name(), f.tran()) {
    whereBackupSetProperty(m_read, subclientId, kDirtyMark);
}

int DirtyMarkRead::take(OperationFrame& f, unsigned long& mark) {
    mark = 0;
    bool found = false;
    std::string text;
    int rc = readProperty(f, m_read, found, text);
    // A stored "1700000000" gives mark 1700000000. Without a row, mark stays at the 0 set above,
    // which the property writes take as the sign to keep their own clock time.
    if (rc == 0 && found) BasicConversion::fromString(mark, text);
    return rc;
}

int readCurrentProperty(OperationFrame& f, unsigned long subclientId, const std::string& name, bool& found,
                        std::string& value) {
    found = false;
    const std::string quoted = krdb::sqlText(name);
    TableWrapper<APP_SubClientProp, APP_SubClientProp_t> t(f.name(), f.tran());
    DBtran* tran = f.tran();
    // The hint belongs to the transaction, which the operation's later statements share, so it is
    // put back below before the result is looked at, after a failed read too.
    const DB_Hint saved = tran ? tran->getHint() : 0;
    if (tran) tran->setHint(2);
    // Different names can have the same checksum, so the name itself is compared as well.
    t.setWhere("componentNameId = %lu AND modified = 0 AND  attrName = N'%s' AND cs_attrName = checksum(N'%s')",
               subclientId, quoted.c_str(), quoted.c_str());
    int rc = f.fetchOnce(t, [&](const APP_SubClientProp_t& r) {
        found = true;
        value = r.attrVal ? r.attrVal : "";
    });
    if (tran) tran->setHint(saved);
    return rc == DB_NO_DATA ? 0 : rc;
}

int findSRMActionSubclient(OperationFrame& f, unsigned long clientId, unsigned long appTypeId,
                           unsigned long& subclientId, std::string& dbError) {
    APP_SubClientProp prop(f.tran());
    // The status test needs bits 2 and 4 both clear: status 1 passes, status 5 (4 + 1) is left
    // out.
    prop.setWhere("componentNameId in\t\t\t\t\t\t\t\t(select id from app_application where clientId = %lu\t\t\t\t\t\t"
                  "           AND appTypeId = %lu\t\t\t\t\t\t\t\t\t\t\t\t\t\t   AND (subClientStatus & %d) = 0)"
                  "\t\t\t\t\t\tAND attrName = N'Include SRM Action'\t\t\t\t\t\t\t\tAND modified = 0",
                  clientId, appTypeId, 6);
    long found = 0;
    // The first row delivered wins when several subclients carry the property.
    int rc = f.getOneRow(prop, [&](const APP_SubClientProp_t& r) { found = r.componentNameId; });
    if (rc == 0) {
        subclientId = static_cast<unsigned long>(found);
        return 0;
    }
    if (rc == DB_NO_DATA) subclientId = 0;
    dbError = prop.getErrorStr(rc);
    return rc;
}

}  // namespace subclient
