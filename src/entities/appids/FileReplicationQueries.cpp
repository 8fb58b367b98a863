// The file-replication questions: conflicts of a new pair, of GUID lists and
// of a log GUID, the last transfer time of a replication set, the data
// interfaces between two clients and the system-state information. Each
// answer is one stored procedure read row by row through the database
// layer's getNextRow; nothing is written or committed. Every operation runs
// in the one operation frame, with the transaction rule of its own: the
// caller's pointer as passed, no transaction at all, or a guard that never
// commits.
#include "entities/appids/AppTypeInterfaceDB.h"
#include "entities/appids/BSInterfaceDB.h"

#include "applib/KRClient.h"
#include "event/EvEventWrapper.h"
#include "foundation/OperationFrame.h"

#include "Db/Proc/GetFRSetLastXferUTC.h"
#include "Db/Proc/GetFRconflictGUIDS.h"
#include "Db/Proc/GetFRconflictLogs.h"
#include "Db/Proc/GetFRconflictPairs.h"
#include "Db/Proc/appGetFLRSytemStateinfo.h"
#include "Db/Proc/archPipePairRoundRobin.h"

#include <cstring>

// Answers file-replication questions by running stored procedures and turning their rows into
// conflict records, a time, interface names or system-state sets. setText fits text into
// fixed-size fields, and narrow prepares wide GUID lists as procedure arguments. The
// list-returning queries share the guardedRead options and call begin before reading, while the
// pair-conflict and last-transfer queries read directly on the caller's transaction. The
// interface-pair query stands apart: it takes a writer lock, commits and can be run again.
void DataPairConflict::setText(char* field, size_t size, const char* text) {
    // A field without room has no place for the terminator, and size - 1 below would wrap round to
    // a huge number.
    if (size == 0) return;
    size_t n = text ? std::strlen(text) : 0;
    if (n > size - 1) {
        // text[n] is the first byte cut off; if it continues a character, that character began
        // earlier and must go as a whole. With size 4 and the bytes 61 62 C3 A9, n starts at 3, A9
        // is a continuation byte, and n drops to 2, leaving "ab".
        n = size - 1;
        // Back off to the first byte of a UTF-8 character.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    if (n) std::memcpy(field, text, n);
    // n is at most size - 1, so at least one zero always ends the text. Clearing the whole rest
    // also removes what a longer earlier text left behind.
    std::memset(field + n, 0, size - n);
}

namespace {

// A GUID list is ASCII; any other character becomes '?'.
std::string narrow(const std::wstring& w) {
    std::string s;
    s.reserve(w.size());
    for (wchar_t c : w) s += (c >= 0 && c < 0x80) ? static_cast<char>(c) : '?';
    return s;
}

FrameOptions guardedRead() { return FrameOptions().level(7).end(FrameEnd::NoCommit).success(nullptr); }

}  // namespace

unsigned int BSInterfaceDB::doesNewPairConflict(unsigned long backupSetId, bool& conflictFound,
                                                const std::string& srcPath, const std::string& destPath,
                                                DataPairConflict& srcConflict, DataPairConflict& destConflict,
                                                void* tran) {
    std::string unused;
    OperationFrame f(" BSInterfaceDB::doesNewPairConflict", tran, unused,
                     FrameOptions().noGuard().level(7).success(nullptr));
    f.enter("called with backupsetId [%d], srcPath [%s], destPath [%s]", static_cast<int>(backupSetId),
            srcPath.c_str(), destPath.c_str());
    // Only the type is reset. Without a row for a side its other fields keep what the caller had
    // in them, so they mean nothing while the type is 0.
    srcConflict.conflictType = 0;
    destConflict.conflictType = 0;
    GetFRconflictPairs p(f.tran());
    p.setValues(srcPath.c_str(), destPath.c_str(), static_cast<int>(backupSetId));
    int rows = 0;
    int rc = f.getNextRows(p, rows, [&](const GetFRconflictPairs_t& r) {
        // Rows marked 1 describe the source side and all others the destination. Several rows for
        // one side go into the same record, not into a list.
        fillConflict(r.conflict == 1 ? srcConflict : destConflict, r.conflict, r, r.conflictName, 100);
    });
    // Depends on the rows alone, not on rc, so it can be true although the read failed later on.
    conflictFound = rows > 0;
    f.trace("[%s]Conflict found", conflictFound ? "" : "No");
    return static_cast<unsigned int>(rc);
}

unsigned int BSInterfaceDB::getLastSetXferUTC(unsigned long backupSetId, int& lastXferUTC, void* tran) {
    std::string unused;
    OperationFrame f(" BSInterfaceDB::getLastSetXferUTC", tran, unused,
                     FrameOptions().noGuard().level(7).success(nullptr));
    f.enter("called with backupsetId [%d]", static_cast<int>(backupSetId));
    lastXferUTC = 0;
    GetFRSetLastXferUTC p(f.tran());
    p.setValues(static_cast<int>(backupSetId));
    int rows = 0;
    int rc = f.getNextRows(p, rows, [&](const GetFRSetLastXferUTC_t& r) {
        // Keeps the largest time whatever the row order: 500, 900, 700 gives 900.
        if (r.lastXferUTC > lastXferUTC) lastXferUTC = r.lastXferUTC;
    });
    f.trace("call ended. lastXferUTC = [%d]", lastXferUTC);
    return static_cast<unsigned int>(rc);
}

// Tries the stored interface pairs first and falls back to the clients' host names. Apart from a
// busy database, a failure of the lock or the procedure is logged and answered by the fallback,
// not returned.
unsigned int BSInterfaceDB::getFRdataInterfacePair(unsigned long srcClientId, unsigned long /*unused*/,
                                                   unsigned long& destClientId, std::string& srcInterface,
                                                   std::string& destInterface, std::string& /*err*/,
                                                   void* /*tran*/) {
    // On a transaction of its own whatever the caller passes; the error text is never written.
    std::string unused;
    return OperationFrame::run("BSInterfaceDB::getFRdataInterfacePair", nullptr, unused,
                               FrameOptions().writes().level(7).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with sourceClientId [%d] and destClietnId [%d]", static_cast<int>(srcClientId),
                static_cast<int>(destClientId));
        if (int rc = f.begin()) return rc;
        {
            // The procedure numbers the turn it gives as the largest so far
            // plus one: one such writer of the pairs at a time.
            int rc = f.tran()->lockWriters("AppFRInterfacePair");
            // The text must come from whatever failed: the transaction for the lock, p for the
            // procedure. It is copied now because p is gone by the time the message is written.
            std::string why = rc == DB_SUCCESS ? std::string() : f.tran()->getErrorStr(rc);
            if (rc == DB_SUCCESS) {
                ArchPipePairRoundRobin p(f.tran());
                p.setValues(static_cast<int>(srcClientId), static_cast<int>(destClientId), 0, 2, 0);
                // The first pair the procedure answers is the one whose turn it is.
                rc = f.getOneRow(p, [&](const ArchPipePairRoundRobin_t& r) {
                    // A pair can be stored in the opposite direction. If the caller asks for 7 to
                    // 9 and the row has 9 as its source, the two interfaces are swapped so that
                    // srcInterface still belongs to client 7.
                    const bool asStored = static_cast<unsigned long>(static_cast<long>(r.srcClientId)) == srcClientId;
                    srcInterface = asStored ? r.srcInterface : r.destInterface;
                    destInterface = asStored ? r.destInterface : r.srcInterface;
                });
                // The turn just given is kept by this commit; without it the next call could be
                // given the same pair again.
                if (rc == DB_SUCCESS) return f.commit();
                if (rc != DB_NO_DATA) why = p.getErrorStr(rc);
            }
            // Has to come before the fallback, or mere contention would be answered with host
            // names although a stored pair may exist.
            if (rc == DB_ERR_BUSY) return rc;  // lost to another writer: run again
            if (rc != DB_NO_DATA)
                EvEventWrapper::DebugSrc(f.name(), "Error retrieving interface pairs for Src [%d] Dest [%d]:ErrorString %s",
                                         static_cast<int>(srcClientId), static_cast<int>(destClientId), why.c_str());
        }
        KRClient src(srcClientId), dest(destClientId);
        int rc = src.getNetworkHostname(srcInterface, f.tran());
        if (rc == 0) rc = dest.getNetworkHostname(destInterface, f.tran());
        if (rc != 0) {
            f.error("BSInterfaceDB::getPipePairByRoundRobin(): KRClient::getNetworkHostname() failed.");
            // The caller gets this code whichever lookup failed and whatever its own code was. If
            // the second one failed, srcInterface may already be filled.
            return DB_NO_DATA;
        }
        // The fallback commits as well, which ends the transaction in which the writer lock was
        // requested.
        return f.commit();
    });
}

unsigned int BSInterfaceDB::getFLRconflictGUIDS(unsigned long flag, unsigned long backupSetId, std::wstring srcGUIDs,
                                                std::wstring destGUIDs, std::list<DataPairConflict>& conflicts,
                                                std::string& err, void* tran) {
    const std::string src = narrow(srcGUIDs), dest = narrow(destGUIDs);
    OperationFrame f("BSInterfaceDB::getFLRconflictGUIDS", tran, err, guardedRead());
    f.enter("called with backupsetId [%d], flag [%d], srcGUIDstring [%s], destGUIDstring [%s]",
            static_cast<int>(backupSetId), static_cast<int>(flag), src.c_str(), dest.c_str());
    if (int rc = f.begin()) return rc;
    // Cleared only after begin has succeeded, so an earlier failure leaves the caller's list
    // untouched. Rows added before a later read error stay in it.
    conflicts.clear();
    GetFRconflictGUIDS p(f.tran());
    p.setValues(static_cast<int>(flag), static_cast<int>(backupSetId), 0, src.c_str(), dest.c_str());
    int rows = 0;
    return f.end(f.getNextRows(p, rows, [&](const GetFRconflictGUIDS_t& r) {
        DataPairConflict c;
        fillConflict(c, 0, r, r.conflictGUID, r.conflictCode);
        conflicts.push_back(c);
    }));
}

unsigned int BSInterfaceDB::getFLRSystemStateInfo(unsigned long destClientId, std::string srcGUIDs,
                                                  std::list<FLRSystemStateInfo>& sets, void* tran) {
    std::string dropped;
    OperationFrame f("BSInterfaceDB::getFLRSystemStateInfo", tran, dropped, guardedRead());
    f.enter("called with srcGUIDstring [%s] dst clientid[%d]", srcGUIDs.c_str(), static_cast<int>(destClientId));
    if (int rc = f.begin()) return rc;
    sets.clear();
    AppGetFLRSytemStateinfo p(f.tran());
    p.setValues(static_cast<int>(destClientId), srcGUIDs.c_str());
    FLRSystemStateInfo building{};
    // 0 means that no set has been started. A set with id 0 would therefore not be added to the
    // list, so real ids must differ from 0.
    long long currentSet = 0;
    int rows = 0;
    int rc = f.getNextRows(p, rows, [&](const AppGetFLRSytemStateinfo_t& r) {
        // A change of id closes one set and opens the next, which needs the rows of a set to be
        // adjacent. Ids 5, 5, 8 give two sets, the first with two pairs; 5, 8, 5 would give three.
        if (r.repsetid != currentSet) {
            if (currentSet != 0) sets.push_back(building);
            building = FLRSystemStateInfo{};
            building.repSetId = r.repsetid;
            building.clientId = r.clientid;
            building.sysPath = r.wsSysPath;
            building.clientName = r.wsClientName;
            currentSet = r.repsetid;
        }
        building.pairs.push_back(PairData{r.ulPairId, r.wsDestPath});
    });
    // The set still being built is left out on an error, as its pairs may be incomplete; sets
    // finished earlier remain in the list.
    if (rc != 0) return rc;
    // No further row follows to close the last set, so it is added here; with no rows at all the
    // list stays empty.
    if (currentSet != 0) sets.push_back(building);
    return f.end(0);
}

unsigned int AppTypeInterfaceDB::checkForDuplLogGUID(unsigned long appTypeId, unsigned long /*clientId*/,
                                                     std::string& logGUID, std::list<DataPairConflict>& conflicts,
                                                     std::string& err, void* tran) {
    OperationFrame f("AppTypeInterfaceDB::checkForDuplLogGUID", tran, err, guardedRead());
    if (int rc = f.begin()) return rc;
    conflicts.clear();
    GetFRconflictLogs p(f.tran());
    p.setValues(static_cast<int>(appTypeId), logGUID.c_str());
    int rows = 0;
    int rc = f.getNextRows(p, rows, [&](const GetFRconflictLogs_t& r) {
        DataPairConflict c;
        fillConflict(c, 0, r, r.conflictName, r.conflict);
        conflicts.push_back(c);
    });
    // No conflict is reported as DB_NO_DATA, so a result of 0 means that at least one was found.
    // getFLRconflictGUIDS has no such step, and its callers look at the list instead.
    if (rc == 0 && rows == 0) rc = DB_NO_DATA;
    return f.end(rc);
}
