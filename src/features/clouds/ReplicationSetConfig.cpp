// Keeping a snapshot subclient's replication set in step with the
// replication data path of its storage policy. The set is the backup set of
// a companion: a hidden default subclient of the replication agent (type 84)
// on the snapshot subclient's client, whose backup-set name is made of the
// snapshot subclient's agent, instance, backup-set and subclient names. The
// snapshot subclient keeps the set's id; the set keeps its destination host,
// base folder, option flags, hash sizes and verification options.
//
// A set whose destination host or base folder no longer matches the data
// path is deleted with its application ids (deleteRepSet) and made anew;
// every new set makes the snapshot subclient's next backup a full one, with
// the reason recorded.
//
// Nothing here opens a transaction: every call gets the caller's as given
// (null allowed), and the caller commits or rolls back.
#include "catalog/AdaptersInterfaceDB.h"

#include "foundation/AppConstants.h"
#include "applib/ApplicationId.h"
#include "applib/ArchiveManagerHB.h"
#include "applib/BackupSet.h"
#include "applib/ClientProperties.h"
#include "applib/FileReplicationBackupSet.h"
#include "applib/Instance.h"
#include "applib/KRApplicationType.h"
#include "applib/KRClient.h"
#include "applib/KRSimOperatingSystem.h"
#include "applib/SubclientConf.h"
#include "event/EvMessageContainer.h"
#include "catalog/AppIdInfo.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <string>

namespace {

// Goes into both ApplicationIds built here: the snapshot subclient's, looked up by this value and
// its id, and the companion's, created under the same value.
constexpr int kOrvane = 2;
constexpr unsigned long kReplicationAgentType = 84;
// configRepsetForDDRSnapSubclient strips this name from the stored folder and
// updateDDRRepsetProperties appends it. Both must use the same name: otherwise an unchanged folder
// would compare as changed, and the set would be deleted and made anew.
constexpr const char* kFolderLeaf = "KR_Replication";
constexpr const char* kCompanionSubclient = "default";
// The creation's answer when the companion exists already.
constexpr int kFailureMessage = 0x13000359;
// Goes into the container without a text, unlike the failures that pass through report.
constexpr int kDataPathFailureMessage = 0x13000645;
// Hides deleted agents (2) and hidden ones (4) from the list of installed agents.
constexpr int kInstalledAgentsHide = 6;

// Option flags of a replication set.
constexpr uint64_t kOptionAlways = 0x10000;
// Added when the data path answers with its flag set.
constexpr uint64_t kOptionDataPathFlag = 0x800000;
// Needs two things: encryption on for the client, and an encryption flag of 2 or 3 on the snapshot
// subclient.
constexpr uint64_t kOptionEncrypted = 0x8;
// Added when the archive configuration answers a first value of 0.
constexpr uint64_t kOptionNoArchiveConfig = 0x4;
// The two bits together are 0xC0000. They are handed to the set on each update, whatever the data
// path or the subclient says.
constexpr uint64_t kResyncOptions = 0x80000 | 0x40000;

// A failure of the configuration as the caller's container carries it.
void report(EvMessageContainer& box, const std::string& text) {
    box.SetMessageID(kFailureMessage, true);
    box << text.c_str();
}

}  // namespace

// Runs in three steps: compare an existing set with the data path and delete it if they differ,
// create a set if none is left, then write the properties. The last step runs for an unchanged set
// too, so changed encryption, hash or verification settings reach it without a new set. Answers 0
// on success; a failure answers non-zero and leaves a message id in the container. The caller must
// then roll back, as an old set may already be deleted.
int AdaptersInterfaceDB::configRepsetForDDRSnapSubclient(unsigned long subclientAppId, EvMessageContainer& box,
                                                         void* tran) {
    std::string err;
    OperationFrame f("AdaptersInterfaceDB::configRepsetForDDRSnapSubclient", tran, err,
                     FrameOptions().noGuard().trace(FrameTrace::Debug).level(4).success(kCompletedNoPeriod));
    if (subclientAppId == 0) {
        f.error("Subclient Id passed is invalid");
        report(box, "Subclient Id passed is invalid");
        return 1;
    }
    if (int rc = f.begin()) return rc;
    const int s = static_cast<int>(subclientAppId);

    // The set's id as the snapshot subclient keeps it.
    ApplicationId snap(kOrvane, subclientAppId);
    // Used twice: for the id kept at the start and, after a creation, for the new one. The id is
    // zeroed first and the subclient is touched only once its application id has resolved.
    auto readRepSetId = [&](unsigned long& id) {
        id = 0;
        int rc = snap.getApplicationId(tran);
        if (rc == 0) rc = snap.getSubclient(tran)->getDDRRepSetId(id, tran);
        return rc;
    };
    // An id of 0 after a good read is no error: the subclient has no set yet, so the comparison is
    // skipped and one is created.
    unsigned long repSetId = 0;
    if (int rc = readRepSetId(repSetId)) {
        f.error("getDDRRepSetId failed for subclientid [%d]", s);
        report(box, "Failed to get the repset id");
        return rc;
    }

    // Both stay false when there was no set to compare, which is how the reason for the full
    // backup later falls to "new repset".
    bool destinationChanged = false, folderChanged = false;
    if (repSetId != 0) {
        unsigned long storagePolicy = 0;
        if (int rc = snap.getDataArchiveGroup(storagePolicy, tran)) {
            f.error("getDataArchiveGroup failed with errorCode [%d]", rc);
            report(box, "Failed to get storage policy");
            return rc;
        }
        ArchiveManagerHB archive(nullptr);
        GetReplicationDataPathInfoHBArgs_t args;
        args.appId = s;
        args.storagePolicyId = static_cast<int32_t>(storagePolicy);
        GetReplicationDataPathInfoHBRet_t path;
        if (int rc = archive.GetReplicationDataPathInfo(&args, &path)) {
            f.error("GetReplicationDataPathInfo failed with errorCode [%d]", rc);
            box.SetMessageID(kDataPathFailureMessage, true);
            return rc;
        }
        f.traceAt(7, "Received Destination id =[%d], Common Base Folder = [%s]", path.destHostId,
                  path.commonBaseFolder.c_str());

        FileReplicationBackupSet set(repSetId);
        unsigned long storedDestination = 0;
        if (int rc = set.getDestinationHostId(storedDestination, tran)) {
            f.error("getDestinationHostId failed with errorCode [%d]", rc);
            report(box, "Failed to get Destination HostId");
            return rc;
        }
        // The cast through 32 bits matches the one used when the id is stored. Where unsigned long
        // has 64 bits, a host id of -1 becomes 4294967295 on both sides; widened directly it would
        // become 18446744073709551615 and never match.
        destinationChanged = static_cast<unsigned long>(static_cast<uint32_t>(path.destHostId)) != storedDestination;
        f.traceAt(7, "Destination ID got = [%d]", static_cast<int>(storedDestination));

        std::string storedFolder;
        if (int rc = set.getCommonBaseFolder(storedFolder, tran)) {
            f.error("getCommonBaseFolder failed with errorCode [%d]", rc);
            report(box, "Failed to get common base folder");
            return rc;
        }
        // The leaf and the separator before it go; a folder that is the leaf
        // alone leaves nothing.
        const size_t leaf = storedFolder.find(kFolderLeaf);
        // For "D:\Rep\KR_Replication" the leaf is found at 7 and the erase starts at 6, leaving
        // "D:\Rep". The test for 0 is needed because 0 - 1 wraps to the largest size_t, and erase
        // throws for a position past the end.
        if (leaf != std::string::npos) storedFolder.erase(leaf == 0 ? 0 : leaf - 1);
        f.traceAt(7, "CommonBaseFolder got = [%s]", storedFolder.c_str());
        // An exact comparison, in which case and slash direction count.
        folderChanged = path.commonBaseFolder != storedFolder;

        if (destinationChanged || folderChanged) {
            // A new set must not be linked while the old one is still there:
            // a failure here ends the configuration.
            unsigned long clientId = 0;
            if (int rc = snap.getClient(tran)->getClientId(clientId, tran)) {
                f.error("Unable to retrieve client id, failed with errorCode [%d]", rc);
                report(box, "Unable to retrieve client id of the old repset");
                return 1;
            }
            f.traceVia(FrameTrace::DebugUnlevelled, 0,
                       "Deleting the old repset as the properties have changed for clientid [%d]",
                       static_cast<int>(clientId));
            // The client, agent type and default instance are the ones createDDRRepset gives the
            // companion, so they must stay the same in both places for the old set to be found.
            if (deleteRepSet(clientId, kReplicationAgentType, KR_DEFAULT_INSTANCE_ID, repSetId,
                             static_cast<DBtran*>(tran)) != 0) {
                f.error("Unable to delete the repset");
                report(box, "Unable to delete the old repset");
                return 1;
            }
            // Sends control into the creation below, the same way as for a subclient that never
            // had a set.
            repSetId = 0;
        }
    }

    if (repSetId == 0) {
        std::string text;
        // Answers no id: it links the new set to the snapshot subclient, and the id is read back
        // from there further down.
        if (!createDDRRepset(snap, text, tran)) {
            f.error("createDDRRepset failed for subclientid [%d]", s);
            report(box, text);
            return 1;
        }
        SubclientConf* subclient = snap.getSubclient(tran);
        // A failure here ends the configuration, since the new set needs a full backup. A failure
        // to record the reason below is only logged.
        if (int rc = subclient->removeBackupTime(1, tran)) {
            f.error("Failed to convert job to full for subclientid [%d], errorCode = [%d]", s, rc);
            report(box, "Failed to Convert Job to Full");
            return 1;
        }
        // When both have changed, the destination is the reason recorded.
        const KRClearReason reason = destinationChanged ? KR_CLEAR_REASON_REPSET_DESTINATION_CHANGED
                                     : folderChanged    ? KR_CLEAR_REASON_REPSET_FOLDER_CHANGED
                                                        : KR_CLEAR_REASON_NEW_REPSET;
        if (int rc = subclient->setReasonForClearBackupTime(reason, tran))
            f.error("Failed to set reason for clearbackuptime for subclientid [%d], errorCode = [%d]", s, rc);
        const int rc = readRepSetId(repSetId);
        if (rc != 0 || repSetId == 0) {
            f.error("getDDRRepSetId failed for subclientid [%d]", s);
            report(box, "Failed to get the repset id");
            // A set that is not there is a failure even when the read says 0.
            return rc != 0 ? rc : 1;
        }
    }

    std::string text;
    if (!updateDDRRepsetProperties(subclientAppId, repSetId, text, tran)) {
        f.error("updateDDRRepsetProperties failed for subclientid [%d], repId [%d]", s, static_cast<int>(repSetId));
        report(box, text);
        return 1;
    }
    return f.end(0);
}

// Finds or creates the companion and links its backup-set id to the snapshot subclient. The
// replication agent must already be installed on the client. A failure answers false with a text
// in err, which the caller puts into its message container; the detailed error codes go to the
// frame.
bool AdaptersInterfaceDB::createDDRRepset(ApplicationId& snap, std::string& err, void* tran) {
    std::string frameErr;
    OperationFrame f("AdaptersInterfaceDB::createDDRRepset", tran, frameErr,
                     FrameOptions().noGuard().success(nullptr));
    if (f.begin() != 0 || snap.getApplicationId(tran) != 0) {
        f.error("ApplicationId does not exist error.");
        err = "ApplicationId does not exist error";
        return false;
    }
    unsigned long clientId = 0;
    if (int rc = snap.getClient(tran)->getClientId(clientId, tran)) {
        f.error("Unable to retrieve client id, failed with errorCode [%d]", rc);
        err = "Unable to create repset";
        return false;
    }
    std::list<unsigned long> types;
    std::list<std::string> names;
    std::string listErr;
    // Because deleted and hidden agents are left out of the list, a replication agent that was
    // removed from the client counts as not installed in the check below.
    if (getApplicationTypes(types, names, listErr, clientId, tran, kInstalledAgentsHide) != 0) {
        f.error("Unable to retrieve application list for clientId [%d], errorString = [%s]",
                static_cast<int>(clientId), listErr.c_str());
        err = "Unable to get list of installed agents";
        return false;
    }
    if (std::find(types.begin(), types.end(), kReplicationAgentType) == types.end()) {
        f.error("CDR is not installed on clientId [%d]", static_cast<int>(clientId));
        err = "CDR Agent is not installed on the client";
        return false;
    }

    std::string instanceName, backupSetName, agentName, subclientName;
    if (snap.getInstance(tran)->getInstanceName(instanceName, tran) != 0) {
        f.error("Instance name not found.");
        err = "Instance name not found";
        return false;
    }
    if (snap.getBackupSet(tran)->getBackupSetName(backupSetName, tran) != 0) {
        f.error("Backupset name not found.");
        err = "Backupset name not found";
        return false;
    }
    if (snap.getApplicationType(tran)->getAppTypeName(agentName, tran) != 0) {
        f.error("Agent name not found.");
        err = "Agent name not found";
        return false;
    }
    // Only the agent name has its spaces replaced. Agent "File System", instance "Inst", backup
    // set "Set1" and subclient "Sub A" give "File_System_Inst_Set1_Sub A".
    std::replace(agentName.begin(), agentName.end(), ' ', '_');
    snap.getSubclient(tran)->getSubclientName(subclientName, tran);

    AppIdInfo companion;
    companion.orvaneId = kOrvane;
    snap.getClient(tran)->getClientId(clientId, tran);
    companion.clientId = clientId;
    companion.appTypeId = kReplicationAgentType;
    companion.instanceId = KR_DEFAULT_INSTANCE_ID;
    companion.backupSetName = agentName + "_" + instanceName + "_" + backupSetName + "_" + subclientName;
    companion.subclientName = kCompanionSubclient;
    ApplicationId repSet;
    repSet.setAppIdInfo(companion);
    const int rc = repSet.createApplicationId(tran);
    // The name is built from the same parts each time, so a repeated run can meet the companion it
    // made before. That answer is accepted, and the existing companion is marked and linked like a
    // new one.
    if (rc != 0 && rc != static_cast<int>(kAlreadyExists)) {
        f.error("Failed to create ApplicationId; errorCode = [%d]", rc);
        err = "Failed to create ApplicationId";
        return false;
    }

    // Without a subclient object the marking is skipped and the set is still linked.
    if (SubclientConf* hidden = repSet.getSubclient(tran)) {
        hidden->lookup(tran);
        hidden->setDefaultSubclient();
        hidden->setHidden();
        hidden->update();
    }
    // The link holds the companion's backup-set id, not its subclient id, and is what
    // getDDRRepSetId reads back in the caller.
    snap.getSubclient(tran)->setDDRRepSetId(static_cast<unsigned long>(repSet.getAppIdInfo().backupSetId), tran);
    return true;
}

// Gathers the values first and writes them afterwards. Whatever can make it answer false (storage
// policy, data path, operating system) comes before the first setter, so a false answer leaves the
// set's settings untouched. Failed reads of encryption, hash sizes and verification options are
// logged and replaced by 0 or false.
bool AdaptersInterfaceDB::updateDDRRepsetProperties(unsigned long subclientAppId, unsigned long repSetId,
                                                    std::string& err, void* tran) {
    std::string frameErr;
    OperationFrame f("AdaptersInterfaceDB::updateDDRRepsetProperties", tran, frameErr,
                     FrameOptions().noGuard().success(nullptr));
    f.begin();
    const int s = static_cast<int>(subclientAppId);
    ApplicationId snap(kOrvane, subclientAppId);
    // An unresolved subclient does not end the call here. The checks on this value keep the later
    // steps from using its client or subclient, and 100 then serves as the error code so that the
    // usual failure branches apply.
    const bool resolved = snap.getApplicationId(tran) == 0;
    unsigned long clientId = 0;
    if (resolved) snap.getClient(tran)->getClientId(clientId, tran);

    // Built from nothing on each call, so no bit of an earlier run is carried over. With
    // encryption in force, a first configuration value of 0 and the data-path flag set, the result
    // is 0x10000 + 0x8 + 0x4 + 0x800000 = 0x81000C.
    uint64_t options = kOptionAlways;
    bool encryption = false;
    if (int rc = ClientProperties(clientId).getClientEncryption(encryption, tran)) {
        f.error("Failed getClientEncryption errorCode [%d]", rc);
        // A failed read counts as no encryption, and the subclient's own flag is then not asked
        // for.
        encryption = false;
    }
    if (encryption) {
        int flag = 0;
        const int rc = resolved ? snap.getSubclient(tran)->getEncryptionFlag(flag, tran) : 100;
        if (rc != 0) f.error("Failed getEncryptionFlag errorCode [%d]", rc);
        if (flag == 2 || flag == 3) options |= kOptionEncrypted;
    }
    ArchiveManagerHB archive(nullptr);
    GetArchConfigArgs_t configArgs;
    configArgs.appId = subclientAppId;
    configArgs.tran = static_cast<DBtran*>(tran);
    GetArchConfigRet_t config;
    archive.getArchConfig(&configArgs, &config);
    if (config.firstValue == 0) options |= kOptionNoArchiveConfig;

    unsigned long storagePolicy = 0;
    if (int rc = snap.getDataArchiveGroup(storagePolicy, tran)) {
        f.error("getDataArchiveGroup failed with errorCode [%d]", rc);
        err = "Failed to get storage policy";
        return false;
    }
    GetReplicationDataPathInfoHBArgs_t pathArgs;
    pathArgs.appId = s;
    pathArgs.storagePolicyId = static_cast<int32_t>(storagePolicy);
    GetReplicationDataPathInfoHBRet_t path;
    // Read here even if the caller has just done so: the caller asks only when a set exists
    // already, and keeps the answer to itself.
    if (int rc = archive.GetReplicationDataPathInfo(&pathArgs, &path)) {
        f.error("GetReplicationDataPathInfo failed with errorCode [%d]", rc);
        err = "Failed to get Replication Data path info";
        return false;
    }
    f.traceAt(7, "Received Destination id =[%d], Common Base Folder = [%s]", path.destHostId,
              path.commonBaseFolder.c_str());
    if (path.flag) options |= kOptionDataPathFlag;

    std::string folder = path.commonBaseFolder;
    // An empty base folder stays empty and gets no leaf, and the operating system is not needed
    // for it.
    if (!folder.empty()) {
        int osId = 0;
        KRClient* client = resolved ? snap.getClient(tran) : nullptr;
        const int osRc = client ? client->getOperatingSystemId(osId, tran) : 100;
        if (osRc != 0) {
            f.error("getOperatingSystemId failed with errorCode [%d]", osRc);
            err = "Failed to get client operating system";
            return false;
        }
        bool isUnix = false;
        if (int rc = KRSimOperatingSystem(tran).IsUnix(static_cast<unsigned long>(osId), isUnix)) {
            f.error("IsUnix failed with errorCode [%d]", rc);
            return false;
        }
        if (isUnix) {
            folder += std::string("/") + kFolderLeaf;
            // Runs after the leaf is added, so the whole path gets one kind of separator:
            // "/data\rep" becomes "/data/rep/KR_Replication". In the other branch "D:/Rep" becomes
            // "D:\Rep\KR_Replication".
            std::replace(folder.begin(), folder.end(), '\\', '/');
        } else {
            folder += std::string("\\") + kFolderLeaf;
            std::replace(folder.begin(), folder.end(), '/', '\\');
        }
    }

    // Every setting on the caller's transaction, so that its rollback takes
    // the set's settings back together.
    FileReplicationBackupSet set(repSetId);
    // The link back from the set to its snapshot subclient; createDDRRepset writes the opposite
    // direction.
    set.setDDRSnapSubclientId(subclientAppId, tran);
    set.setDestinationHostId(static_cast<unsigned long>(static_cast<uint32_t>(path.destHostId)), tran);
    set.setReplicationOptionFlags(options, tran);
    set.setReplicationResyncOptionFlags(kResyncOptions, tran);
    set.setCommonBaseFolder(folder, tran);

    SubclientConf* subclient = resolved ? snap.getSubclient(tran) : nullptr;
    unsigned long hashMin = 0, hashBlock = 0;
    bool verifyBeforeSync = false, generateVerification = false;
    // The four reads from here on follow one pattern: rc is reused, an error is logged, and the
    // setter is called in either case. A failed read thus hands 0 or false to the set instead of
    // leaving an earlier value in place.
    int rc = subclient ? subclient->getHashMinFileSize(hashMin, tran) : 100;
    if (rc != 0) f.error("Failed to get Hash Min File Size for subclientId [%d] with errorCode [%d]", s, rc);
    set.setHashMinFileSize(rc == 0 ? hashMin : 0, tran);
    rc = subclient ? subclient->getHashBlockSize(hashBlock, tran) : 100;
    if (rc != 0) f.error("Failed to get Hash Block Size for subclientId [%d] with errorCode [%d]", s, rc);
    set.setHashBlockSize(rc == 0 ? hashBlock : 0, tran);
    rc = subclient ? subclient->isFlrDataVerificationBeforeSync(verifyBeforeSync, tran) : 100;
    if (rc != 0) f.error("Failed to get DataVerificationBeforeSync for subclientId [%d] with errorCode [%d]", s, rc);
    set.setDataVerificationBeforeSyncOption(rc == 0 && verifyBeforeSync, tran);
    rc = subclient ? subclient->isFlrGenerateDataVerification(generateVerification, tran) : 100;
    if (rc != 0) f.error("Failed to get GenerateDataVerification for subclientId [%d] with errorCode [%d] ", s, rc);
    set.setGenerateDataVerification(rc == 0 && generateVerification, tran);
    // Comes last, once the other settings have been handed to the set.
    set.setDDRSnapEngineAssociationValid(true, tran);
    return true;
}
