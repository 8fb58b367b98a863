// Reads and writes a replication set's settings for the file-replication backup-set stand-in.
#include "applib/FileReplicationBackupSet.h"

#include "Db/Tbl/APP_BackupSetProp.h"
#include "applib/CurrentPropertyRow.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtable.h"
#include "foundation/SqlSafe.h"

#include <cstdlib>

// The value is cleared first, so a failed read also leaves the caller's string empty. A set
// without the property answers 0 like one that stores an empty text, so callers cannot tell the
// two apart.
int FileReplicationBackupSet::read(const char* name, std::string& value, void* tran) const {
    value.clear();
    APP_BackupSetProp current(static_cast<DBtran*>(tran));
    // The test on modified keeps retired rows out, and sqlText prepares the name for its place
    // inside the quoted literal.
    current.setWhere("componentNameId = %lu AND attrName = N'%s' AND modified = 0", getBackupSetId(),
                     krdb::sqlText(name).c_str());
    int rc = getOneRow(&current, false, -1, 0);
    if (rc == DB_NO_DATA) return 0;
    // More than one current row is not treated as a failure; the row held in `current` is used.
    if (rc != 0 && rc != DB_MULTIPLE_ROWS) return rc;
    const char* stored = current.getDataPtr()->attrVal;
    value = stored ? stored : "";
    return 0;
}

// The setters below all end here; the template argument directs the shared write routine to the
// backup set's property table.
int FileReplicationBackupSet::write(const char* name, int type, const std::string& value, void* tran) {
    return app::writeCurrentProperty<APP_BackupSetProp>(getBackupSetId(), name, type, value, tran);
}

int FileReplicationBackupSet::getDestinationHostId(unsigned long& clientId, void* tran) {
    std::string value;
    int rc = read(kDestinationHostId, value, tran);
    // An absent or empty value converts to 0 and "42" to 42, so 0 means no destination host; on a
    // database error clientId keeps its old value.
    if (rc == 0) clientId = std::strtoul(value.c_str(), nullptr, 10);
    return rc;
}

int FileReplicationBackupSet::getCommonBaseFolder(std::string& folder, void* tran) {
    return read(kCommonBaseFolder, folder, tran);
}

namespace {
// The widest unsigned type carries both unsigned long and the 64-bit flags without loss, e.g.
// flags 0x100000000 become "4294967296".
std::string number(unsigned long long n) { return std::to_string(n); }
std::string flag(bool on) { return on ? "1" : "0"; }
}  // namespace

int FileReplicationBackupSet::setDDRSnapSubclientId(unsigned long id, void* tran) {
    return write(kDDRSnapSubclientId, app::kNumberProperty, number(id), tran);
}
int FileReplicationBackupSet::setDestinationHostId(unsigned long id, void* tran) {
    return write(kDestinationHostId, app::kNumberProperty, number(id), tran);
}
// The flags are stored as one decimal number, so a call replaces the whole set: storing 4 after 5
// drops bit 1.
int FileReplicationBackupSet::setReplicationOptionFlags(uint64_t flags, void* tran) {
    return write(kOptionFlags, app::kNumberProperty, number(flags), tran);
}
int FileReplicationBackupSet::setReplicationResyncOptionFlags(uint64_t flags, void* tran) {
    return write(kResyncOptionFlags, app::kNumberProperty, number(flags), tran);
}
int FileReplicationBackupSet::setCommonBaseFolder(const std::string& folder, void* tran) {
    return write(kCommonBaseFolder, app::kTextProperty, folder, tran);
}
int FileReplicationBackupSet::setHashMinFileSize(unsigned long size, void* tran) {
    return write(kHashMinFileSize, app::kNumberProperty, number(size), tran);
}
int FileReplicationBackupSet::setHashBlockSize(unsigned long size, void* tran) {
    return write(kHashBlockSize, app::kNumberProperty, number(size), tran);
}
int FileReplicationBackupSet::setDataVerificationBeforeSyncOption(bool on, void* tran) {
    return write(kDataVerificationBeforeSync, app::kFlagProperty, flag(on), tran);
}
int FileReplicationBackupSet::setGenerateDataVerification(bool on, void* tran) {
    return write(kGenerateDataVerification, app::kFlagProperty, flag(on), tran);
}
int FileReplicationBackupSet::setDDRSnapEngineAssociationValid(bool valid, void* tran) {
    return write(kDDRSnapEngineAssociationValid, app::kFlagProperty, flag(valid), tran);
}
