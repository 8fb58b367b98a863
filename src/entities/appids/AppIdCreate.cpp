// Creation of the missing levels of an application id: an instance or a
// backup set (one identity row each) and the subclient (by procedure), in
// one operation frame that turns every failure into the level's exception.
#include "entities/appids/AppIdInterfaceDB.h"
#include "foundation/ResultCodes.h"

#include "Db/Proc/AppInsertSubclient.h"
#include "Db/Tbl/APP_BackupSetName.h"
#include "Db/Tbl/APP_InstanceName.h"
#include "foundation/AppConstants.h"
#include "applib/VirtualServerSubclientConfiguration.h"
#include "entities/appids/DBException.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "foundation/TableWrapper.h"

#include <cstring>

namespace {

// Goes into the status column only together with a non-zero ccpId, both for the rows of
// insertNamedRow and for the subclient procedure.
constexpr int kCcpStatus = 0x10000;
constexpr int kNoBackupSetAgentType = 1030;
constexpr int kVirtualServerAgentType = 106;

// The two refusal messages checkName needs, passed in by each caller because the limits and the
// wording differ per level.
struct CreateTexts {
    const char* emptyName;
    const char* longName;
};

// The steps an instance and a backup set share: guard, insert of the row
// with the identity read back, commit of an own transaction. The name was
// checked by the caller to fit the row's buffer.
template <class Ex, class X, class X_t>
uint64_t insertNamedRow(OperationFrame& f, const std::string& name, long now, unsigned long ccpId) {
    std::string& err = f.err();
    // Must come before the wrapper is built, since the wrapper works on f.tran().
    if (int rc = f.begin()) throw Ex(rc, err);
    TableWrapper<X, X_t> w(f.name(), f.tran());
    X_t* r = w.getDataPtr();
    // The extra byte is the terminating null. checkName has to run first: it lets through at most
    // sizeof(name) - 1 characters, so text and terminator fit the buffer exactly at the limit.
    std::memcpy(r->name, name.c_str(), name.size() + 1);
    r->refTime = now;
    r->modified = now;
    // status, ccpId and ccpTime go together: with ccpId 7 the row gets 0x10000, 7 and now; with
    // ccpId 0 all three are 0.
    r->status = ccpId ? kCcpStatus : 0;
    r->ccpId = ccpId ? static_cast<int>(ccpId) : 0;
    r->ccpTime = ccpId ? now : 0;
    r->origOVId = 2;
    // r points into the wrapper's own row, so the identity the insert reads back is visible as
    // r->id. The frame is not ended here; the caller stores the id and then calls f.end(0).
    if (int rc = w.rowInsert(true, &err)) throw Ex(rc, err);
    return static_cast<uint64_t>(r->id);
}

// Refuses an empty name and one that does not fit the row's buffer: a cut
// name would never be found by its full name again.
template <class Ex, class X_t>
void checkName(const std::string& name, int code, const CreateTexts& texts) {
    if (name.empty()) throw Ex(code, texts.emptyName);
    // Uses >= because a name as long as the buffer would leave no room for the terminating null.
    if (name.size() >= sizeof(X_t::name)) throw Ex(code, texts.longName);
}

}  // namespace

int AppIdInterfaceDB::createInstance(AppIdInfo& info, std::string& err, long now, unsigned long ccpId, DBtran* tran) {
    std::string record;
    info.dump(record);
    OperationFrame f("AppIdInterfaceDB::createInstance", tran, err, FrameOptions().writes().level(2).success(nullptr));
    f.enter("called with appId - [%s]", record.c_str());
    // Only access mode 3 may create an instance. Any other mode reports the instance as not found,
    // with the fetch exception instead of the create one.
    if (info.accessMode != 3) throw InstanceFetchException(kInstanceNotFound, kInstanceNotFoundText);
    checkName<InstanceCreateException, APP_InstanceName_t>(
        info.instanceName, kInstanceNameRefused,
        {"Empty Instance name specified.", "Instance name is longer than 1024 bytes."});
    const uint64_t id =
        insertNamedRow<InstanceCreateException, APP_InstanceName, APP_InstanceName_t>(f, info.instanceName, now, ccpId);
    info.instanceId = id;
    if (int rc = f.end(0)) throw InstanceCreateException(rc, err);
    return 0;
}

int AppIdInterfaceDB::createBackupset(AppIdInfo& info, std::string& err, long now, unsigned long ccpId, DBtran* tran) {
    std::string record;
    info.dump(record);
    OperationFrame f("AppIdInterfaceDB::createBackupset", tran, err, FrameOptions().writes().level(8).success(nullptr));
    f.enter("called with appId - [%s]", record.c_str());
    // This agent type has no backup set to create, so the call succeeds before the mode and name
    // checks and leaves backupSetId as it was.
    if (info.appTypeId == kNoBackupSetAgentType) return 0;
    // Accepts one mode more than createInstance: a backup set may be created in mode 3 or 4.
    if (info.accessMode != 3 && info.accessMode != 4) throw BackupsetFetchException(kBackupSetNotFound, kBackupSetNotFoundText);
    checkName<BackupsetCreateException, APP_BackupSetName_t>(
        info.backupSetName, kBackupSetNameRefused,
        {"Empty Backupset name specified.", "Backupset name is longer than 256 bytes."});
    const uint64_t id = insertNamedRow<BackupsetCreateException, APP_BackupSetName, APP_BackupSetName_t>(
        f, info.backupSetName, now, ccpId);
    info.backupSetId = id;
    if (int rc = f.end(0)) throw BackupsetCreateException(rc, err);
    return 0;
}

int AppIdInterfaceDB::createAppIdDefinition(AppIdInfo& info, std::string& err, long now, unsigned long ccpId,
                                            DBtran* tran) {
    std::string record;
    info.dump(record);
    FrameOptions options = FrameOptions().level(8).success(nullptr);
    options.fetchErrorToErr = false;  // a failed read leaves err as it was
    OperationFrame f("AppIdInterfaceDB::createAppIdDefinition", tran, err, FrameOptions(options).writes());
    f.enter("called with appId - [%s]", record.c_str());
    // The ids are cut to int for the procedure below. Without this check an id such as 4294967297
    // would become 1 and the subclient would be attached to another entity.
    if (!appIdIdsInStoredRange(info)) throw ApplicationIdCreateException(kBadArguments, kAppIdBadArgumentsText);
    if (int rc = f.begin()) throw ApplicationIdCreateException(rc, err);
    int newId = 0;
    {
        // The block destroys the procedure wrapper before the frame is ended; only newId leaves
        // it.
        SprocWrapper<AppInsertSubclient, AppInsertSubclient_t> w(f.name(), f.tran());
        const int ccpTime = ccpId ? static_cast<int>(now) : 0;
        w.getCursor()->setValues(info.subclientName.c_str(), static_cast<int>(info.clientId),
                                 static_cast<int>(info.appTypeId), static_cast<int>(info.instanceId),
                                 static_cast<int>(info.backupSetId), static_cast<int>(KR_DEFAULT_ARCHIVE_GROUP),
                                 static_cast<int>(KR_DEFAULT_ARCHIVE_GROUP), static_cast<int>(now),
                                 ccpId ? kCcpStatus : 0, static_cast<int>(ccpId), ccpTime);
        AppInsertSubclient_t row;
        // The row is copied out because its fields are needed after the callback. It holds a
        // result only when rc is 0, so rc is tested before errCode.
        int rc = f.getOneRow(w, [&](const AppInsertSubclient_t& r) { row = r; });
        if (rc != 0) {
            f.error("errorCode[%d] - [%s]", rc, err.c_str());
            throw ApplicationIdCreateException(rc, err);
        }
        // The procedure can run without a database error and still refuse the subclient, which it
        // reports in the row. The exception then has the fixed code 1000 and the row's text; the
        // procedure's own code appears only in the log.
        if (row.errCode != 0) {
            err = row.errString;
            f.error("errorCode[%d] - [%s]", row.errCode, err.c_str());
            throw ApplicationIdCreateException(1000, err);
        }
        newId = row.componentId;
    }
    // One number serves as application id and subclient id. The archive groups set below repeat
    // the defaults handed to the procedure, so the record matches the new row without reading it
    // again.
    info.appId = static_cast<uint64_t>(newId);
    info.subclientId = static_cast<uint64_t>(newId);
    info.dataArchGrpId = KR_DEFAULT_ARCHIVE_GROUP;
    info.logArchGrpId = KR_DEFAULT_ARCHIVE_GROUP;
    if (int rc = f.end(0)) throw ApplicationIdCreateException(rc, err);
    f.traceAt(5, "%s", kCompletedNoPeriod);
    // Runs after the frame has ended: with a null tran the new subclient is already committed at
    // this point, with a caller's transaction both are still part of it.
    if (info.appTypeId == kVirtualServerAgentType) {
        VirtualServerSubclientConfiguration vs(static_cast<unsigned long>(newId));
        vs.setQuiesceFennick(true, tran);
    }
    return 0;
}

// Returns 1 for the listed agent types and 0 for others, for example 1 for 33 and 0 for 1030. The
// list is separate from the file-system list used for the defaults: 13 and 106 are only here, 1
// and 11 only there.
int isIntegrated(int agentType) {
    static const int kIntegrated[] = {106, 33, 34, 42, 43, 17, 19, 29, 21, 13};
    for (int t : kIntegrated)
        if (t == agentType) return 1;
    return 0;
}
