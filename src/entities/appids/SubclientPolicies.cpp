// Subclient policies: a policy is a backup set with status bit 128 whose
// subclients are the template of the subclients of the backup sets
// associated with it. Creating, removing, associating and dissociating,
// propagating and cloning; the row work is done in the database by the
// cursor batches (include/Db/Cursor/AppUpdateAssoc*, AppCloneSCP,
// AppDissocSCP) and the procedures of SubclientPolicySchema.cpp. Each
// operation takes the time once and hands that one stamp to every row,
// batch and procedure of the call.
#include "entities/appids/BSInterfaceDB.h"

#include "foundation/CursorWrapper.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SprocWrapper.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"

#include "Db/Cursor/AppCloneSCP.h"
#include "Db/Cursor/AppDissocSCP.h"
#include "Db/Cursor/AppUpdateAssocBset.h"
#include "Db/Cursor/AppUpdateAssocSCP.h"
#include "Db/Proc/AppAssocSubClientPolicy.h"
#include "Db/Proc/AppDeleteSubclientPolicies.h"
#include "Db/Proc/AppUpdateAssocBsetSP.h"
#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_BackupSetName.h"
#include "Db/Tbl/QVGlobalParam.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int kPolicyStatus = 128;

FrameOptions policyOptions() { return FrameOptions().level(3).success(nullptr); }

// The one time stamp of a call, as the batches and procedures take it.
int callTimeStamp() { return static_cast<int>(std::time(nullptr)); }

// The global parameter that makes UpdateAssocBackupset run the cursor batch
// instead of the procedure: read outside the operation's transaction; on
// only when its current row is found and its value is a non-zero number. A
// superseded version of the parameter never decides.
bool propagationProcedureDisabled() {
    QVGlobalParam param(nullptr);
    param.setIsolationType(4);
    param.setWhere("name = 'DisableAppUpdateAssocBsetSP' AND modified = 0");
    bool disabled = false;
    SideRead("propagationProcedureDisabled").getOneRow(param, [&](const QVGlobalParam_t& row) {
        disabled = row.value && std::atoi(row.value) != 0;
    });
    return disabled;
}

}  // namespace

unsigned int BSInterfaceDB::create(const std::string& name, unsigned long& id, unsigned long ccpId,
                                   unsigned long ccpTime, unsigned long origOVId, std::string GUID, std::string& err,
                                   void* tran) {
    return OperationFrame::run("BSInterfaceDB::create", tran, err, policyOptions().writes(),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with backupsetName [%s]", name.c_str());
        const int timeStamp = callTimeStamp();
        if (int rc = f.begin()) return rc;
        // The name as the row keeps it (the column's width): the check looks for
        // what the insert writes, so a longer name cannot pass it twice.
        const std::string stored = name.substr(0, sizeof(APP_BackupSetName_t::name) - 1);
        {
            // A failure to look is returned like a failed fetch: going on could
            // give two policies one name.
            TableWrapper<APP_BackupSetName, APP_BackupSetName_t> t(f.name(), f.tran());
            t.setWhere("name = N'%s' AND ((status & 128) = 128)", krdb::sqlText(stored).c_str());
            int rc = f.fetchOnce(t, [](const APP_BackupSetName_t&) {});
            if (rc == DB_SUCCESS) {
                f.trace("Subclient Policy with name [%s] already exist", name.c_str());
                err = "Subclient Policy with same name already exists.";
                return kPolicyNameExists;
            }
            if (rc != DB_NO_DATA) return rc;
        }
        TableWrapper<APP_BackupSetName, APP_BackupSetName_t> t(f.name(), f.tran());
        APP_BackupSetName_t* row = t.getDataPtr();
        std::strncpy(row->name, stored.c_str(), sizeof row->name - 1);
        row->refTime = row->modified = timeStamp;
        row->status = kPolicyStatus;
        row->ccpId = static_cast<int>(ccpId);
        row->ccpTime = static_cast<long long>(ccpTime);
        row->origOVId = static_cast<int>(origOVId);
        if (!GUID.empty()) std::strncpy(row->GUID, GUID.c_str(), sizeof row->GUID - 1);
        if (int rc = t.rowInsert(true, &err)) return rc;
        id = static_cast<unsigned long>(row->id);
        f.trace("created backupsetId [%d]", static_cast<int>(id));
        return f.commit();
    });
}

unsigned int BSInterfaceDB::remove(unsigned long backupSetId, std::string& err, void* tran) {
    return OperationFrame::run("BSInterfaceDB::remove", tran, err, policyOptions().success("backupset removed successfully").writes(),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with backupsetId [%d]", static_cast<int>(backupSetId));
        const int timeStamp = callTimeStamp();
        if (int rc = f.begin()) return rc;
        SprocWrapper<AppDeleteSubclientPolicies, AppDeleteSubclientPolicies_t> p(f.name(), f.tran());
        p.setQueryParams("id = %lu , timestamp = %lu", backupSetId, static_cast<unsigned long>(timeStamp));
        p.getCursor()->setValues(static_cast<int>(backupSetId), timeStamp, "");
        return f.end(f.runOnce(p));
    });
}

unsigned int BSInterfaceDB::setSubclientPolicyId(unsigned long backupSetId, unsigned long scpId, std::string& err,
                                                 void* tran) {
    return OperationFrame::run("BSInterfaceDB::setSubclientPolicyId", tran, err, policyOptions().writes(),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with backupsetId [%d], scpId [%d]", static_cast<int>(backupSetId), static_cast<int>(scpId));
        const int timeStamp = callTimeStamp();
        const unsigned long shownTime = static_cast<unsigned int>(timeStamp);
        if (int rc = f.begin()) return rc;

        if (scpId == 0) {
            CursorWrapper<AppDissocSCP, AppDissocSCP_t> dissoc(f.name(), f.tran(), CURSOR);
            dissoc.setQueryParams("id = %lu, timestamp = %lu", backupSetId, shownTime);
            dissoc.getCursor()->setValues(static_cast<int>(backupSetId), timeStamp);
            if (int rc = f.runOnce(dissoc)) return rc;
            f.trace("BackupsetId [%d] disassociated from subclient policy [%d]", static_cast<int>(backupSetId),
                    static_cast<int>(scpId));
            return f.commit();
        }

        {
            // A backup set whose every subclient is deleted cannot be associated.
            TableWrapper<APP_Application, APP_Application_t> live(f.name(), f.tran());
            live.setWhere("backupset = %lu and ((subclientStatus & 4) <> 4) ", backupSetId);
            int rc = f.fetchOnce(live, [](const APP_Application_t&) {});
            if (rc != DB_SUCCESS) {
                if (rc == DB_NO_DATA) err = live.getErrorString();
                return rc;
            }
        }
        {
            // A policy id without a row would be stored as an association that
            // every propagation then passes over: refused as the missing row it
            // is. Any existing row is accepted.
            TableWrapper<APP_BackupSetName, APP_BackupSetName_t> policy(f.name(), f.tran());
            policy.setWhere("id = %lu", scpId);
            int rc = f.fetchOnce(policy, [](const APP_BackupSetName_t&) {});
            if (rc != DB_SUCCESS) {
                if (rc == DB_NO_DATA) err = policy.getErrorString();
                return rc;
            }
        }
        {
            // Deleted subclients are renamed aside with the stamp, so the
            // policy's subclients can take their names.
            TableWrapper<APP_Application, APP_Application_t> deleted(f.name(), f.tran());
            deleted.setWhere("backupset = %lu and ((subclientStatus & 4) = 4) ", backupSetId);
            const std::string suffix = "_" + std::to_string(shownTime);
            int rc = deleted.rowUpdate("subclientName = subclientName + '%s'", suffix.c_str());
            if (rc != DB_SUCCESS && rc != DB_NO_DATA) err = deleted.getErrorString();
        }
        SprocWrapper<AppAssocSubClientPolicy, AppAssocSubClientPolicy_t> assoc(f.name(), f.tran());
        assoc.setQueryParams("id = %lu, scpId = %lu, timestamp = %lu", backupSetId, scpId, shownTime);
        assoc.getCursor()->setValues(static_cast<int>(backupSetId), static_cast<int>(scpId), timeStamp);
        if (int rc = f.runOnce(assoc)) return rc;
        f.trace("BackupsetId [%d] associated to subclient policy [%d]", static_cast<int>(backupSetId),
                static_cast<int>(scpId));
        return f.commit();
    });
}

unsigned int BSInterfaceDB::reassociateSubclientPolicy(unsigned long backupSetId, std::string& err, void* tran) {
    return OperationFrame::run("BSInterfaceDB::reassociateSubclientPolicy", tran, err, policyOptions().success(kCompletedNoPeriod).writes(),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with backupsetId [%d] ", static_cast<int>(backupSetId));
        const int timeStamp = callTimeStamp();
        if (int rc = f.begin()) return rc;
        CursorWrapper<AppUpdateAssocSCP, AppUpdateAssocSCP_t> batch(f.name(), f.tran(), CURSOR);
        batch.setQueryParams("id = %lu, timestamp = %lu", backupSetId, static_cast<unsigned long>(
                                                                            static_cast<unsigned int>(timeStamp)));
        batch.getCursor()->setValues(static_cast<int>(backupSetId), timeStamp);
        return f.end(f.runOnce(batch));
    });
}

unsigned int BSInterfaceDB::UpdateAssocBackupset(unsigned long scpId, std::string& err, void* tran) {
    return OperationFrame::run("BSInterfaceDB::UpdateAssocBackupset", tran, err, policyOptions().success(kCompletedNoPeriod).writes(),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with backupsetId [%d] ", static_cast<int>(scpId));
        const int timeStamp = callTimeStamp();
        if (int rc = f.begin()) return rc;
        int rc = 0;
        if (propagationProcedureDisabled()) {
            f.trace("DisableAppUpdateAssocBsetSP is set to TRUE");
            CursorWrapper<AppUpdateAssocBset, AppUpdateAssocBset_t> batch(f.name(), f.tran(), CURSOR);
            batch.setQueryParams("id = %lu, timestamp = %lu", scpId,
                                 static_cast<unsigned long>(static_cast<unsigned int>(timeStamp)));
            batch.getCursor()->setValues(static_cast<int>(scpId), timeStamp);
            if ((rc = f.runOnce(batch))) return rc;
        } else {
            AppUpdateAssocBsetSP proc(f.tran());
            proc.setValues(static_cast<int>(scpId));
            int errCode = 0;
            rc = f.getOneRow(proc, [&](const AppUpdateAssocBsetSP_t& r) { errCode = r.errCode; });
            if (rc == DB_NO_DATA) err = proc.getErrorStr(rc);
            if (rc == DB_SUCCESS && errCode != 0) {
                rc = errCode;
                err = "Check log files for AppUpdateAssocBsetSP failure.";
            }
        }
        if (rc != 0) {
            f.traceAt(0, "Failed with errorCode [%d:%s]", rc, err.c_str());
            return rc;
        }
        return f.end(0);
    });
}

unsigned int BSInterfaceDB::cloneSubclientPolicy(unsigned long scpId, std::string& newName, unsigned long& newScpId,
                                                 std::string& err, void* tran) {
    return OperationFrame::run("BSInterfaceDB::cloneSubclientPolicy", tran, err, policyOptions().writes(),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with backupsetId [%d], newscpName [%s]", static_cast<int>(scpId), newName.c_str());
        const int timeStamp = callTimeStamp();
        if (int rc = f.begin()) return rc;
        CursorWrapper<AppCloneSCP, AppCloneSCP_t> batch(f.name(), f.tran(), CURSOR);
        batch.setQueryParams("id = %lu, timestamp = %lu , scpName = N'%s' ", scpId,
                             static_cast<unsigned long>(static_cast<unsigned int>(timeStamp)),
                             krdb::sqlText(newName).c_str());
        // The binding doubles the name's quotes inside its N'...' literal.
        batch.getCursor()->setValues(static_cast<int>(scpId), timeStamp, newName.c_str());
        unsigned long copied = 0;
        int rc = f.fetchOnce(batch, [&](const AppCloneSCP_t& r) {
            copied = static_cast<unsigned long>(static_cast<long>(r.newSCPid));
        });
        if (rc != DB_SUCCESS && rc != DB_NO_DATA) return rc;
        newScpId = copied;
        rc = f.commit();
        f.trace("completed successfully. New subclient policyId [%d]", static_cast<int>(newScpId));
        return rc;
    });
}
