// Job-manager options and statistics of the main facade (the option rows of
// JMMisc, the active-job check in JMJobStats, the last disaster-recovery
// backup in JMAdminJobStatsTable) and the client-group job controls (the
// queueing question and the association triggers, both answered by
// procedures, and a group's job start time, component property 1303).
// Job ids are 32-bit in these tables: a caller's 64-bit id is cut to its low
// 32 bits and written into filters as the same signed value the row holds.
#include "catalog/AdaptersInterfaceDB.h"
#include "event/EvDebug.h"
#include "foundation/Low32.h"
#include "foundation/OperationFrame.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"

#include "Db/Proc/App_CGAssocTriggerProcessing.h"
#include "Db/Proc/JMGetQueueConflictingJobsEnabledForCG.h"
#include "Db/Tbl/APP_ComponentProp.h"
#include "Db/Tbl/JMAdminJobStatsTable.h"
#include "Db/Tbl/JMJobStats.h"
#include "Db/Tbl/JMMisc.h"

#include <ctime>
#include <string>

namespace {

// Item types of options written as a new row on every call.
bool insertOnly(int itemType) { return itemType == 29 || itemType == 37 || itemType == 45; }

// This type is also in insertOnly, so a subscription passes the active-job check and then always
// adds a row. Two calls for the same job leave two rows.
constexpr int kCompletionSubscription = 29;
constexpr int kActiveJob = 1;
constexpr int kClientGroupComponent = 8;
constexpr int kJobStartTimeProperty = 1303;
constexpr int kJobStartTimeDataType = 9;

}  // namespace

// Updates the matching option rows, or inserts one when none matches. The result is 0, a database
// code, or one of two codes of its own for a subscription to a job that is not found or not
// active.
unsigned int AdaptersInterfaceDB::setMiscOption(long long jobId, int itemType, std::string& err, int attribute,
                                                int intData, const char* data, unsigned int orvaneId, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::setMiscOption", tran, err,
                               FrameOptions().writes().trace(FrameTrace::Debug),
                               [&](OperationFrame& f) -> unsigned int {
        if (int rc = f.begin()) return rc;
        // The cut keeps the sign of the low half: 4294967301 becomes 5, and 4294967295 becomes -1.
        // Filters and the inserted row both use this value, so they agree.
        const long job = job32(jobId);

        // The check comes before any write, so a refused subscription leaves JMMisc unchanged.
        if (itemType == kCompletionSubscription) {
            // Read on the caller's transaction exactly as passed.
            JMJobStats stats(static_cast<DBtran*>(tran));
            stats.setWhere("jobId = %ld AND orvaneId = %ld", job, static_cast<long>(orvaneId));
            int rc = f.getOneRow(stats, [](const auto&) { return 0; });
            if (rc != DB_SUCCESS) {
                err = stats.getErrorStr(rc);
                f.traceVia(FrameTrace::DebugUnlevelled, 0,
                           "Failed to get one row from JMJobStats table for jobId [%ld] orvaneId [%d]. ErrorString [%s].",
                           job, static_cast<int>(orvaneId), err.c_str());
                // A missing job gets its own code so that the caller can tell it from a database
                // failure, whose code is passed on as it is.
                return rc == DB_NO_DATA ? kMiscOptionJobNotFound : rc;
            }
            const int status = stats.getDataPtr()->status;
            if (status != kActiveJob) {
                err = "The job is not active and is already completed.";
                f.traceVia(FrameTrace::DebugUnlevelled, 0,
                           "Job completion notification subscription failed. Job [%ld] OrvaneID [%d] is not active. "
                           "State [%d].",
                           job, static_cast<int>(orvaneId), status);
                return kMiscOptionJobNotActive;
            }
        }

        TableWrapper<JMMisc, JMMisc_t> t(f.name(), f.tran());
        err.clear();
        t.setWhere("jobId = %ld AND orvaneId = %ld", job, static_cast<long>(orvaneId));
        // Zero means "not given" in the filter, for the item type and the attribute alike. With
        // itemType 5 and attribute 0 the update reaches every type 5 row of the job whatever its
        // attribute, while an insert stores the 0 as the attribute.
        if (itemType != 0) t.getTable()->setCatWhere("AND", " itemType = %d ", itemType);
        if (attribute != 0) t.getTable()->setCatWhere("AND", " attribute = %d ", attribute);
        JMMisc_t* row = t.getDataPtr();
        std::string text;
        // Without data the update still writes the column, with an empty text, while the insert
        // leaves the row's data field as it is.
        if (data) {
            text = data;
            setHeapText(row->data, text);
        }
        // This starting value is what sends the insert-only types to the insert below: they skip
        // the update, so rc still says that no row was there.
        int rc = DB_NO_DATA;
        if (!insertOnly(itemType)) {
            // The text is quoted, so an apostrophe in it is stored as given.
            rc = t.rowUpdate("intData = %ld, data = N'%s'", static_cast<long>(intData), krdb::sqlText(text).c_str());
            if (rc != DB_SUCCESS && rc != DB_NO_DATA) {
                err = t.getErrorString();
                f.traceVia(FrameTrace::DebugUnlevelled, 0, "Failed to update [%s] table. Error [%d] [%s].", "JMMisc", rc,
                           err.c_str());
                return rc;
            }
        }
        // Reached with this code either because the update matched nothing or because it was
        // skipped. After a successful update the insert must not run, or the option would be
        // stored twice.
        if (rc == DB_NO_DATA) {
            row->jobId = static_cast<int>(job);
            row->orvaneId = static_cast<int>(orvaneId);
            row->itemType = itemType;
            row->attribute = attribute;
            row->intData = intData;
            rc = t.rowInsert(true, nullptr);
            if (rc != DB_SUCCESS) {
                err = t.getErrorString();
                f.traceVia(FrameTrace::DebugUnlevelled, 0, "Failed to insert into [%s] table. Error [%d] [%s].", "JMMisc",
                           rc, err.c_str());
                return rc;
            }
        }
        return f.end(0);
    });
}

// Reads one option row. Only the job, orvaneId and itemType select it; attribute, intData and data
// are outputs. When no row exists the result is 0 and the outputs keep what the caller put in, so
// a caller should set them to its defaults first.
unsigned int AdaptersInterfaceDB::getMiscOption(long long jobId, int itemType, std::string& err, int& attribute,
                                                int& intData, std::string& data, unsigned int& orvaneId, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getMiscOption", tran, err, FrameOptions().noGuard().success(nullptr));
    err.clear();
    JMMisc misc(f.tran());
    // The item type is always part of the filter, so 0 looks for rows stored with type 0 here and
    // does not mean "any type" as it does in setMiscOption.
    misc.setWhere("jobId = %ld AND orvaneId = %ld AND itemType = %d", static_cast<long>(job32(jobId)),
                  static_cast<long>(orvaneId), itemType);
    misc.setTop(1);
    // The isolation is set only when the read stands alone; inside a caller's transaction that
    // transaction's own setting is left in place.
    if (!tran) misc.setIsolationType(4);
    int rc = f.getOneRow(misc, [&](const JMMisc_t& r) {
        attribute = r.attribute;
        intData = r.intData;
        // The column can be null, and a null pointer must not be assigned to a std::string.
        data = r.data ? r.data : "";
    });
    if (rc == DB_NO_DATA) return 0;
    if (rc != DB_SUCCESS) {
        f.traceVia(FrameTrace::DebugUnlevelled, 0, "Failed to get one row from JMMisc table. ErrorString [%s].",
                   err.c_str());
    }
    return rc;
}

unsigned int AdaptersInterfaceDB::getLastSuccessFulDRBackup(long long& jobId, long& servEnd, std::string& err,
                                                            void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getLastSuccessFulDRBackup", tran, err,
                     FrameOptions().noGuard().success(nullptr));
    JMAdminJobStatsTable stats(f.tran());
    stats.setWhere("opType = %d AND status IN (%d, %d, %d) AND orvaneId = %d", 11, 1, 3, 14, 2);
    // Sorting by end time downwards and taking one row gives the latest match: of backups that
    // ended at 100, 300 and 200, the one with 300 is returned.
    stats.setOrderBy("servEnd DESC");
    stats.setTop(1);
    if (!tran) stats.setIsolationType(4);
    int rc = f.getOneRow(stats, [&](const JMAdminJobStatsTable_t& r) {
        jobId = static_cast<long long>(r.jobId);
        servEnd = static_cast<long>(r.servEnd);
    });
    // Having no such backup is not an error: the result is 0, and jobId and servEnd keep the
    // caller's values. A caller that must notice this has to preset them.
    if (rc == DB_NO_DATA) return 0;
    if (rc != DB_SUCCESS) {
        f.traceVia(FrameTrace::DebugUnlevelled, 0,
                   "Failed to get one row from JMAdminJobStatsTable table. ErrorString [%s].", err.c_str());
    }
    return rc;
}

unsigned int AdaptersInterfaceDB::getQueueConflictingJobsEnabledForCG(int clientId, bool& enabled, void* /*tran*/) {
    std::string err;
    OperationFrame f("AdaptersInterfaceDB::getQueueConflictingJobsEnabledForCG", nullptr, err,
                     FrameOptions().noGuard().success(nullptr));
    // Set before any check, so every way out that does not read a row answers "not enabled".
    enabled = false;
    // Ids up to 1 are refused with result 1 and without a database call; 2 is the first id that is
    // asked about.
    if (clientId <= 1) {
        f.trace("called with invalid clientID [%d]", clientId);
        return 1;
    }
    // On no transaction at all, whatever the caller holds.
    JMGetQueueConflictingJobsEnabledForCG proc(nullptr);
    proc.setValues(clientId);
    int rc = f.getOneRow(proc, [&](const JMGetQueueConflictingJobsEnabledForCG_t& r) {
        // Only an exact 1 turns the answer on. The procedure selects 1 or 0 in a single row, so a
        // client without a matching group gives success with false.
        enabled = r.queueConflictingJobsEnabledForCG == 1;
    });
    if (rc != DB_SUCCESS)
        f.trace("Failed to get one row from JMGetQueueConflictingJobsEnabledForCG Procedure. ErrorCode [%d] "
                "ErrorString [%s].",
                rc, proc.getErrorStr(rc));
    return rc;
}

unsigned int AdaptersInterfaceDB::ProcessCGAssocTriggerRows(int input, void* tran) {
    std::string err;
    OperationFrame f("ProcessCGAssocTriggerRows", tran, err,
                     FrameOptions().noGuard().trace(FrameTrace::EvDebugLvl).level(10).success(nullptr));
    f.enter("Calling ProcessCGAssocTriggerRows");
    App_CGAssocTriggerProcessing proc(f.tran());
    // The input is the batch to work off: 7 removes the pending rows of batch 7, and 0 removes
    // those of all batches.
    proc.setValues(input);
    int rc = f.getOneRow(proc, [](const App_CGAssocTriggerProcessing_t&) {});
    // A row is not looked into: the procedure's own error in it is its own.
    if (rc != DB_SUCCESS) {
        // The row's error fields are read for the log line only; the caller gets the database
        // code.
        const App_CGAssocTriggerProcessing_t* r = proc.getDataPtr();
        f.error("Failed with dbError [%d] spError [%d : %s] continue processing", rc, r->o_errorCode,
                r->o_errorCodeStr);
    }
    return rc;
}

// Brings the stored start time of a client group to the wanted value, where -1 stands for none.
// With 3600 stored, 7200 updates the row, -1 deletes it and 3600 writes nothing; with no row, 7200
// inserts one and -1 does nothing.
unsigned int AdaptersInterfaceDB::setJobStartTimeForCG(int clientGroupId, int jobStartTime, DBtran* tran) {
    const long long now = static_cast<long long>(time(nullptr));
    std::string err;
    return OperationFrame::run("AdaptersInterfaceDB::setJobStartTimeForCG", tran, err,
                               FrameOptions().writes().trace(FrameTrace::EvDebugLvl).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        // The value -1 doubles as "no row", so a request for -1 on a group without a row compares
        // equal below and skips every write.
        int known = -1;
        if (int rc = f.begin()) return rc;

        APP_ComponentProp prop(f.tran());
        prop.setIsolationType(4);
        // The filter stays on `prop` and is used again by the delete and the update below, so they
        // act on the row that was just read.
        prop.setWhere("componentId = %d AND componentType = %lu AND propertyTypeId = %lu AND modified = 0",
                      clientGroupId, static_cast<unsigned long>(kClientGroupComponent),
                      static_cast<unsigned long>(kJobStartTimeProperty));
        int rc = f.fetchOnce(prop, [&](const APP_ComponentProp_t& r) { known = static_cast<int>(r.longVal); });
        const bool found = rc == DB_SUCCESS;
        // A missing row is an expected case that leads to the insert; only other codes end the
        // call here.
        if (!found && rc != DB_NO_DATA) {
            EvDebug::Error("setJobStartTimeForCG",
                           "Error [%d] in getting current job start time attribute for client groupId [%d]. ", rc,
                           clientGroupId);
            return rc;
        }
        bool stored = found;
        if (jobStartTime != known) {
            if (found && jobStartTime == -1) {
                rc = prop.rowDelete();
            } else if (found) {
                rc = prop.rowUpdate("longVal = %d", jobStartTime);
            } else {
                APP_ComponentProp_t* row = prop.getDataPtr();
                *row = APP_ComponentProp_t();
                row->componentId = clientGroupId;
                row->componentType = kClientGroupComponent;
                row->propertyTypeId = kJobStartTimeProperty;
                row->created = now;
                // This has to be 0, because the lookup above accepts only such rows and would not
                // find the new one otherwise.
                row->modified = 0;
                row->dataType = kJobStartTimeDataType;
                row->longVal = jobStartTime;
                row->longlongVal = 0;
                setHeapText(row->stringVal, "");
                rc = prop.rowInsert(true);
            }
            // One test covers all three writes. No data counts as a failure here too, since the
            // delete and the update run only for a row found a moment ago.
            if (rc != DB_SUCCESS) {
                f.err() = prop.getErrorStr(rc);
                return rc;
            }
            stored = true;
        }
        // With no row found and none written there is nothing to commit. A row that already held
        // the wanted value does go on to the commit, and the result is then the commit's own code.
        if (!stored) return 0;
        rc = f.commit();
        f.trace("clientGroupId [%d] Job Start time [%d].", clientGroupId, jobStartTime);
        return rc;
    });
}
