// Removal of application ids, bottom up, by physical deletes: the subclient's
// rows, its APP_Application row, then the backup set and the instance once
// no application id uses them; the last-entity checks and the clean-up of a
// client's agent-type settings. Each member runs in one operation frame.
#include "entities/appids/AppIdInterfaceDB.h"

#include "Db/Proc/VMP_LogicalDeleteEntity.h"
#include "Db/Proc/archDeleteIndexingAFOnDeletingBackupSet.h"
#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_BackupSetName.h"
#include "Db/Tbl/APP_BackupSetProp.h"
#include "Db/Tbl/APP_ClientProp.h"
#include "Db/Tbl/APP_InstFilterFile.h"
#include "Db/Tbl/APP_InstanceName.h"
#include "Db/Tbl/APP_InstanceProp.h"
#include "Db/Tbl/APP_RefCopyRefTime.h"
#include "Db/Tbl/APP_ScFilterFile.h"
#include "Db/Tbl/APP_SubClientProp.h"
#include "foundation/AppConstants.h"
#include "applib/BackupSet.h"
#include "applib/Instance.h"
#include "entities/appids/AppTypeInterface.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"

#include <ctime>

namespace {

// For this agent type removeApplicationId answers 0 without opening a transaction or deleting
// anything.
constexpr int kNothingToRemoveAgentType = 1000;
constexpr int kVirtualServerAgentType = 106;
// Tested in the status of APP_BackupSetName. It has the value of the default bit in
// subclientStatus, but the two belong to different tables.
constexpr int kDefaultBackupSetBit = 8;
constexpr int kInventoryInstanceMask = 32;

// Brings the record's ids to the type that the %lu in the conditions and traces expects.
unsigned long id(uint64_t v) { return static_cast<unsigned long>(v); }

// Options shared by the removals, which add writes() because they delete rows; the checks below
// only read and leave it out.
FrameOptions removal(int level) { return FrameOptions().level(level).success(nullptr); }
FrameOptions check(int level) { return FrameOptions().level(level).hint6().success(nullptr); }

// The dumped record is passed as a %s argument, not as the format, so a percent sign in one of its
// names is printed as it stands.
void enter(OperationFrame& f, AppIdInfo& info) {
    std::string record;
    info.dump(record);
    f.enter("called with appId - [%s]", record.c_str());
}

// Deletes the rows of X matching the condition: 0 when some or none
// matched, else the database layer's code with its text in err.
template <class X, class X_t>
int deleteRows(OperationFrame& f, const std::string& condition) {
    // The wrapper works on the frame's transaction, so the delete belongs to the same unit of work
    // as the caller's other steps and is undone with them.
    TableWrapper<X, X_t> w(f.name(), f.tran());
    // The condition goes in through "%s" because it may itself contain percent signs, such as the
    // wildcard of a LIKE pattern.
    w.setWhere("%s", condition.c_str());
    int rc = w.rowDelete(&f.err());
    // No matching row counts as success: a subclient without filter rows, or a level whose rows
    // are already gone, must not stop the removal.
    return rc == DB_NO_DATA ? DB_SUCCESS : rc;
}

// The number of APP_Application rows matching the condition, or -1 with
// the database layer's code in code and its text in err.
int countApplications(OperationFrame& f, const std::string& condition, int& code) {
    // Callers have to test for a negative result before testing for a positive one; code tells why
    // the count failed and is read only in that case.
    TableWrapper<APP_Application, APP_Application_t> w(f.name(), f.tran());
    w.setWhere("%s", condition.c_str());
    return w.getRowsInTable(code, true, &f.err());
}

// These two helpers take numbers only, so their conditions need no quoting. A condition containing
// text is built with krdb::sqlText instead, as in removeAppTypeProperties.
std::string where(const char* format, unsigned long a) { return platform::format(format, a); }
std::string where(const char* format, unsigned long a, unsigned long b) { return platform::format(format, a, b); }

}  // namespace

// Runs the four steps in one transaction. The order matters: the backup set and instance steps
// decide by counting APP_Application rows, so this application id's row has to be gone first. If
// application 50 is the only one in its backup set, the count after the second step is 0 and the
// set is removed; with a second application it is 1 and the set stays, while the call still
// succeeds.
unsigned int AppIdInterfaceDB::removeApplicationId(AppIdInfo& info, std::string& err, void* tran) {
    return OperationFrame::run("AppIdInterfaceDB::removeApplicationId", tran, err, removal(3).writes(),
                               [&](OperationFrame& f) -> unsigned int {
        enter(f, info);
        if (info.appTypeId == kNothingToRemoveAgentType) return 0;
        if (int rc = f.begin()) return rc;
        using Step = unsigned int (AppIdInterfaceDB::*)(AppIdInfo&, std::string&, DBtran*);
        for (Step step : {&AppIdInterfaceDB::removeSubclient, &AppIdInterfaceDB::removeAppIdDefinition,
                          &AppIdInterfaceDB::removeBackupset, &AppIdInterfaceDB::removeInstance}) {
            // The first non-zero code ends the walk and is returned unchanged, so the later levels
            // stay untouched. Each step receives the frame's transaction, which it treats as a
            // caller's and does not commit; only the f.end below completes the work.
            if (unsigned int rc = (this->*step)(info, err, f.tran())) return rc;
        }
        return f.end(0);
    });
}

// Deletes only what hangs on the subclient id; the subclient's own row is left to
// removeAppIdDefinition.
unsigned int AppIdInterfaceDB::removeSubclient(AppIdInfo& info, std::string& err, DBtran* tran) {
    return OperationFrame::run("AppIdInterfaceDB::removeSubclient", tran, err, removal(7).writes(),
                               [&](OperationFrame& f) -> unsigned int {
        enter(f, info);
        if (int rc = f.begin()) return rc;
        const unsigned long sc = id(info.subclientId);
        if (int rc = deleteRows<APP_SubClientProp, APP_SubClientProp_t>(f, where("componentNameId = %lu", sc))) return rc;
        if (int rc = deleteRows<APP_ScFilterFile, APP_ScFilterFile_t>(f, where("componentNameId = %lu", sc))) return rc;
        // The subclient can stand on either side of a link: removing 50 deletes a row with
        // RefCopyAppId 50 and SourceAppId 60 as well as one with the two swapped.
        if (int rc = deleteRows<APP_RefCopyRefTime, APP_RefCopyRefTime_t>(
                f, where("RefCopyAppId = %lu OR SourceAppId = %lu", sc, sc)))
            return rc;
        return f.end(0);
    });
}

// Selects by appId while removeSubclient selects by subclientId. Both name the same entity, so the
// record must carry both ids. The usage counts of isLastBackupset and isLastInstance drop only
// once this row is deleted.
unsigned int AppIdInterfaceDB::removeAppIdDefinition(AppIdInfo& info, std::string& err, DBtran* tran) {
    return OperationFrame::run("AppIdInterfaceDB::removeAppIdDefinition", tran, err, removal(7).writes(),
                               [&](OperationFrame& f) -> unsigned int {
        enter(f, info);
        if (int rc = f.begin()) return rc;
        if (int rc = deleteRows<APP_Application, APP_Application_t>(f, where("id = %lu", id(info.appId)))) return rc;
        return f.end(0);
    });
}

// Meant to run after the application id's own row is deleted, since that row would otherwise count
// as a user and the backup set would be kept. The deletes and the index clean-up share the frame's
// transaction, so the set is not given up for good unless the clean-up also succeeds.
unsigned int AppIdInterfaceDB::removeBackupset(AppIdInfo& info, std::string& err, DBtran* tran) {
    return OperationFrame::run("AppIdInterfaceDB::removeBackupset", tran, err, removal(7).writes(),
                               [&](OperationFrame& f) -> unsigned int {
        enter(f, info);
        if (int rc = f.begin()) return rc;
        const unsigned long bs = id(info.backupSetId);
        unsigned int last = isLastBackupset(info, err, f.tran());
        // Being in use is the normal outcome while other application ids remain, so the text moves
        // to the trace and err is emptied to match the 0. Nothing has been written by this member
        // yet.
        if (last == kBackupSetInUse) {
            f.trace("ErrorString [%s]", err.c_str());
            err.clear();
            return 0;
        }
        // Stops on a database error and also on kDefaultBackupSetInUse: removing the last
        // application id of a default backup set therefore fails as a whole while sibling sets are
        // in use.
        if (last != 0) return last;

        std::string guid;
        // The GUID is read before the deletes, while the backup set's rows still exist; the
        // clean-up below identifies the set by this text alone.
        if (BackupSet(bs).getGUIDStr(guid, f.tran()) != 0) {
            err = platform::format("Failed to fetch backupset GUID for backupset with ID [%lu]", bs);
            f.error("%s", err.c_str());
            return kProcedureCallFailed;
        }
        if (int rc = deleteRows<APP_BackupSetProp, APP_BackupSetProp_t>(f, where("componentNameId = %lu", bs))) return rc;
        if (int rc = deleteRows<APP_BackupSetName, APP_BackupSetName_t>(f, where("id = %lu", bs))) return rc;

        const char* source = "removeBackupset";
        EvEventWrapper::DebugSrc(source, "Calling ArchDeleteIndexingAFOnDeletingBackupSetProc with backupSetGUID [%s]",
                                 guid.c_str());
        ArchDeleteIndexingAFOnDeletingBackupSet cleanup(f.tran());
        cleanup.setValues(guid.c_str(), 0);
        std::string cleanupErr;
        // Unlike in deleteRows, an answer without a row is a failure here, because retVal is what
        // tells whether the clean-up worked. The call's text is collected in cleanupErr, so err
        // receives only the composed message.
        if (int rc = SideRead(f.name(), f.tran(), cleanupErr).getOneRow(cleanup, [](const auto&) {})) {
            EvEventWrapper::DebugSrc(source, "Failed ArchDeleteIndexingAFOnDeletingBackupSet proc. ");
            // The failure's text names it; a conflict lost to another writer
            // or a lost connection keeps the layer's code, so the removal
            // runs again from its start.
            err = "Failed ArchDeleteIndexingAFOnDeletingBackupSet proc: " +
                  (rc == DB_NO_DATA ? std::string("it answered no row") : cleanupErr);
            return OperationFrame::retryable(rc) ? static_cast<unsigned int>(rc) : kProcedureCallFailed;
        }
        const ArchDeleteIndexingAFOnDeletingBackupSet_t& answer = *cleanup.getDataPtr();
        // Tested ahead of the general check, which would otherwise report this value as
        // kIndexCleanupFailed and hide that data aging is merely switched off.
        if (answer.retVal == -1000) {
            EvEventWrapper::DebugSrc(source,
                                     "Failed ArchDeleteIndexingAFOnDeletingBackupSet proc. Data Aging activity is disabled.");
            err = "Failed ArchDeleteIndexingAFOnDeletingBackupSet proc. Data Aging activity is disabled.";
            return kDataAgingDisabled;
        }
        // The call itself succeeded, but the procedure reports a failure of its own; its text is
        // passed on in err and the deletes above are not committed by this frame.
        if (answer.retVal != 0) {
            EvEventWrapper::DebugSrc(source, "Failed ArchDeleteIndexingAFOnDeletingBackupSet proc. Error string [%s].",
                                     answer.retStr);
            err = std::string("Failed ArchDeleteIndexingAFOnDeletingBackupSet proc. Error string [") + answer.retStr + "].";
            return kIndexCleanupFailed;
        }
        EvEventWrapper::DebugSrc(source, "ArchDeleteIndexingAFOnDeletingBackupSet proc return string [%s].", answer.retStr);
        return f.end(0);
    });
}

// Passes three gates before deleting: a VM instance is kept, an instance in use is kept, and
// another failure of the check is returned. The first two answer 0, so removeApplicationId goes on
// to complete its removal.
unsigned int AppIdInterfaceDB::removeInstance(AppIdInfo& info, std::string& err, DBtran* tran) {
    return OperationFrame::run("AppIdInterfaceDB::removeInstance", tran, err, removal(7).writes(),
                               [&](OperationFrame& f) -> unsigned int {
        enter(f, info);
        if (int rc = f.begin()) return rc;
        const unsigned long inst = id(info.instanceId);
        bool isVM = false;
        Instance(inst).isVMInstance(isVM, tran);
        if (isVM) {
            f.trace("Instance [%lu] is a VM Instance. Do not delete.", inst);
            return 0;
        }
        unsigned int last = isLastInstance(info, err, f.tran());
        // Handled as in removeBackupset: the reason goes to the trace and the caller sees 0 with
        // an empty err.
        if (last == kInstanceInUse) {
            f.trace("ErrorString - [%s]", err.c_str());
            err.clear();
            return 0;
        }
        if (last != 0) return last;

        if (info.appTypeId == kVirtualServerAgentType) {
            f.trace(" calling logical delete sp for vmware entities");
            // On no transaction: the inventory's retirement is not part of the
            // removal (on this database it joins the thread's open transaction).
            VMP_LogicalDeleteEntity inventory(nullptr);
            inventory.setValues(static_cast<int>(time(nullptr)), -1, static_cast<int>(inst), 0, "",
                                kInventoryInstanceMask);
            int rc = SideRead(f.name(), nullptr).getOneRow(inventory, [](const auto&) {});
            // The answer row is looked at only when the call returned 0. All three branches fall
            // through to the deletes, so the outcome here does not change the return value.
            if (rc != 0)
                f.error("Error Fetching VMP_LogicalDeleteEntity SP row!! ErrorCode [%d]. ErrorString [%s], continuing", rc,
                        inventory.getErrorStr(rc));
            else if (std::string(inventory.getDataPtr()->o_errorString) != "Success")
                f.error("ErrorString [%s] from the SP VMP_LogicalDeleteEntity, continuing",
                        inventory.getDataPtr()->o_errorString);
            else
                f.trace("Logically deleted all dataCenters, hosts and VMs for instanceId %lu", inst);
        }

        // The rows that refer to the instance go first and its name row last, so a failure on the
        // way returns before the instance row itself is deleted.
        if (int rc = deleteRows<APP_InstanceProp, APP_InstanceProp_t>(f, where("componentNameId = %lu", inst))) return rc;
        if (int rc = deleteRows<APP_InstFilterFile, APP_InstFilterFile_t>(f, where("componentNameId = %lu", inst)))
            return rc;
        if (int rc = deleteRows<APP_InstanceName, APP_InstanceName_t>(f, where("id = %lu", inst))) return rc;
        return f.end(0);
    });
}

// Counts every application id of the instance whatever its status, the record's own included. The
// answer is thus 0 only after that row has been deleted, or when there was none.
unsigned int AppIdInterfaceDB::isLastInstance(AppIdInfo& info, std::string& err, DBtran* tran) {
    OperationFrame f("AppIdInterfaceDB::isLastInstance", tran, err, check(7));
    enter(f, info);
    if (int rc = f.begin()) return rc;
    int code = 0;
    int n = countApplications(f, where("instance = %lu", id(info.instanceId)), code);
    if (n < 0) return code;
    if (n > 0) {
        err = "Instance still in use by other appIds.";
        return kInstanceInUse;
    }
    return f.end(0);
}

// Checks two things in turn: whether application ids still use this backup set, and, for a default
// set only, whether its siblings are used. The two refusals have different codes because
// removeBackupset takes the first as "keep it" and the second as a failure.
unsigned int AppIdInterfaceDB::isLastBackupset(AppIdInfo& info, std::string& err, DBtran* tran) {
    OperationFrame f("AppIdInterfaceDB::isLastBackupset", tran, err, check(7).keepOpenError());
    enter(f, info);
    if (int rc = f.begin()) return rc;
    int code = 0;
    int n = countApplications(f, where("backupset = %lu", id(info.backupSetId)), code);
    if (n < 0) return code;
    if (n > 0) {
        err = "BackupSet still in use by other appIds.";
        return kBackupSetInUse;
    }
    // Stays 0 when the backup set has no row, so a missing set is treated as a non-default one and
    // skips the sibling check.
    int status = 0;
    {
        TableWrapper<APP_BackupSetName, APP_BackupSetName_t> w(f.name(), f.tran());
        w.setWhere("id = %lu", id(info.backupSetId));
        int rc = f.fetchOnce(w, [&](const APP_BackupSetName_t& r) { status = r.status; });
        if (rc != 0 && rc != DB_NO_DATA) return rc;
    }
    if (status & kDefaultBackupSetBit) {
        // Siblings are normally the application ids of the same instance. For the default instance
        // id they are those of the same client and agent type instead.
        const std::string siblings =
            info.instanceId == KR_DEFAULT_INSTANCE_ID
                ? where("clientId = %lu AND appTypeId = %lu", id(info.clientId), id(info.appTypeId))
                : where("instance = %lu", id(info.instanceId));
        // The first count found no user of this set, so a row counted now belongs to another one.
        // Example: instance 7 has default set 20, now empty, and set 21 with one application; the
        // first count is 0, this one is 1, and set 20 is refused.
        n = countApplications(f, siblings, code);
        if (n < 0) return code;
        if (n > 0) {
            err = "Default BackupSet cannot be deleted when other non-default backupsets are still around.";
            return kDefaultBackupSetInUse;
        }
    }
    return f.end(0);
}

unsigned int AppIdInterfaceDB::isLastSubclient(AppIdInfo& info, std::string& err, DBtran* tran) {
    OperationFrame f("AppIdInterfaceDB::isLastSubclient", tran, err, check(9));
    enter(f, info);
    if (int rc = f.begin()) return rc;
    int code = 0;
    // 14 is 8 + 4 + 2, the default, deleted and uninstalled bits. Status 0 gives 0 and is counted;
    // status 8 or 12 gives a non-zero result and is not.
    int n = countApplications(f, where("backupset = %lu AND (subclientStatus & 14) = 0", id(info.backupSetId)), code);
    if (n < 0) return code;
    if (n > 0) {
        err = "Default Subclient cannot be deleted when other non-default subclients are still around.";
        return kDefaultSubclientInUse;
    }
    return f.end(0);
}

// Not among the steps of removeApplicationId: a caller who wants the settings gone has to call
// this separately, after the client's last application id of the type is removed.
unsigned int AppIdInterfaceDB::removeAppTypeProperties(AppIdInfo& info, std::string& err, DBtran* tran) {
    return OperationFrame::run("AppIdInterfaceDB::removeAppTypeProperties", tran, err, removal(7).writes(),
                               [&](OperationFrame& f) -> unsigned int {
        enter(f, info);
        if (int rc = f.begin()) return rc;
        const unsigned long client = id(info.clientId), type = id(info.appTypeId);
        int code = 0;
        int n = countApplications(f, where("clientId = %lu AND appTypeId = %lu", client, type), code);
        if (n < 0) return code;
        if (n > 0) {
            // Settings still needed are not an error, so text left in err by an earlier call is
            // cleared to go with the 0.
            err.clear();
            return 0;
        }
        // The wildcard takes the place of the setting's own name, so one LIKE pattern covers the
        // settings of this agent type and leaves those of the client's other types alone.
        const std::string pattern = krdb::sqlText(AppTypeInterface::buildAppTypePropName(type, KR_DB_WILDCARD));
        if (int rc = deleteRows<APP_ClientProp, APP_ClientProp_t>(
                f, platform::format("componentNameId = %lu AND attrName LIKE '%s' ", client, pattern.c_str())))
            return rc;
        return f.end(0);
    });
}
