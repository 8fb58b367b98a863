// Registering the SQL Server instances found on a client: every instance the
// client does not have yet becomes an application id of the SQL Server agent
// type (instance, backup set "defaultBackupSet", subclient "default") in the
// client's file-system storage policy, with the SQL Server settings every new
// instance and its default subclient start with, and a hidden backup set.
//
// The application-library calls that get no transaction work, on the
// embedded database, inside the thread's open transaction: the operation's
// own (or the caller's), so a failure partway leaves nothing of the call when
// the operation owns the transaction.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/OperationFrame.h"

#include "applib/ApplicationId.h"
#include "applib/ArchiveManagerHB.h"
#include "applib/KRGlobalParam.h"
#include "applib/KRSimDb.h"
#include "applib/MsSqlInstance.h"
#include "applib/MsSqlSubclient.h"
#include "event/EvEventWrapper.h"

#include <algorithm>

namespace {

constexpr const char* kAnalysisServices = "Analysis Services";
constexpr const char* kBackupStreamsParam = "SQL Backup streams";
constexpr const char* kLogSource = "setMSSQLInstanceList";
constexpr unsigned long kSqlServerAgentType = ApplicationId::kSqlServerAgentType;
constexpr unsigned long kServerOrvane = 2;
constexpr int kDefaultStreams = 2;
constexpr int kVDITimeoutSeconds = 300;
constexpr int kSqlSubclientType = 1;
constexpr int kBackupConversion = 3;
constexpr int kBufferCount = 20;
constexpr int kMaxTransferSize = 0x200000;
constexpr unsigned long kReadBufferKB = 2048;

// The name the instance is looked up and created under.
std::string displayName(const MSSQLInstanceInfo90& found) {
    if (found.serverType == kAnalysisServices) return found.instanceName + "(" + kAnalysisServices + ")";
    return found.instanceName;
}

// The data and log stream count of a new default subclient: the global
// parameter, 2 when it is absent or cannot be read.
int backupStreams() {
    int streams = kDefaultStreams;
    KRGlobalParam params;
    const int rc = params.get(kBackupStreamsParam, streams, nullptr);
    if (rc != 0 && rc != KRGlobalParam::kAbsent)
        EvEventWrapper::DebugSrc(kLogSource, "Fetching the property %s returned errorCode %d", kBackupStreamsParam, rc);
    EvEventWrapper::DebugSrc(kLogSource, "Setting data and log backup streams as %d", streams);
    return streams;
}

}  // namespace

unsigned int AdaptersInterfaceDB::setMSSQLInstanceList(std::list<MSSQLInstanceInfo90>& instances,
                                                       unsigned long& clientId, std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::setMSSQLInstanceList", tran, err, FrameOptions().writes().level(3).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called to create [%d] new instances", static_cast<int>(instances.size()));
        ApplicationId appId;
        if (int rc = f.begin()) return rc;

        // The lookups get the caller's transaction as passed, as every call below
        // that takes one: the guard's own transaction carries no work itself.
        unsigned long archGroup = 0;
        if (unsigned int rc = getFileSystemDefaultSCArchGrpId(clientId, archGroup, err, tran)) return rc;
        KRSimDb simDb;
        std::list<unsigned long> ids;
        std::list<std::string> names;
        if (unsigned int rc = getInstanceList(ids, names, err, kServerOrvane, clientId, kSqlServerAgentType, tran, 1)) {
            f.traceVia(FrameTrace::DebugUnlevelled, 0, "failed to get existing instance list with errorcode = [%d]",
                       static_cast<int>(rc));
            return rc;
        }

        for (const MSSQLInstanceInfo90& found : instances) {
            const std::string display = displayName(found);
            if (std::find(names.begin(), names.end(), display) != names.end()) {
                f.trace("found sql instance [%s], skipping appid creation", found.instanceName.c_str());
                continue;
            }
            f.trace("Sql instance [%s] is not found and display instance name [%s].", found.instanceName.c_str(),
                    display.c_str());

            AppIdInfo info;
            info.dataArchGrpId = archGroup;
            info.logArchGrpId = archGroup;
            info.orvaneId = kServerOrvane;
            info.clientId = clientId;
            info.appTypeId = kSqlServerAgentType;
            info.instanceName = display;
            info.backupSetName = "defaultBackupSet";
            info.subclientName = "default";
            appId.setAppIdInfo(info);
            if (int rc = appId.createApplicationId(nullptr)) return static_cast<unsigned int>(rc);

            auto* instance = static_cast<MsSqlInstance*>(appId.getInstance(nullptr));
            if (int rc = instance->setSQLVersion(found.sqlVersion, nullptr)) return static_cast<unsigned int>(rc);
            instance->setVDITimeout(kVDITimeoutSeconds, nullptr);
            if (!found.serverType.empty()) instance->setServerType(found.serverType, nullptr);
            instance->setEnableTLStaging(false, nullptr);
            instance->setProtectingSPDBs(false, nullptr);

            auto* subclient = static_cast<MsSqlSubclient*>(appId.getSubclient(nullptr));
            subclient->setDefaultSubclient(nullptr);
            const int streams = backupStreams();
            subclient->setLogBkpStream(streams, nullptr);
            subclient->setDataBkpStream(streams, nullptr);
            subclient->setSQLSubclientType(kSqlSubclientType, nullptr);
            subclient->setBkpCOnversion(kBackupConversion, nullptr);
            subclient->SetTunable_BufferCount(kBufferCount, tran);
            subclient->SetTunable_MaxTransferSize(kMaxTransferSize, tran);
            subclient->setReadBufferSizeInKiloBytes(kReadBufferKB, tran);

            CreateArchConfigArgs_t args;
            args.subclientId = subclient->getSubclientId();
            args.second = 0;
            args.fourth = -1;
            args.tran = static_cast<DBtran*>(tran);
            CreateArchConfigRet_t ret;
            f.outsideEffect();  // the archive manager is handed the request
            ArchiveManagerHB(nullptr).createArchConfig(&args, &ret);

            if (int rc = appId.updateArchiveGroups(archGroup, archGroup, tran, nullptr))
                return static_cast<unsigned int>(rc);
            ApplicationId* created = &appId;
            simDb.setHiddenBackupset(created, static_cast<DBtran*>(tran));
        }
        return f.end(0);
    });
}
