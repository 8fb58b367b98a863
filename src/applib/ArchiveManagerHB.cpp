// The archive manager stand-in: requests go to the installed observer (see the header).
#include "applib/ArchiveManagerHB.h"

#include "applib/ArchBaseError.h"
#include "applib/StandInTables.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtable.h"

#include <atomic>

namespace {
std::atomic<ArchiveRequestObserver*> s_observer{nullptr};
}  // namespace

int ArchiveManagerHB::createArchConfig(CreateArchConfigArgs_t* args, CreateArchConfigRet_t* /*ret*/) {
    (void)m_session;
    if (!args) return 0;
    // The pointer is loaded once, so the null test and the call use the same observer even if
    // another thread replaces it in between.
    if (ArchiveRequestObserver* observer = s_observer.load()) observer->onCreateArchConfig(*args);
    return 0;
}

void ArchiveManagerHB::setRequestObserver(ArchiveRequestObserver* observer) {
    s_observer.store(observer);
}

int ArchiveManagerHB::createJobDataStats(CreateJobDataStatsArgs_t* args, CreateJobDataStatsRet_t* /*ret*/) {
    // A null args is still recorded, with an empty argument list, and still gets the code set for
    // this name.
    if (!args) return ArchBaseError::record("createJobDataStats", {}, nullptr);
    return ArchBaseError::record("createJobDataStats", {args->jobId, args->orvaneId, args->third, args->fourth},
                                 args->tran);
}

int ArchiveManagerHB::getArchConfig(GetArchConfigArgs_t* args, GetArchConfigRet_t* ret) {
    if (!args || !ret) return ArchBaseError::record("getArchConfig", {}, nullptr);
    if (int rc = ArchBaseError::record("getArchConfig", {static_cast<long long>(args->appId)}, args->tran)) return rc;
    // Zeroed before the read, so an application id without a configuration gives 0 and not a value
    // left from an earlier call.
    ret->firstValue = 0;
    AppArchConfig config(args->tran);
    config.setWhere("appId = %lu", static_cast<unsigned long>(args->appId));
    int rc = getOneRow(&config, false, -1, 0);
    if (rc == DB_NO_DATA) return 0;
    if (rc != 0) return rc;
    ret->firstValue = static_cast<uint64_t>(config.getDataPtr()->firstValue);
    return 0;
}

int ArchiveManagerHB::GetReplicationDataPathInfo(GetReplicationDataPathInfoHBArgs_t* args,
                                                 GetReplicationDataPathInfoHBRet_t* ret) {
    if (!args || !ret) return ArchBaseError::record("GetReplicationDataPathInfo", {}, nullptr);
    if (int rc = ArchBaseError::record("GetReplicationDataPathInfo",
                                       {args->appId, args->storagePolicyId, args->third}, nullptr))
        return rc;
    AppReplicationDataPath path(nullptr);
    path.setIsolationType(4);  // the thread's open transaction, if any, is seen
    path.setWhere("storagePolicyId = %d", args->storagePolicyId);
    int rc = getOneRow(&path, false, -1, 0);
    // Here DB_NO_DATA is passed on, unlike in getArchConfig, and ret is then left unchanged.
    if (rc != 0) return rc;
    const AppReplicationDataPath_t* r = path.getDataPtr();
    ret->flag = r->flag != 0;
    ret->destHostId = r->destHostId;
    ret->commonBaseFolder = r->commonBaseFolder;
    return 0;
}

int ArchiveManagerHB::deleteArchStuffForAppId(unsigned long appId, void* tran) {
    DBtran* t = static_cast<DBtran*>(tran);
    if (int rc = ArchBaseError::record("deleteArchStuffForAppId", {static_cast<long long>(appId)}, t)) return rc;
    AppArchiveEntry entries(t);
    entries.setWhere("appId = %lu", appId);
    const int rc = entries.rowDelete();
    // Finding nothing to delete counts as success, so the removal can be repeated.
    return rc == DB_NO_DATA ? 0 : rc;
}

int ArchiveManagerHB::deleteOnlineContentIndexByApp(int cloudId, int orvaneId, int appId, void* tran) {
    DBtran* t = static_cast<DBtran*>(tran);
    if (int rc = ArchBaseError::record("deleteOnlineContentIndexByApp", {cloudId, orvaneId, appId}, t)) return rc;
    AppOnlineContentIndex entries(t);
    // All three ids must match, so the application id's entries for another cloud or Orvane stay.
    entries.setWhere("cloudId = %d AND orvaneId = %d AND appId = %d", cloudId, orvaneId, appId);
    const int rc = entries.rowDelete();
    return rc == DB_NO_DATA ? 0 : rc;
}
