// The server interface's replication set made from a policy (procedure
// AppAssocWBP, after the one-set check of agent type 107) and the recording
// of a client's new release through the client stand-ins (release id, build
// name, then the refreshed version by AppSetClientVersion). The replication
// set runs in the one operation frame with its guard; the release works on
// the caller's transaction as passed and commits nothing.
#include "server/ServerInterfaceDB.h"

#include "applib/ClientProperties.h"
#include "applib/KRClient.h"
#include "applib/KRSimSystemOS.h"
#include "db/layer/DBcodes.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SprocWrapper.h"
#include "foundation/TableWrapper.h"

#include "Db/Proc/AppAssocWBP.h"
#include "Db/Proc/AppSetClientVersion.h"
#include "Db/Tbl/APP_BackupSetName.h"

namespace {

// The agent type that keeps one replication set per client beside its default backup set.
constexpr unsigned long kOneSetAgentType = 107;
// Status bit of a client's default backup set.
constexpr int kDefaultBackupSetBit = 8;

int low32(unsigned long v) { return static_cast<int>(static_cast<unsigned int>(v)); }
unsigned long widened(int column) { return static_cast<unsigned long>(static_cast<long>(column)); }

// The build name of a release; every release not listed (above 15
// included) has the one build name "BUILD80".
const char* buildNameOf(unsigned int releaseId) {
    switch (releaseId) {
        case 12: return "Build76";
        case 13: return "Build68";
        case 14: return "Build84";
        case 15: return "Build116";
        default: return "BUILD80";
    }
}

}  // namespace

unsigned int ServerInterfaceDB::createRepsetFromPolicy(unsigned long& wbpId, unsigned long& clientId,
                                                       unsigned long& appTypeId, std::string& newRepSetName,
                                                       unsigned long& repsetId, unsigned long& destClientId,
                                                       std::string& error, void* tran, unsigned long isTypeId) {
    return OperationFrame::run("ServerInterfaceDB::createRepsetFromPolicy", tran, error,
                               FrameOptions().writes().level(2).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with wbpId [%d], clientId [%d], appTypeId [%d], newRepSetName [%s], repsetId [%d] isTypeId[%d]",
                low32(wbpId), low32(clientId), low32(appTypeId), newRepSetName.c_str(), low32(repsetId),
                low32(isTypeId));
        if (int rc = f.begin()) return rc;
        SprocWrapper<AppAssocWBP, AppAssocWBP_t> p(f.name(), f.tran());
        TableWrapper<APP_BackupSetName, APP_BackupSetName_t> sets(f.name(), f.tran());
        if (appTypeId == kOneSetAgentType) {
            // Any backup set of the client under this agent type but its default one.
            sets.setWhere("id in (select backupSet from app_application Where clientId=%d and appTypeId=%d) AND "
                          "(status & %d) = 0",
                          low32(clientId), low32(appTypeId), kDefaultBackupSetBit);
            int rc = f.getOneRow(sets, [](const APP_BackupSetName_t&) {});
            if (rc == 0) {
                f.error("Duplicate RepSet check failed for client[%d], appType[%d], repSetName[%s]. DbErr[%d], "
                        "DbErrString[%s]. Returning \"already exists\"",
                        low32(clientId), low32(appTypeId), newRepSetName.c_str(), rc, sets.getErrorString().c_str());
                error = sets.getErrorString();
                return kRepsetAlreadyExists;
            }
            if (rc != DB_NO_DATA) {
                // The read failed: the check could not be made, which is not a set that exists.
                f.error("Duplicate RepSet check failed for client[%d], appType[%d], repSetName[%s]. DbErr[%d], "
                        "DbErrString[%s]",
                        low32(clientId), low32(appTypeId), newRepSetName.c_str(), rc, error.c_str());
                return rc;
            }
        }
        const unsigned long osKind =
            isTypeId != 0 ? isTypeId : static_cast<unsigned long>(KRSimSystemOS::getClientOS(clientId, f.tran()));
        const int isUnix = osKind == static_cast<unsigned long>(KRSimSystemOS::kUnix) ? 1 : 0;
        f.trace("APPAssocWBP cursor setvalues with ClientId [%d] and isClientOSUNIX :[%d]", low32(clientId), isUnix);
        p.getCursor()->setValues(low32(wbpId), low32(clientId), low32(appTypeId), newRepSetName.c_str(), isUnix);
        int rc = f.fetchOnce(p, [&](const AppAssocWBP_t& r) {
            repsetId = widened(r.newRepsetId);
            destClientId = widened(r.destClientId);
        });
        if (rc == DB_NO_DATA) {
            repsetId = 0;
            rc = 0;
        }
        if (rc != 0) return rc;
        rc = f.commit();
        f.trace("completed successfully. repsetId [%d]", low32(repsetId));
        return rc;
    });
}

unsigned int ServerInterfaceDB::SetClientRelease(unsigned int clientId, unsigned int releaseId, void* tran) {
    std::string error;  // the operation reports by its result and its log lines only
    OperationFrame f("ServerInterfaceDB::SetClientRelease", tran, error,
                     FrameOptions().noGuard().end(FrameEnd::NoCommit).trace(FrameTrace::Debug).level(7).success(
                         nullptr));
    f.begin();
    const int id = static_cast<int>(clientId);
    KRClient client(clientId);
    ClientProperties props(clientId);
    AppSetClientVersion version(f.tran());
    if (int rc = client.lookup(f.tran())) {
        f.error("Client lookup failed for client [%d]: [%d]", id, rc);
        return static_cast<unsigned int>(rc);
    }
    int rc = client.setReleaseId(releaseId);
    if (rc == 0) rc = client.update(f.tran());
    if (rc != 0) {
        f.error("Failed to set releaseID for client [%d]: [%d]", id, rc);
        return static_cast<unsigned int>(rc);
    }
    f.trace("Successfully set releaseID [%d] for clientId [%d]", static_cast<int>(releaseId), id);
    const char* build = buildNameOf(releaseId);
    if (int rc2 = props.setTessarBuild(build, f.tran())) {
        f.error("Failed to set TessarBuild for clientId [%d]: [%s]", id, props.getErrorString(rc2).c_str());
        return static_cast<unsigned int>(rc2);
    }
    f.trace("Successfully set TessarBuild [%s] for clientId [%d]", build, id);
    version.setValues(id);
    rc = f.runNoRows(version);
    // The procedure's answer is not read: only a failure to run it counts.
    if (rc != 0 && f.failedStep() == OperationFrame::ReadStep::Open) {
        f.error("Failed to set releaseID for clientId [%d] in APP_clientProp: [%s]", id, error.c_str());
        return static_cast<unsigned int>(rc);
    }
    f.trace("Successfully set releaseID [%d] for clientId [%d] in APP_clientProp", static_cast<int>(releaseId), id);
    return 0;
}
