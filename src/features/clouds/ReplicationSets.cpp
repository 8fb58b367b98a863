// Deletion of replication sets: every application id of one agent of a
// client (or of one of its instances or backup sets) goes, with its
// replication pair data, its archive entries and, for a whole agent, the
// consistency points of its replication sets. A replication set is a backup
// set; its pairs are its subclients.
//
// The removal order is forced by the removal itself: a default backup set
// cannot go while other backup sets of its instance remain, and its default
// subclient is what keeps it. So application ids of non-default backup sets
// go first, then non-default subclients, then the default subclients.
//
// Nothing here opens a transaction: every call gets the caller's as given
// (null allowed), and the caller commits or rolls back.
#include "catalog/AdaptersInterfaceDB.h"

#include "applib/ApplicationId.h"
#include "applib/ArchiveManagerHB.h"
#include "applib/BackupSet.h"
#include "applib/FileReplicationSubClient.h"
#include "applib/ReplicationMgr.h"
#include "applib/SubclientConf.h"
#include "foundation/OperationFrame.h"

#include <list>
#include <memory>
#include <new>
#include <set>
#include <string>

namespace {

constexpr int kOrvane = 2;
// The agent type whose application ids also have an online content index.
constexpr int kContentIndexAgentType = 93;

constexpr const char* kRollBackLine = "Roll back transaction to delete appType [%lu] for clientId: [%lu].";

enum class Removal { Removed, Skipped, Failed };

// The common end of walks 2 to 4 for one resolved entry: its number, its
// archive entries, then the application id itself. Skipped (logged) when it
// has no number; Failed with the code in rc when a removal fails.
Removal removeEntry(AdaptersInterfaceDB& facade, OperationFrame& f, ApplicationId& app, const std::string& text,
                    int walk, unsigned long appTypeId, unsigned long clientId, int& rc) {
    unsigned long number = 0;
    rc = app.getAppId(number, f.tran());
    if (rc != 0) {
        f.error("Failed to get appId Num [%s] Error [%s]", text.c_str(), app.getErrorString().c_str());
        return Removal::Skipped;
    }
    rc = facade.deleteArchStuffForAppId(kOrvane, static_cast<int>(appTypeId), number, f.tran());
    if (rc != 0) {
        f.error(kRollBackLine, appTypeId, clientId);
        return Removal::Failed;
    }
    rc = app.removeApplicationId(f.tran());
    if (rc != 0) {
        f.error("Error(%d) removing applicationId [%d].", walk, static_cast<int>(number));
        f.error(kRollBackLine, appTypeId, clientId);
        return Removal::Failed;
    }
    return Removal::Removed;
}

// What a walk makes of one entry it could resolve.
enum class Verdict { Remove, Keep, Stop };

// Walks 2 to 4: each entry is resolved, judged by `judge` and, when it lets
// the entry go, removed (removeEntry) and taken out of `texts`. An entry that
// cannot be resolved stops walk 2 (-1) and is passed over by the later walks.
// 0 when the walk ends, or the code that stopped it (judge's Stop: its rc).
template <class Judge>
int removeEntries(AdaptersInterfaceDB& facade, OperationFrame& f, std::list<std::string>& texts, int walk,
                  unsigned long appTypeId, unsigned long clientId, Judge judge) {
    for (auto it = texts.begin(); it != texts.end();) {
        ApplicationId app(*it);
        if (app.getApplicationId(f.tran()) != 0) {
            if (walk == 2) {
                f.error("Failed to get ApplicationId [%s].", it->c_str());
                return -1;
            }
            f.error("Failed to get appId [%s] Error [%s]", it->c_str(), app.getErrorString().c_str());
            ++it;
            continue;
        }
        int rc = 0;
        switch (judge(app, *it, rc)) {
            case Verdict::Stop: return rc;
            case Verdict::Keep: ++it; continue;
            case Verdict::Remove: break;
        }
        switch (removeEntry(facade, f, app, *it, walk, appTypeId, clientId, rc)) {
            case Removal::Skipped: ++it; break;
            case Removal::Failed: return rc;
            case Removal::Removed: it = texts.erase(it); break;
        }
    }
    return 0;
}

}  // namespace

int AdaptersInterfaceDB::deleteArchStuffForAppId(int orvaneId, int appTypeId, unsigned long appId, DBtran* tran) {
    std::string err;
    OperationFrame f("AdaptersInterfaceDB::deleteArchStuffForAppId", tran, err,
                     FrameOptions().noGuard().success(nullptr));
    if (int rc = f.begin()) return rc;
    ArchiveManagerHB archive(nullptr);
    if (int rc = archive.deleteArchStuffForAppId(appId, f.tran())) {
        f.error("Error deleting ArchStuffForAppId [%d]", rc);
        return rc;
    }
    if (appTypeId != kContentIndexAgentType) return 0;

    ApplicationId app(orvaneId, appId);
    SubclientConf* subclient = app.getApplicationId(f.tran()) == 0 ? app.getSubclient(f.tran()) : nullptr;
    if (!subclient) {
        f.error("Error creating Subclient object for [%lu].", appId);
        return 1;
    }
    unsigned long cloudId = 0;
    if (int rc = subclient->getFastContentIndexId(cloudId, f.tran())) {
        f.error("Error [%d] returned from getFastContentIndexId", rc);
        return rc;
    }
    f.traceAt(7, "cloudId = [%lu], orvaneId = [%d], appId = [%lu]", cloudId, orvaneId, appId);
    if (int rc = archive.deleteOnlineContentIndexByApp(static_cast<int>(cloudId), orvaneId, static_cast<int>(appId),
                                                       f.tran())) {
        f.error("Error deleting deleteOnlineContentIndexByApp [%d]", rc);
        return rc;
    }
    return 0;
}

int AdaptersInterfaceDB::deleteRepSet(unsigned long clientId, unsigned long appTypeId, unsigned long instanceId,
                                      unsigned long backupSetId, DBtran* tran) {
    std::string err;
    OperationFrame f("AdaptersInterfaceDB::deleteRepSet", tran, err, FrameOptions().noGuard().success(nullptr));
    if (clientId == 0) {
        f.error("Invalid clientID passed, [%lu]", clientId);
        return -1;
    }
    if (int rc = f.begin()) return rc;

    std::list<std::string> texts;
    std::string listErr;
    if (unsigned int rc = getAppIdList(texts, listErr, kOrvane, clientId, appTypeId, instanceId, backupSetId,
                                       f.tran(), true)) {
        f.error("Error getting applications: [%d].", static_cast<int>(rc));
        return static_cast<int>(rc);
    }

    // Walk 1: the pair data of every entry.
    for (const std::string& text : texts) {
        ApplicationId app(text);
        if (int rc = app.getApplicationId(f.tran())) {
            f.error("Failed to get ApplicationId [%s].", text.c_str());
            return rc;
        }
        const unsigned long subclientId = static_cast<unsigned long>(app.getAppIdInfo().subclientId);
        std::unique_ptr<FileReplicationSubClient> pair(new (std::nothrow) FileReplicationSubClient(subclientId));
        if (!pair) {
            f.error("Failed to obtain  FileReplicationSubClient object for appId [%s], subClientId [%lu]", text.c_str(),
                    subclientId);
            continue;
        }
        if (pair->purgePairData(f.tran()) != 0)
            f.error("Failed to purge scReplicationPair Data for  appId [%s], subClientId [%lu]", text.c_str(),
                    subclientId);
    }

    // Walk 2: entries outside default backup sets; for a whole agent also the
    // consistency points of each live set, once per set.
    std::set<unsigned long> setsHandled;
    int rc = removeEntries(*this, f, texts, 2, appTypeId, clientId,
                           [&](ApplicationId& app, const std::string& text, int& stopRc) {
        BackupSet* set = app.getBackupSet(f.tran());
        bool isDefault = false;
        if (int code = set->isDefaultBackupSet(isDefault, f.tran())) {
            f.error("Failed to determine if the backupset is default for appId [%s] Error [%s]", text.c_str(),
                    set->getErrorString(code).c_str());
            return Verdict::Keep;
        }
        if (isDefault) return Verdict::Keep;
        if (instanceId != 0 || backupSetId != 0) return Verdict::Remove;
        bool deleted = false;
        if (int code = set->isDeleted(deleted, f.tran())) {
            f.error("Failed to determine if the backupset is deleted for appId [%s] Error [%s]", text.c_str(),
                    set->getErrorString(code).c_str());
            stopRc = -1;
            return Verdict::Stop;
        }
        const unsigned long setId = set->getBackupSetId();
        if (!deleted && setsHandled.insert(setId).second) {
            ReplicationMgr replication;
            DeleteAllCPsByRepSetIdArgs_t args(static_cast<int32_t>(setId), false);
            DeleteAllCPsByRepSetIdRet_t answer;
            if (!replication.DeleteAllCPsByRepSetId(args, answer, f.tran())) {
                f.error("Failed to delete the consistency points of Rep Set Id [%d]. Error [%s]",
                        static_cast<int>(setId), answer.errorString.c_str());
                stopRc = -1;
                return Verdict::Stop;
            }
        }
        return Verdict::Remove;
    });
    if (rc != 0) return rc;

    // Walk 3: non-default subclients of what is left.
    rc = removeEntries(*this, f, texts, 3, appTypeId, clientId,
                       [&](ApplicationId& app, const std::string& text, int&) {
        SubclientConf* subclient = app.getSubclient(f.tran());
        bool isDefault = false;
        if (int code = subclient->isDefaultSubclient(isDefault, f.tran())) {
            f.error("Failed to determine if the subclient is default for appId [%s] Error [%s]", text.c_str(),
                    subclient->getErrorString(code).c_str());
            return Verdict::Keep;
        }
        return isDefault ? Verdict::Keep : Verdict::Remove;
    });
    if (rc != 0) return rc;

    // Walk 4: everything left, each entry once.
    return removeEntries(*this, f, texts, 4, appTypeId, clientId,
                         [](ApplicationId&, const std::string&, int&) { return Verdict::Remove; });
}
