// Backup-set records: reading one APP_BackupSetName row, renaming it under
// the rule that no sibling backup set (same client, agent type and
// instance) bears the new name, the cascaded delete and undelete of its
// subtree through the main facade, and the client that owns it. Every
// operation runs in the one operation frame.
#include "entities/appids/BSInterfaceDB.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SprocWrapper.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringConstants.h"
#include "foundation/TableWrapper.h"

#include "Db/Proc/AppFindSiblingBackupSets.h"
#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_BackupSetName.h"

#include <ctime>

namespace {

// Works on one backup set at a time, found by its id, and reports through a result code and err.
// lookup and update begin a frame, do their table work on its transaction and finish with commit;
// update first asks a procedure for a sibling of the same name and writes only when there is none.
// getClientIdForBackupSet reads without begin or commit, and the two cascade calls hand the id to
// the facade at the level given by this constant.
constexpr int kBackupSetLevel = 4;

}  // namespace

BSInterfaceDB::BSInterfaceDB() : m_remoteClientId(2), m_remoteConnectionStr() {}

BSInterfaceDB::~BSInterfaceDB() {}

unsigned int BSInterfaceDB::lookup(unsigned long backupSetId, std::string& name, long& status,
                                   unsigned long& ccpId, unsigned long& ccpTime, unsigned long& origOVId,
                                   std::string& GUID, unsigned long& modified, std::string& err, void* tran) {
    OperationFrame f("BSInterfaceDB::lookup", tran, err, FrameOptions().level(7).hint6().success(nullptr));
    f.enter("called with backupsetId [%d]", static_cast<int>(backupSetId));
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_BackupSetName, APP_BackupSetName_t> t(f.name(), f.tran());
    t.setWhere("id = %lu", backupSetId);
    // The outputs are assigned inside the row callback, so they stay unchanged when no row has the
    // id.
    int rc = f.fetchOnce(t, [&](const APP_BackupSetName_t& r) {
        name = r.name;
        status = r.status;
        // Integers widen with their sign.
        ccpId = static_cast<unsigned long>(static_cast<long>(r.ccpId));
        ccpTime = static_cast<unsigned long>(r.ccpTime);
        origOVId = static_cast<unsigned long>(static_cast<long>(r.origOVId));
        GUID = r.GUID;
        modified = static_cast<unsigned long>(r.modified);
    });
    if (rc != 0) return rc;
    // The outputs are already filled at this point, so a failing commit returns its code with them
    // set.
    rc = f.commit();
    f.traceAt(7, "completed successfully. backupsetName [%s], status [%d]", name.c_str(), static_cast<int>(status));
    return rc;
}

// status is only read, although passed by reference, and -1 leaves the stored status as it is. The
// origin arguments count only with withOrigin.
unsigned int BSInterfaceDB::update(unsigned long backupSetId, const std::string& name, long& status,
                                   bool withOrigin, unsigned long ccpId, unsigned long ccpTime,
                                   unsigned long origOVId, std::string GUID, std::string& err, void* tran) {
    return OperationFrame::run("BSInterfaceDB::update", tran, err, FrameOptions().writes().level(3).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with backupsetId [%d], backupsetName [%s], status [%d]", static_cast<int>(backupSetId),
                name.c_str(), static_cast<int>(status));
        const long long now = static_cast<long long>(time(nullptr));
        if (int rc = f.begin()) return rc;
        {
            // The check runs on the same transaction as the rename and comes before it, so a
            // refusal leaves nothing written.
            SprocWrapper<AppFindSiblingBackupSets, AppFindSiblingBackupSets_t> p(f.name(), f.tran());
            // The text form puts the name inside N'...' and so passes it through sqlText; the
            // cursor takes the raw name as a value. Escaping the second as well would make the
            // procedure compare a different name.
            p.setQueryParams("backupSetId = %lu, backupSetName = N'%s'", backupSetId, krdb::sqlText(name).c_str());
            p.getCursor()->setValues(static_cast<int>(backupSetId), name.c_str());
            // The callback is empty because only the existence of a sibling matters, not its data.
            int rc = f.fetchOnce(p, [](const AppFindSiblingBackupSets_t&) {});
            if (rc == 0) {
                f.traceAt(3, "Backupset [%s] with same name already exist", name.c_str());
                err = "Backupset update denied. A sibling backupset with same name already exists.";
                return kSiblingBackupSetExists;
            }
            // No data is the good outcome here: no sibling bears the name, and the rename goes on.
            // Any other code ends the update.
            if (rc != DB_NO_DATA) return rc;
        }
        const std::string quotedName = krdb::sqlText(name);
        // The GUID also lands between quotes in the statement, so it gets the same treatment as
        // the name.
        const std::string quotedGuid = krdb::sqlText(GUID);
        TableWrapper<APP_BackupSetName, APP_BackupSetName_t> t(f.name(), f.tran());
        t.setWhere("id = %lu", backupSetId);
        int rc = 0;
        // Four statements cover the two choices. With status -1 and withOrigin set, name, modified
        // and the four origin columns are written and status is left out; with status 0 and no
        // origin, just name, status and modified are. The arguments must follow the order and
        // width of the format: ccpId is cast to int for %d and ccpTime to long long for %lld.
        // Where long has 64 bits, a ccpId that lookup widened from -1 is thereby stored as -1
        // again.
        if (status == -1 && !withOrigin)
            rc = t.rowUpdate("name = N'%s', modified = %lld", quotedName.c_str(), now);
        else if (status == -1)
            rc = t.rowUpdate("name = N'%s', modified = %lld, ccpId =%d, ccpTime = %lld, origOVId = %lu, GUID = '%s'",
                             quotedName.c_str(), now, static_cast<int>(ccpId), static_cast<long long>(ccpTime), origOVId,
                             quotedGuid.c_str());
        else if (!withOrigin)
            rc = t.rowUpdate("name = N'%s',status = %ld , modified = %lld", quotedName.c_str(), status, now);
        else
            rc = t.rowUpdate(
                "name = N'%s',status = %ld , modified = %lld, ccpId = %d, ccpTime = %lld, origOVId = %lu, GUID = '%s'",
                quotedName.c_str(), status, now, static_cast<int>(ccpId), static_cast<long long>(ccpTime), origOVId,
                quotedGuid.c_str());
        // Leaves before the commit, with the wrapper's text in err.
        if (rc != 0) {
            err = t.getErrorString();
            return rc;
        }
        f.traceAt(3, "Backupset[ %s] update successful", name.c_str());
        return f.commit();
    });
}

// The cascade has its own frame and guard; a facade built for the one call.
// Client 0: the backup set's id names the subtree whoever owns it.
unsigned int BSInterfaceDB::deleteAll(unsigned long backupSetId, std::string& err, void* tran) {
    AdaptersInterfaceDB facade;
    // The last argument is the cascade's flags: a backup set passes 0, whereas the agent's
    // deleteAll lets its caller choose them.
    return facade.recursiveDelAppIds(backupSetId, 0, kBackupSetLevel, err, tran, 0);
}

unsigned int BSInterfaceDB::undeleteAll(unsigned long backupSetId, std::string& err, void* tran) {
    AdaptersInterfaceDB facade;
    // Client 0 and the level match deleteAll, so the undelete addresses the same subtree.
    return facade.recursiveUndelAppIds(backupSetId, 0, kBackupSetLevel, err, tran);
}

unsigned int BSInterfaceDB::getClientIdForBackupSet(unsigned long backupSetId, unsigned long& clientId,
                                                    std::string& err, void* tran) {
    // No transaction is started or ended: the read runs on the caller's as passed.
    OperationFrame f("BSInterfaceDB::getClientIdForBackupSet", tran, err,
                     FrameOptions().level(9).noGuard().success(nullptr));
    f.enter("called with backupsetId [%d]", static_cast<int>(backupSetId));
    TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
    // A backup set can have several application rows; one is enough, as only its client is wanted.
    t.setWhere("backupSet = %d", static_cast<int>(backupSetId));
    unsigned long found = 0;
    int rc = f.getOneRow(t, [&](const APP_Application_t& r) { found = static_cast<unsigned long>(r.clientId); });
    if (rc != 0) {
        // Zeroed on every failure, 100 included, so that a caller who overlooks the code does not
        // go on with an id left from an earlier call.
        clientId = 0;
        err = t.getErrorString();
        return rc;
    }
    clientId = found;
    f.traceAt(9, "Found clientId [%d]", static_cast<int>(clientId));
    return 0;
}
