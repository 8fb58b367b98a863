// The level lookups of the application-id resolution: an instance, a backup
// set or a subclient found by one cursor each, in one operation frame that
// turns every failure into the level's exception.
#include "entities/appids/AppIdInterfaceDB.h"
#include "foundation/ResultCodes.h"

#include "Db/Cursor/AppFetchBS.h"
#include "Db/Cursor/AppFetchInst.h"
#include "Db/Cursor/AppFetchSC.h"
#include "entities/appids/DBException.h"
#include "foundation/CursorWrapper.h"
#include "foundation/OperationFrame.h"
#include "foundation/SqlSafe.h"
#include "foundation/utilities.h"

#include <cstdint>

namespace {

// A 32-bit id of a cursor row, widened with its sign.
uint64_t widen(int value) { return static_cast<uint64_t>(static_cast<int64_t>(value)); }

// The shared steps: entry trace with the record's log form, guard with hint
// 6, one row of the level's cursor, commit of an own transaction. `bind`
// sets the query-parameter text and the cursor's values; `copy` takes the
// row found. Every failure but "not found" throws Ex(code, text).
template <class Ex, class X, class X_t, class Bind, class Copy>
unsigned int fetchLevel(const char* name, AppIdInfo& info, std::string& err, DBtran* tran, Bind bind, Copy copy) {
    // The record is dumped and traced before the range check, so a refused record still shows up
    // in the log.
    std::string record;
    info.dump(record);
    OperationFrame f(name, tran, err, FrameOptions().hint6().level(8).success(nullptr));
    f.enter("called with appId - [%s]", record.c_str());
    // Stands before begin and bind because id32 cuts each id to 32 bits; a wider one would
    // otherwise look up a different entity.
    if (!appIdIdsInStoredRange(info)) throw Ex(kBadArguments, kAppIdBadArgumentsText);
    if (int rc = f.begin()) throw Ex(rc, err);
    CursorWrapper<X, X_t> w(name, f.tran(), CURSOR);
    // The cursor needs its values before the fetch. The same text parameters describe the query in
    // the wrapper, separately from the values bound to the cursor.
    bind(w);
    // copy runs only for a row that was found, so a missing level leaves info and the callers'
    // flags unchanged.
    int rc = f.fetchOnce(w, [&](const X_t& row) { copy(row); });
    // Not finding the level is an ordinary answer that lets a caller decide to create it. It is
    // therefore returned as a code with its text in err, and must be tested before the general
    // failure check below.
    if (rc == DB_NO_DATA) {
        err = w.getErrorString();
        return DB_NO_DATA;
    }
    // The text comes from the wrapper, which ran the query, not from err.
    if (rc != DB_SUCCESS) throw Ex(rc, w.getErrorString());
    return static_cast<unsigned int>(f.end(DB_SUCCESS));
}

// The counterpart of widen: an id with every bit set becomes -1 for the cursor, and widen turns -1
// back into every bit set. Use it only after fetchLevel has checked the range, as the bind
// callbacks do.
int id32(uint64_t id) { return static_cast<int>(id); }

}  // namespace

// The cursor gets the instance id and the name together, so one query serves a record that carries
// either. Only instanceId is written back; the name in the record stays as the caller gave it.
unsigned int AppIdInterfaceDB::fetchInstance(AppIdInfo& info, std::string& err, DBtran* tran) {
    const std::string name = info.instanceName;
    return fetchLevel<InstanceFetchException, AppFetchInst, AppFetchInst_t>(
        "AppIdInterfaceDB::fetchInstance", info, err, tran,
        [&](CursorWrapper<AppFetchInst, AppFetchInst_t>& w) {
            w.setQueryParams("Client [%lu] appType [%lu] \t\t\t\tinstanceId [%lu] instance Name[%s]",
                             static_cast<unsigned long>(info.clientId), static_cast<unsigned long>(info.appTypeId),
                             static_cast<unsigned long>(info.instanceId), name.c_str());
            w.getCursor()->setValues(id32(info.clientId), id32(info.appTypeId), id32(info.instanceId),
                                     name.c_str());
        },
        [&](const AppFetchInst_t& row) { info.instanceId = widen(row.id); });
}

// deleted is assigned only when a row is found. After DB_NO_DATA it still has the caller's value,
// so it should be initialised before the call and read only after a 0 result.
unsigned int AppIdInterfaceDB::fetchBackupset(AppIdInfo& info, bool& deleted, std::string& err, DBtran* tran) {
    const std::string name = info.backupSetName;
    return fetchLevel<BackupsetFetchException, AppFetchBS, AppFetchBS_t>(
        "AppIdInterfaceDB::fetchBackupset", info, err, tran,
        [&](CursorWrapper<AppFetchBS, AppFetchBS_t>& w) {
            w.setQueryParams(" Client [%lu] appType [%lu] \t\tinstanceId [%lu] backupsetId [%lu] backupset Name[%s]",
                             static_cast<unsigned long>(info.clientId), static_cast<unsigned long>(info.appTypeId),
                             static_cast<unsigned long>(info.instanceId), static_cast<unsigned long>(info.backupSetId),
                             name.c_str());
            // The last value tells the query whether to compare the name with case, which depends
            // on the agent type. The instance and subclient lookups pass no such flag.
            w.getCursor()->setValues(id32(info.clientId), id32(info.appTypeId), id32(info.instanceId),
                                     id32(info.backupSetId), name.c_str(),
                                     IsBackupSetCaseSensitive(static_cast<unsigned long>(info.appTypeId)) ? 1 : 0);
        },
        [&](const AppFetchBS_t& row) {
            info.backupSetId = widen(row.id);
            // Tests one bit and ignores the others: status 3 means deleted, status 1 does not.
            deleted = (row.status & 2) != 0;
        });
}

// Besides the subclient id this fills in the application id and both archive groups, so a found
// subclient completes the record. As in fetchBackupset, the two flags keep the caller's values
// when nothing is found.
unsigned int AppIdInterfaceDB::fetchSubclient(AppIdInfo& info, bool& deleted, bool& uninstalled, std::string& err,
                                              DBtran* tran) {
    const std::string name = info.subclientName;
    return fetchLevel<SubclientFetchException, AppFetchSC, AppFetchSC_t>(
        "AppIdInterfaceDB::fetchSubclient", info, err, tran,
        [&](CursorWrapper<AppFetchSC, AppFetchSC_t>& w) {
            w.setQueryParams("Client [%lu] appType [%lu] \t\t\tinstanceId [%lu] backupsetId [%lu] subclientId [%lu] "
                             "\t\t\tsubclient Name[%s]",
                             static_cast<unsigned long>(info.clientId), static_cast<unsigned long>(info.appTypeId),
                             static_cast<unsigned long>(info.instanceId), static_cast<unsigned long>(info.backupSetId),
                             static_cast<unsigned long>(info.subclientId), name.c_str());
            w.getCursor()->setValues(id32(info.clientId), id32(info.appTypeId), id32(info.instanceId),
                                     id32(info.backupSetId), id32(info.subclientId), name.c_str());
        },
        [&](const AppFetchSC_t& row) {
            info.subclientId = widen(row.id);
            info.appId = widen(row.appid);
            // Widened with the sign: a stored -1 becomes a 64-bit value with every bit set, not
            // 4294967295, so compare it in that form.
            info.dataArchGrpId = widen(row.dataArchGrpId);
            info.logArchGrpId = widen(row.logArchGrpID);
            // The bits differ from those of a backup set: here 4 means deleted and 2 uninstalled,
            // whereas 2 means deleted there. Status 6 sets both flags.
            deleted = (row.status & 4) != 0;
            uninstalled = (row.status & 2) != 0;
        });
}
