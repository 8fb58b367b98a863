// Versioned backup-set properties (APP_BackupSetProp rows owned by the
// backup set): reads current or as of a time, with sensitive properties
// withheld from a remote caller without access to the backup set and
// passwords handed out in the version-3 form, one write procedure call per
// property, and logical or physical removal by name.
#include "entities/appids/BSInterfaceDB.h"

#include "access/AppMgrAccessControl.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "entities/VersionedProperties.h"

#include "Db/Proc/AppInsertBkupSetProp.h"
#include "Db/Tbl/APP_BackupSetProp.h"
#include "foundation/MessageFields.h"

#include <ctime>

namespace {

// Reads, writes and removes the versioned properties of a backup set by handing table types,
// filters, change codes and handlers to the shared versioned helpers. A read settles the
// requester's access, loads the rows into holders and then delivers them to the callback under
// rules for withholding and password conversion. Writes and removals run as a body inside
// OperationFrame::run, use one timestamp for the whole list and collect change flags for the
// caller. Both removal overloads meet in one helper that works on names.
constexpr unsigned long kBackupSetPropTable = 51;
// Setting and removing pass the same change code, so a caller cannot tell from it which of the two
// took place.
constexpr int kBackupSetChanged = 0x5000;


}  // namespace

unsigned int BSInterfaceDB::getProperties(unsigned long backupSetId, long refTime, std::string& err,
                                          PropCallBack* callback, void* tran) {
    OperationFrame f("BSInterfaceDB::getProperties", tran, err, FrameOptions().hint6().success(nullptr));
    f.enter("called with backupsetId [%d], reftime [%d]", static_cast<int>(backupSetId), static_cast<int>(refTime));
    AppMgrAccessControl& access = *AppMgrAccessControl::getInstance();
    // Access is decided once for the backup set, not per property. A refusal is not an error: it
    // travels as a flag to the delivery, which still runs.
    const bool granted =
        access.canAccess(m_remoteClientId, APPMGR_ENTITY_BACKUPSET, backupSetId, m_remoteConnectionStr) ==
        ACCESS_GRANTED;
    if (int rc = f.begin()) return rc;
    std::vector<AppPropertyHolder> holders;
    // The rows are collected first because the password conversion below uses the same
    // transaction; by then this read is finished.
    if (int rc = versioned::readHolders<APP_BackupSetProp, APP_BackupSetProp_t>(
            f, versioned::ownerFilter(backupSetId, refTime), holders))
        return rc;

    AdaptersInterfaceDB facade;
    versioned::DeliveryRules rules;
    rules.sensitiveTableId = kBackupSetPropTable;
    // The handlers capture locals of this call by reference, so they must not be kept beyond it.
    rules.convertPassword = [&](AppPropertyHolder& h, bool custom) {
        // No converter exists for a custom property: the case is logged and the value stays as it
        // was read.
        if (custom) {
            f.error("Error: Missing version 5 conversion handler for backupset [%lu] property [%s].", backupSetId,
                    h.name.c_str());
            return;
        }
        f.trace("Converting version 5 property [%s].", h.name.c_str());
        // The handler returns nothing, so a failed conversion is logged and does not change the
        // result of getProperties.
        if (unsigned int rc = facade.getV3Password(h.value, f.tran()))
            f.error("Error: Conversion of version 5 to version 3 failed for backupset [%lu] property [%s]. ErrorCode "
                    "[%d].",
                    backupSetId, h.name.c_str(), static_cast<int>(rc));
    };
    // Logs the name of the property and the requester, but not the value, which must stay out of
    // the log too.
    rules.withheld = [&](const std::string& name) {
        f.error("Error: Sensitive property [%s] not added to property list for remote client [%lu], backupSetId [%lu]",
                name.c_str(), m_remoteClientId, backupSetId);
    };
    versioned::deliver(f, access, granted, rules, holders, callback);
    return f.end(0);
}

// The work sits in a body that run may execute again after losing to another writer. Whatever it
// changes outside the transaction, such as changeFlags, therefore has to be reset inside the body.
unsigned int BSInterfaceDB::setProperties(unsigned long backupSetId, const std::list<const ApplProperty*>& properties,
                                          bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    return OperationFrame::run("BSInterfaceDB::setProperties", tran, err, FrameOptions().writes().level(4).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with backupsetId [%d], [%d] properties and preservePIT [%s]", static_cast<int>(backupSetId),
                static_cast<int>(properties.size()), trueFalse(preservePIT));
        if (int rc = f.begin()) return rc;
        // One time serves all properties of the call, so the versions written together carry the
        // same moment. A repeated run takes a new time.
        const int now = static_cast<int>(time(nullptr));
        // Without this reset, flags gathered by an abandoned run would mix with those of the next.
        if (changeFlags) *changeFlags = 0;
        // An error returns before the commit below, so the properties of a list are kept together
        // or not at all.
        if (int rc = versioned::insertEach<AppInsertBkupSetProp, AppInsertBkupSetProp_t>(
                f, static_cast<int>(backupSetId), properties, preservePIT, now, changeFlags, kBackupSetChanged, nullptr,
                nullptr, true))
            return rc;
        int rc = f.commit();
        f.traceAt(9, "%s", kCompletedNoPeriod);
        return rc;
    });
}

namespace {

unsigned int removeBackupSetProperties(unsigned long backupSetId, const std::list<std::string>& names,
                                       bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    return OperationFrame::run("BSInterfaceDB::removeProperties", tran, err, FrameOptions().writes().level(4).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with backupsetId [%d], [%d] properties and preservePIT [%s]", static_cast<int>(backupSetId),
                static_cast<int>(names.size()), trueFalse(preservePIT));
        if (int rc = f.begin()) return rc;
        if (changeFlags) *changeFlags = 0;
        const int now = static_cast<int>(time(nullptr));
        // The result is not tested here; success and failure both pass through end, which closes
        // the operation accordingly.
        int rc = versioned::removeByName<APP_BackupSetProp, APP_BackupSetProp_t>(f, backupSetId, names, preservePIT, now,
                                                                                 changeFlags, kBackupSetChanged);
        return f.end(rc);
    });
}

}  // namespace

// Only the names count: the values and types in the given properties play no part in choosing what
// is removed.
unsigned int BSInterfaceDB::removeProperties(unsigned long backupSetId,
                                             const std::list<const ApplProperty*>& properties, bool preservePIT,
                                             std::string& err, void* tran, int* changeFlags) {
    return removeBackupSetProperties(backupSetId, versioned::namesOf(properties), preservePIT, err, tran,
                                     changeFlags);
}

unsigned int BSInterfaceDB::removeProperties(unsigned long backupSetId, const std::list<std::string>& names,
                                             bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    return removeBackupSetProperties(backupSetId, names, preservePIT, err, tran, changeFlags);
}
