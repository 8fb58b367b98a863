// Changes a subclient's stored content entries of one type (updateContent):
// deletions first, then additions, all at one change time (the call's time,
// or the backup set's dirty mark when it is set), in one transaction. Short
// lists go path by path through DelSubclientContentByFilePath and
// AppInsertSubClientContent; long lists (10 deletions, 1000 additions, not
// for Unix-like subclients; any number for types 21 to 23) are staged in
// APP_ScFilterFileTemp inside the transaction and handed to one procedure
// (DelSubclientContent, AppAddContent), which empties the staging table.
// A path a staging row cannot hold whole goes on its own, never cut. The
// first failure is the result, and an own transaction is then not committed.
#include "entities/instances/SCInterfaceDB.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "entities/instances/SubclientReads.h"
#include "event/EvDebug.h"
#include "foundation/BasicConversion.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SprocWrapper.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"
#include "foundation/utilities.h"
#include "xmlmsg/Messages.h"

#include "Db/Proc/AppAddContent.h"
#include "Db/Proc/AppInsertSubClientContent.h"
#include "Db/Proc/DelSubclientContent.h"
#include "Db/Proc/DelSubclientContentByFilePath.h"
#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_ScFilterFileTemp.h"

#include <algorithm>
#include <ctime>
#include <string>

namespace {

const int kChanged = 0x6000;
const size_t kBulkDeletionFrom = 10;
const size_t kBulkAdditionFrom = 1000;
// In a bulk deletion, paths of this length or more are deleted on their own.
const size_t kLongDeletionPath = 1024;
// What one staging row holds (bytes, without the terminating zero).
const size_t kStagedPathMax = sizeof(APP_ScFilterFileTemp_t::fileName) - 1;

bool alwaysBulk(int contentType) { return contentType >= 21 && contentType <= 23; }

bool isPseudoEntry(const std::string& path) {
    return path == "[System State]" || path == "[System State BCD]" || path == "[OCS]";
}

// Agent types whose content changes need a client of release 12 or later.
bool needsReleaseCheck(unsigned long appType) {
    for (unsigned long t : {8ul, 14ul, 45ul, 54ul, 56ul, 57ul, 67ul, 68ul})
        if (t == appType) return true;
    return false;
}

struct Change {
    OperationFrame& f;
    unsigned long subclientId;
    int contentType;
    bool preservePIT;
    bool caseSensitive;
    long long when;
    int* changeFlags;
    int firstFailure = 0;
    std::string firstText;  // err as the first failure left it

    void changed() {
        if (changeFlags) *changeFlags = kChanged;
    }
    void failed(int rc) {
        if (firstFailure != 0) return;
        firstFailure = rc;
        firstText = f.err();
    }

    // One path through DelSubclientContentByFilePath; its code.
    int deleteOne(const std::string& path) {
        SprocWrapper<DelSubclientContentByFilePath, DelSubclientContentByFilePath_t> p(f.name(), f.tran());
        p.getCursor()->setValues(path.c_str(), static_cast<int>(subclientId), contentType, preservePIT ? 1 : 0,
                                 static_cast<int>(when));
        int rc = f.getOneRow(p, [](const DelSubclientContentByFilePath_t&) {});
        if (rc != 0) {
            f.traceAt(2, "Update/Delete subclient content failed with DB error.");
            failed(rc);
        } else {
            f.traceAt(2, "%s : [%s]", preservePIT ? "Updated" : "Deleted", path.c_str());
        }
        return rc;
    }

    // One path through AppInsertSubClientContent: 0, the call's code, or the
    // procedure's errCode (errString in err).
    int addOne(const std::string& path) {
        SprocWrapper<AppInsertSubClientContent, AppInsertSubClientContent_t> p(f.name(), f.tran());
        p.getCursor()->setValues(static_cast<int>(subclientId), caseSensitive ? 1 : 0, contentType, path.c_str(),
                                 static_cast<int>(when), 0);
        int rc = f.getOneRow(p, [](const AppInsertSubClientContent_t&) {});
        if (rc != 0) return rc;
        const AppInsertSubClientContent_t& r = *p.getDataPtr();
        if (r.hasChanged != 0) changed();
        if (r.errCode != 0) f.err() = r.errString;
        if (r.errString[0] != '\0')
            EvDebug::Debug(f.name(), "%s: %s", r.errCode != 0 ? "Error" : "Info", r.errString);
        return r.errCode;
    }

    // Stages one path, sent with the others by insertStaged; 0 or the code (err set).
    int stage(TableWrapper<APP_ScFilterFileTemp, APP_ScFilterFileTemp_t>& temp, const std::string& path) {
        copyToField(temp.getDataPtr()->fileName, path);
        return temp.stageRow(&f.err());
    }

    // Runs a bulk procedure on the staged rows (opening runs it; its answer
    // is not read): 0, or -1 with the failure's text in err (a conflict or a
    // lost connection: its own code, which the frame runs the operation
    // again after).
    template <class P, class P_t, class... Args>
    int applyStaged(Args... args) {
        SprocWrapper<P, P_t> p(f.name(), f.tran());
        p.getCursor()->setValues(args...);
        if (int rc = f.runNoRows(p)) return OperationFrame::retryable(rc) ? rc : -1;
        changed();
        return 0;
    }
};

}  // namespace

unsigned int SCInterfaceDB::updateContent(unsigned long subclientId, int contentType,
                                          const std::list<std::string*>& addList,
                                          const std::list<std::string*>& deleteList, bool uniqueContent,
                                          bool preservePIT, bool smartUpdate, std::string& err, void* tran,
                                          int* changeFlags) {
    return OperationFrame::run("SCInterfaceDB::updateContent", tran, err, FrameOptions().writes().level(2).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with subclientId [%d], contentType [%d], uniqueContent [%s], preservePIT [%s], smartUpdate [%s]",
                static_cast<int>(subclientId), contentType, uniqueContent ? "True" : "False",
                preservePIT ? "True" : "False", smartUpdate ? "True" : "False");
        if (int rc = f.begin()) return rc;
        long long when = static_cast<long long>(time(nullptr));
        if (changeFlags) *changeFlags = 0;
        f.guard()->setHint(6);
        const int id = static_cast<int>(subclientId);

        unsigned long appType = 0;
        // The dirty mark, read below, needs nothing of the subclient's row:
        // it goes with that read (and is read again should another read of
        // the operation come between).
        subclient::DirtyMarkRead markRead(f, subclientId);
        {
            TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
            t.setWhere("id = %lu ", subclientId);
            t.getCursor()->readAlong({markRead.binding()});
            int rc = f.fetchOnce(t, [&](const APP_Application_t& r) { appType = static_cast<unsigned long>(r.appTypeId); });
            if (rc != 0 && rc != DB_NO_DATA) return rc;
        }

        if (needsReleaseCheck(appType)) {
            AdaptersInterfaceDB facade;
            unsigned long releaseId = 0;
            if (facade.getVersionOfClient(subclientId, 5, err, releaseId, f.tran()) == 0 && releaseId <= 11) {
                EvDebug::Debug(f.name(), "Client release mismatch: releaseId [%d]", static_cast<int>(releaseId));
                return 0;
            }
        }

        bool unixLike = IsUnixTypeFS(appType);
        if (appType == 1030) {
            bool found = false;
            std::string text;
            if (int rc = subclient::readBackupSetProperty(f, subclientId, "Associated subclient Policy Wla Type", found,
                                                          text))
                return rc;
            int wlaType = 0;
            if (found) BasicConversion::fromString(wlaType, text);
            unixLike = wlaType == 3;
        }
        {
            unsigned long mark = 0;
            if (int rc = markRead.take(f, mark)) return rc;
            if (mark != 0) when = static_cast<long long>(mark);
        }
        f.guard()->setHint(0);

        Change c{f, subclientId, contentType, preservePIT, unixLike || appType == 81, when, changeFlags, 0, {}};

        // Deletions.
        const int nDelete = static_cast<int>(deleteList.size());
        if ((deleteList.size() >= kBulkDeletionFrom && !unixLike) || alwaysBulk(contentType)) {
            EvDebug::Debug(f.name(), "Del content started [%d] [%d] ", id, nDelete);
            KRGui::SCDelList message;
            if (CNMessageBase::Initialize() != 0) {
                err = kXmlInitFailedText;
                return kXmlInitFailed;
            }
            {
                TableWrapper<APP_ScFilterFileTemp, APP_ScFilterFileTemp_t> temp(f.name(), f.tran());
                for (const std::string* path : deleteList) {
                    if (path->size() >= kLongDeletionPath)
                        c.deleteOne(*path);
                    else if (int rc = c.stage(temp, *path))
                        return rc;
                }
                if (int rc = temp.insertStaged(&f.err())) return rc;
            }
            EvDebug::Debug(f.name(), "Del content SP started [%d] [%d] ", id, nDelete);
            if (int rc = c.applyStaged<DelSubclientContent, DelSubclientContent_t>(id, contentType, preservePIT ? 1 : 0,
                                                                                   static_cast<int>(when)))
                c.failed(rc);
            EvDebug::Debug(f.name(), "Del content ended[%d] [%d] ", id, nDelete);
        } else {
            int last = 0;
            for (const std::string* path : deleteList) last = c.deleteOne(*path);
            if (last == 0) c.changed();
        }

        // Additions.
        const int nAdd = static_cast<int>(addList.size());
        EvDebug::Debug(f.name(), "Add content started [%d] [%d] ", id, nAdd);
        if ((addList.size() >= kBulkAdditionFrom && !unixLike) || alwaysBulk(contentType)) {
            EvDebug::Debug(f.name(), "Add content started [%d] [%d] ", id, nAdd);
            KRGui::SCAddList message;
            if (CNMessageBase::Initialize() != 0) {
                err = kXmlInitFailedText;
                return kXmlInitFailed;
            }
            {
                TableWrapper<APP_ScFilterFileTemp, APP_ScFilterFileTemp_t> temp(f.name(), f.tran());
                for (const std::string* path : addList) {
                    if (path->size() > kStagedPathMax) continue;
                    if (int rc = c.stage(temp, *path)) return rc;
                }
                if (int rc = temp.insertStaged(&f.err())) return rc;
            }
            EvDebug::Debug(f.name(), "Add content SP started [%d] [%d] ", id, nAdd);
            // With nothing after it and nothing failed before, the call
            // ends the work: its COMMIT may go with it.
            if (c.firstFailure == 0 && std::none_of(addList.begin(), addList.end(), [](const std::string* path) {
                    return path->size() > kStagedPathMax;
                }))
                f.lastCallDecides(nullptr);
            int rc = c.applyStaged<AppAddContent, AppAddContent_t>(id, contentType, static_cast<int>(when));
            EvDebug::Debug(f.name(), "Add content ended [%d] [%d] ", id, nAdd);
            if (rc != 0) return static_cast<unsigned int>(rc);
            // Paths no staging row can hold, whole, in the same transaction.
            for (const std::string* path : addList) {
                if (path->size() <= kStagedPathMax) continue;
                if (int r = c.addOne(*path)) return r;
            }
        } else {
            const std::string* last = nullptr;
            for (const std::string* path : addList)
                if (!isPseudoEntry(*path)) last = path;
            for (const std::string* path : addList) {
                if (isPseudoEntry(*path)) continue;
                // The last path's call ends the work when nothing failed
                // before it: its answer's errCode decides, and its COMMIT
                // may go with it.
                if (path == last && c.firstFailure == 0) f.lastCallDecides("errCode");
                if (int rc = c.addOne(*path)) return rc;
            }
        }

        if (c.firstFailure != 0) {
            err = c.firstText;
            return static_cast<unsigned int>(c.firstFailure);
        }
        return f.end(0);
    });
}
