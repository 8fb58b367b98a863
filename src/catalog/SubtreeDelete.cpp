// The cascaded delete and undelete of a subtree of the entity tree. The
// delete runs one T-SQL batch per level, from the subclients upwards, all in
// one transaction; each batch does the set-based work for the whole subtree
// and answers one count row that nobody reads. The undelete is one database
// procedure that answers an error code. Deletion is logical: status bits and
// marker properties; no entity row is removed.
#include "catalog/AdaptersInterfaceDB.h"
#include "event/EvDebug.h"
#include "foundation/CursorWrapper.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"

#include "Db/Cursor/AppDelAllAppIds.h"
#include "Db/Cursor/AppDelAllAppTypes.h"
#include "Db/Cursor/AppDelAllBSets.h"
#include "Db/Cursor/AppDelAllClients.h"
#include "Db/Cursor/AppDelAllInsts.h"
#include "Db/Cursor/AppDelAllSCs.h"
#include "Db/Proc/AppRemoveBackupRefTimes.h"
#include "Db/Proc/AppUndelAllEntities.h"

#include <ctime>

namespace {

const char* const kLevelStepText = "theId = %lu AND clientId = %lu AND level = %lu AND timeStamp = %lu";
const char* const kAgentStepText = "theId = %lu AND clientId = %lu AND timeStamp = %lu";
const char* const kArchiveStepText = "theId = %lu AND clientId = %lu AND level = %lu AND timestamp = %lu";

}  // namespace

unsigned int AdaptersInterfaceDB::recursiveDelAppIds(unsigned long theId, unsigned long clientId, int level,
                                                     std::string& err, void* tran, int options) {
    const int timeStamp = static_cast<int>(std::time(nullptr));
    const unsigned long shownTime = static_cast<unsigned int>(timeStamp);
    const unsigned long shownLevel = static_cast<unsigned long>(level);
    const int id = static_cast<int>(theId);
    const int client = static_cast<int>(clientId);

    return OperationFrame::run("AdaptersInterfaceDB::recursiveDelAppIds", tran, err, FrameOptions().writes().trace(FrameTrace::DebugUnlevelled).hint6().success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with parameters theId [%d], clientId [%d], level [%d]", id, client, level);
        if (int rc = f.begin()) return rc;

        CursorWrapper<AppDelAllSCs, AppDelAllSCs_t> subclients(f.name(), f.tran(), CURSOR);
        CursorWrapper<AppDelAllBSets, AppDelAllBSets_t> backupSets(f.name(), f.tran(), CURSOR);
        CursorWrapper<AppDelAllInsts, AppDelAllInsts_t> instances(f.name(), f.tran(), CURSOR);
        CursorWrapper<AppDelAllAppTypes, AppDelAllAppTypes_t> agent(f.name(), f.tran(), CURSOR);
        CursorWrapper<AppDelAllClients, AppDelAllClients_t> clientMarkers(f.name(), f.tran(), CURSOR);
        CursorWrapper<AppDelAllAppIds, AppDelAllAppIds_t> archiveGroups(f.name(), f.tran(), CURSOR);
        SprocWrapper<AppRemoveBackupRefTimes, AppRemoveBackupRefTimes_t> refTimes(f.name(), f.tran());

        // Levels 1 to 5 name a node. Any other level names none and runs no
        // level step: the client-marker batch does not look at the level, so at
        // level 0 it would mark client theId deleted while its subtree stays live.
        const bool namesNode = level >= 1 && level <= 5;

        if (namesNode) {
            subclients.setQueryParams(kLevelStepText, theId, clientId, shownLevel, shownTime);
            subclients.getCursor()->setValues(id, client, level, timeStamp);
            int rc = f.getOneRow(subclients, [](const AppDelAllSCs_t&) {});
            if (rc != DB_SUCCESS && rc != DB_NO_DATA) return f.end(rc);

            if (options & 0x1) {
                int errorCode = 0;
                refTimes.getCursor()->setValues(level, client, id, id, 0);
                rc = f.getOneRow(refTimes, [&](const AppRemoveBackupRefTimes_t& r) { errorCode = r.errorCode; });
                if (rc != DB_SUCCESS && rc != DB_NO_DATA) return f.end(rc);
                if (rc == DB_SUCCESS && errorCode != 0) {
                    f.trace("ErrorCode [%d] returned from AppRemoveBackupRefTimes. Failed to remove refTimes for "
                            "subclients.",
                            errorCode);
                    return f.end(errorCode);
                }
            }
        }
        if (namesNode && level <= 4) {
            backupSets.setQueryParams(kLevelStepText, theId, clientId, shownLevel, shownTime);
            backupSets.getCursor()->setValues(id, client, level, timeStamp);
            if (int rc = f.runOnce(backupSets)) return f.end(rc);
        }
        if (namesNode && level <= 3) {
            instances.setQueryParams(kLevelStepText, theId, clientId, shownLevel, shownTime);
            instances.getCursor()->setValues(id, client, level, timeStamp);
            if (int rc = f.runOnce(instances)) return f.end(rc);
        }
        if (level == 2) {
            agent.setQueryParams(kAgentStepText, theId, clientId, shownTime);
            agent.getCursor()->setValues(id, client, timeStamp);
            if (int rc = f.runOnce(agent)) return f.end(rc);
        }
        if (level == 1) {
            clientMarkers.setQueryParams(kLevelStepText, theId, clientId, shownLevel, shownTime);
            clientMarkers.getCursor()->setValues(id, client, level, timeStamp);
            if (int rc = f.runOnce(clientMarkers)) return f.end(rc);
        }
        if (options & 0x2) {
            archiveGroups.setQueryParams(kArchiveStepText, theId, clientId, shownLevel, shownTime);
            archiveGroups.getCursor()->setValues(id, client, level, timeStamp);
            if (int rc = f.runOnce(archiveGroups)) return f.end(rc);
        }
        return f.end(0);
    });
}

namespace {
// The undelete keeps the caller's error text on a failed run; it rolls an
// own transaction back on every failure.
FrameOptions undeleteOptions() {
    FrameOptions o = FrameOptions()
                         .trace(FrameTrace::EvDebugLvl)
                         .level(3)
                         .success(kCompletedNoPeriod)
                         .end(FrameEnd::CommitOrRollback);
    o.fetchErrorToErr = false;
    return o;
}
}  // namespace

unsigned int AdaptersInterfaceDB::recursiveUndelAppIds(unsigned long theId, unsigned long clientId, int level,
                                                       std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::recursiveUndelAppIds", tran, err, undeleteOptions().writes(),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("Invoked with parameters theId [%lu], clientId [%lu], level [%d]", theId, clientId, level);
        if (int rc = f.begin()) return rc;

        AppUndelAllEntities undelete(f.tran());
        undelete.setValues(static_cast<int>(theId), static_cast<int>(clientId), level);
        int errorCode = 0;
        std::string errorString;
        int rc = f.getOneRow(undelete, [&](const AppUndelAllEntities_t& r) {
            errorCode = r.errorCode;
            errorString = r.errorString ? r.errorString : "";
        });
        if (rc != DB_SUCCESS) {
            f.error("Failed to get undelete entities for clientId [%lu], error [%s]", clientId,
                    undelete.getErrorStr(rc));
            return f.end(rc);
        }
        if (errorCode != 0) {
            EvDebug::Debug(f.name(), "Rollback. errorCode [%d] - [%s]", errorCode, errorString.c_str());
            return f.end(errorCode);
        }
        return f.end(0);
    });
}
