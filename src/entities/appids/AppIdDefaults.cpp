// Defaults of the entities a resolution created: the default backup set and
// subclient of the agent type, the system-state, hidden, stream and pruning
// settings of a new default subclient, the pre-created subclients of agent
// type 1030, and the release-based and archiving settings of every new
// subclient; all written through the application-library classes on the
// resolution's transaction. Also the pseudo-client test those settings use.
#include "entities/appids/AppIdInterfaceDB.h"

#include "Db/Proc/SetSubclientPruneProperty.h"
#include "applib/BackupSet.h"
#include "applib/ClientProperties.h"
#include "applib/KRApplicationType.h"
#include "applib/KRClient.h"
#include "applib/Subclient.h"
#include "entities/appids/AppTypeInterface.h"
#include "entities/clients/GlobalParamInterfaceDB.h"
#include "event/EvDebug.h"
#include "foundation/OperationFrame.h"
#include "foundation/utilities.h"

#include <algorithm>
#include <initializer_list>

namespace {

bool among(uint64_t value, std::initializer_list<uint64_t> list) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Each of these types is also in isFileSystemType, so such a subclient gets the file-system
// settings as well.
bool isSystemStateType(uint64_t t) { return among(t, {1, 11, 33, 34, 42, 43}); }
bool isFileSystemType(uint64_t t) {
    return among(t, {1, 11, 17, 18, 19, 20, 21, 29, 33, 34, 36, 38, 42, 43, 63, 64, 74});
}
// The file-system types plus 13, which gets pruning options but none of the other file-system
// settings.
bool isPruningType(uint64_t t) { return t == 13 || isFileSystemType(t); }
// The comparison is exact, including case and the leading asterisk: "*CFG" matches, "*cfg" and
// "CFG" do not.
bool isPrecreatedName(const std::string& name) {
    static const char* const kNames[] = {"*ALLUSR", "*IBM", "*ALLDLO", "*SECDTA", "*CFG", "*LINK", "*HST log"};
    for (const char* n : kNames)
        if (name == n) return true;
    return false;
}

constexpr uint64_t kSharePointAgentType = 78;
constexpr uint64_t kVirtualServerAgentType = 106;
constexpr uint64_t kPrecreatingAgentType = 1030;
constexpr int kVirtualServerDefaultStreams = 20;
constexpr int kVirtualServerNewStreams = 5;
// Either bit in the client status is enough to trigger the stream override in
// setNewEntityDefaults.
constexpr unsigned long kStreamsOffBits = 0x80 | 0x8000000;
constexpr unsigned long kArchivingBit = 0x1000;
constexpr int kArchivingDays = 730;
constexpr unsigned long kPseudoClientBits = 0x40UL | 0x80UL | 0x200UL | 0x200000UL | 0x400000UL | 0x800000UL |
                                            0x2000000UL | 0x4000000UL | 0x8000000UL | 0x10000000UL |
                                            0x20000000UL | 0x40000000UL | 0x80000000UL | 0x100000000UL;

}  // namespace

// Works in a fixed order: default backup set, default subclient, pre-created status, settings for
// every call, and last the settings for a new subclient. A non-zero result returns at once and
// leaves the later steps undone, so the caller has to treat it as a failed resolution.
unsigned int AppIdInterfaceDB::setNewEntityDefaults(AppIdInfo& info, std::string& err, DBtran* tran,
                                                    const Markers& m) {
    // A stage of the resolution, on its transaction: ends nothing itself.
    OperationFrame f("AppIdInterfaceDB::fetchApplicationId", tran, err,
                     FrameOptions().noGuard().success(nullptr).noErrorText());
    const uint64_t type = info.appTypeId;
    const unsigned long clientId = static_cast<unsigned long>(info.clientId);
    const unsigned long subclientId = static_cast<unsigned long>(info.subclientId);

    if (m.makeDefaultBackupSet && AppTypeInterface::hasDefaultBackupSet(static_cast<unsigned long>(type))) {
        BackupSet bs(static_cast<unsigned long>(info.backupSetId));
        // lookup is the only call here that is handed the transaction, and it comes before the
        // change and update().
        bs.lookup(tran);
        bs.setDefaultBackupSet();
        if (int rc = bs.update()) return rc;
    }

    if (m.makeDefaultSubclient && AppTypeInterface::hasDefaultSubclient(static_cast<unsigned long>(type))) {
        Subclient sc(subclientId);
        sc.lookup(tran);
        sc.setDefaultSubclient();
        if (isSystemStateType(type)) {
            std::string value, paramErr;
            GlobalParamInterfaceDB params;
            params.getProperty("DefaultTosystemstateWitheveryBackup", value, paramErr, 0, tran);
            // An empty value counts as "true", so without a configured parameter the system state
            // is not limited to full backups. Any other text, such as "false", limits it to fulls.
            if (value.empty() || value == "true")
                sc.clearBackupSystemStateOnFullOnly();
            else
                sc.setBackupSystemStateOnFullOnly();
        }
        if (type == kSharePointAgentType) {
            bool farm = false;
            ClientProperties(clientId).isSharePointFarmClient(farm, tran);
            if (farm) sc.setHidden();
        }
        if (type == kVirtualServerAgentType) {
            sc.setMaxNumberOfStreams(kVirtualServerDefaultStreams);
        } else {
            const int n = getDefaultNumberofBackupStreams(static_cast<int>(type), static_cast<int>(clientId),
                                                          static_cast<int>(info.instanceId), nullptr);
            // -1 means there is no default to apply and leaves the stream settings alone, while 0
            // is a real value. With n = 4 both limits become 4; with n = 0 both become 0 and
            // multiple streams within a drive are switched on.
            if (n != -1) {
                sc.setMaxNumberOfStreams(n);
                sc.setMaxNumberOfStreamsForSnapBkup(n);
                if (n == 0) sc.setUseMultipleStreamsWithinDrive(true);
            }
        }
        // The changes are saved before the pruning procedure runs, so a failed update returns
        // without touching the pruning options.
        if (int rc = sc.update()) return rc;
        if (isPruningType(type)) {
            SetSubclientPruneProperty prune(tran);
            prune.setValues("", 1, static_cast<int>(subclientId));
            int rc = f.getOneRow(prune, [](const SetSubclientPruneProperty_t&) {});
            // No row is the normal outcome of this procedure, hence the success trace under
            // DB_NO_DATA. Another non-zero code is only traced: failing to set pruning options
            // does not fail the resolution.
            if (rc == DB_NO_DATA)
                f.traceAt(5, "Pruning options have been set for clientId:[%lu] default subclient:[%lu].", clientId,
                          subclientId);
            else if (rc != 0)
                f.traceAt(5, "DB operation to set subclient pruning options failed. error code - [%d]", rc);
        }
    }

    // Needs both the agent type and one of the fixed names; a subclient of type 1030 with a name
    // of its own is not marked.
    if (type == kPrecreatingAgentType && isPrecreatedName(info.subclientName)) {
        Subclient sc(subclientId);
        sc.lookup(tran);
        sc.setPrecreatedSubclient();
        bool isDefault = false;
        sc.isDefaultSubclient(isDefault);
        // A pre-created subclient must not be the default one. This step follows the
        // default-subclient step, so it also takes back a default mark set there.
        if (isDefault) sc.clearDefaultSubclient();
        if (int rc = sc.update()) {
            EvEventWrapper::DebugLvl("fetchApplicationId", 5, "Error while setting subclientStatus for iBMI subclient [%s]",
                                     info.subclientName.c_str());
            return rc;
        }
    }

    ClientProperties clientProps(clientId);
    // A new object, looked up after the updates above, so that the following settings do not start
    // from a copy read before them.
    Subclient sc(subclientId);
    sc.lookup(tran);
    unsigned long previousRelease = 0;
    int rc = clientProps.getPreviousReleaseId(previousRelease, tran);
    if (type != kPrecreatingAgentType) {
        // previousRelease starts at 0, which would pass the <= 12 test, so rc has to be checked
        // too. Release 12 gets single instancing, 13 does not. The failed read itself is returned
        // only after the encryption flag has been set.
        if (previousRelease <= 12 && rc == 0) sc.setSingleInstancingOption(1);
        sc.setEncryptionFlag(2);
    }
    if (rc != 0) return rc;
    bool indexingV2 = false;
    clientProps.getUseIndexingV2(indexingV2, tran);

    // An existing subclient is finished here; what follows applies only to one created by this
    // resolution.
    if (!m.newSubclient) return 0;

    bool isDefault = false;
    sc.isDefaultSubclient(isDefault);
    // The && saves the client lookup in isPseudoClient for a subclient that is not the default.
    const bool pseudo = isDefault && isPseudoClient(info, tran);
    const bool fileSystem = isFileSystemType(type);
    if (type == kVirtualServerAgentType) {
        // Comes after the default-subclient step, so for a new default subclient of this type 5 is
        // set later than the 20 there.
        if (int r = sc.setMaxNumberOfStreams(kVirtualServerNewStreams)) return r;
    } else {
        const int n = getDefaultNumberofBackupStreams(static_cast<int>(type), static_cast<int>(clientId),
                                                      static_cast<int>(info.instanceId), tran);
        if (n != -1) {
            sc.setMaxNumberOfStreams(n);
            sc.setMaxNumberOfStreamsForSnapBkup(n);
            if (n == 0) sc.setUseMultipleStreamsWithinDrive(true);
        }
    }
    if (fileSystem && indexingV2) {
        if (int r = sc.setIsTrueUpOptionEnabledForFS(true)) return r;
    }
    if (fileSystem) {
        if (int r = sc.setReadBufferSizeInKiloBytes(512)) return r;
    }
    KRClient client(clientId);
    // A failed lookup is logged and the remaining settings are still tried.
    if (client.lookup(tran) != 0) EvDebug::Debug(f.name(), "Client lookup failed for clientId:[%lu]", clientId);
    unsigned long status = 0;
    client.getStatus(status);
    // Has to stay after the general stream setting because it replaces it: a count of 4 set above
    // becomes 0, with multiple streams within a drive switched on. It needs a file-system type,
    // indexing V2 and one of the two status bits.
    if (fileSystem && indexingV2 && (status & kStreamsOffBits)) {
        if (int r = sc.setMaxNumberOfStreams(0)) return r;
        if (int r = sc.setUseMultipleStreamsWithinDrive(true)) return r;
    }
    if (pseudo || fileSystem) {
        unsigned long releaseId = 0;
        client.getReleaseId(releaseId);
        // Release 15 is the first to get the redundancy, archiving and expiry settings; 14 is left
        // out.
        if (releaseId > 14) {
            if (fileSystem && isDefault) {
                if (int r = sc.setEnableRedundancyForDataBackedup(true)) {
                    EvDebug::Debug(f.name(), "Error: Failed to set enable redundancy on subclient[%lu], error code[%d]",
                                   subclientId, r);
                    return r;
                }
            }
            // Addressed by application id instead of subclient id. createAppIdDefinition gives
            // both the same number, so for a subclient it created this is the same entity as sc,
            // held in a second object.
            Subclient app(static_cast<unsigned long>(info.appId));
            app.lookup(tran);
            client.getStatus(status);
            // Stays 0 unless the archiving bit is set, then becomes 730, that is 2 x 365 days.
            // Keeping items past expiry is switched on below in both cases; only the number of
            // days differs.
            int days = 0;
            if (status & kArchivingBit) {
                days = kArchivingDays;
                if (int r = app.setACLCollectionEnabled(true)) return r;
                // ACL collection is enabled for every new subclient of an archiving client, but
                // the retention settings in this block only for the default one.
                if (isDefault) {
                    if (int r = app.setTurboSubClient(true)) return r;
                    if (int r = app.setArchiveRetentionMode(false)) return r;
                    if (int r = app.setRetainItemsOnSourceIndefinitely(true)) return r;
                    if (int r = app.setOlderFileVersionMode(1)) return r;
                    if (int r = app.setNumberOfDaysOfSynthFullVersions(30)) return r;
                }
            }
            if (int r = app.setIsKeepItemPastExpiryTime(true)) return r;
            if (int r = app.setItemPastExpiryDays(days)) return r;
            if (int r = app.setArchivedExpirationDays(-1)) return r;
        }
    }
    return 0;
}

// The client's status bits decide first, and only when none matches does a test chosen by agent
// type follow. A client that cannot be looked up counts as not pseudo, so the caller gets no error
// for it.
bool AppIdInterfaceDB::isPseudoClient(AppIdInfo& info, DBtran* tran) {
    const unsigned long clientId = static_cast<unsigned long>(info.clientId);
    KRClient client(clientId);
    if (client.lookup(tran) != 0) {
        EvDebug::Error("AppIdInterfaceDB::isPseudoClient", "Client lookup failed for clientId:[%lu]", clientId);
        return false;
    }
    unsigned long status = 0;
    client.getStatus(status);
    // One common bit is enough: status 0x240 shares 0x40 and 0x200 with the mask and gives true,
    // while 0x100 shares none and goes on to the switch.
    if (status & kPseudoClientBits) return true;
    bool pseudo = false;
    switch (info.appTypeId) {
        // The two 38s are different things: the case is an agent type, the comparison an
        // operating-system id. osId starts at 0, so an id that was not filled in gives false.
        case 38: {
            int osId = 0;
            client.getOperatingSystemId(osId);
            return osId == 38;
        }
        case 137:
            ClientProperties(clientId).isExhcangeQuorrelClient(pseudo, tran);
            return pseudo;
        case 106:
            KRApplicationType(clientId, 106).isPseudoAppTypeConfigured(pseudo, tran);
            return pseudo;
        default:
            ClientProperties(clientId).isVirtualClient(pseudo, tran);
            return pseudo;
    }
}
