// Agent records: the APP_WLAName row of an agent type on a client, read
// through its stored procedures (GetWLANameData), created, updated, removed
// with what hangs off it, and marked deleted or reinstated with its subtree
// through the main facade's cascade. Every operation runs in the one
// operation frame.
#include "entities/appids/AppTypeInterfaceDB.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "foundation/StringConstants.h"
#include "foundation/TableWrapper.h"
#include "util/Format.h"

#include "Db/Proc/APPGetWLANameId.h"
#include "Db/Proc/APPGetWLANameInfo.h"
#include "Db/Tbl/APP_DCvolInfo.h"
#include "Db/Tbl/APP_ExtendedProperties.h"
#include "Db/Tbl/APP_WLAName.h"
#include "Db/Tbl/APP_WLAProp.h"
#include "Db/Tbl/APP_wLAType.h"

#include <ctime>

// Turns each agent operation into a few statements keyed by client id and agent type id, handing
// back the result code with its text in err. Methods that reach tables themselves open an
// OperationFrame, which supplies the transaction and the name the wrappers work under; the writing
// ones do so through OperationFrame::run with a lambda as body. lookup reads the type's name
// itself and leaves the agent row to GetWLANameData, which joins no passed transaction. deleteAll
// and undeleteAll only pass the call on to the facade.
const std::string KR_EXCH_QUORREL_ADMIN_ACCNT = "Exchange Quorrel Admin Accounts";

namespace {

const char* const kGetWLANameData = "AppTypeInterfaceDB::GetWLANameData";

// Reads the one row of an agent-row procedure; 0 with the row copied by `take`.
template <class X, class X_t, class Take>
int readWlaName(OperationFrame& f, int clientId, int appTypeId, Take take) {
    SprocWrapper<X, X_t> p(f.name(), f.tran());
    // The parameters go in twice, as text here and as cursor values below, so a change to one form
    // has to be made in the other. The casts match %lu, since a printf-style format does not
    // convert an int by itself.
    p.setQueryParams("clientId = %lu, appTypeId = %lu", static_cast<unsigned long>(clientId),
                     static_cast<unsigned long>(appTypeId));
    p.getCursor()->setValues(clientId, appTypeId);
    int rc = f.getOneRow(p, take);
    // Code 100, no such agent, goes the same way as a database failure: logged, its text put into
    // err, the code returned. A caller tells the two apart by the code alone.
    if (rc != 0) {
        f.err() = p.getCursor()->getErrorStr(rc);
        f.error("DB_Error: [%d:%s]", rc, f.err().c_str());
    }
    return rc;
}

// Deletes the rows a condition names; 100 (nothing to delete) is success
// unless `mustExist`. A failure copies the template's text into err.
template <class X, class X_t>
int deleteWhere(OperationFrame& f, bool mustExist, const std::string& condition) {
    TableWrapper<X, X_t> t(f.name(), f.tran());
    // The condition is an argument to "%s" and not the format itself, so a percent sign in it
    // would not be read as a conversion.
    t.setWhere("%s", condition.c_str());
    int rc = t.rowDelete(nullptr);
    if (rc == 100 && !mustExist) return 0;
    // With mustExist, 100 gets here as well and counts as a failure with text, which is how remove
    // reports an agent that is not there.
    if (rc != 0) f.err() = t.getErrorString();
    return rc;
}

}  // namespace

AppTypeInterfaceDB::AppTypeInterfaceDB() : m_remoteClientId(2), m_remoteConnectionStr() {}

AppTypeInterfaceDB::~AppTypeInterfaceDB() {}

int GetWLANameData(int clientId, int appTypeId, WLANameData& data, std::string& err, int opType) {
    // No guard: the procedure is not run on any transaction of the caller's.
    OperationFrame f(kGetWLANameData, nullptr, err, FrameOptions().noGuard().level(7).success(nullptr));
    f.enter("called with appTypeId [%d], clientId [%d], opType [%d]", appTypeId, clientId, opType);
    // Each branch needs its own lambda because the two procedures return different row types.
    if (opType == 0)
        return readWlaName<APPGetWLANameId, APPGetWLANameId_t>(
            f, clientId, appTypeId, [&](const APPGetWLANameId_t& r) { data.id = r.wlaNameId; });
    return readWlaName<APPGetWLANameInfo, APPGetWLANameInfo_t>(f, clientId, appTypeId,
                                                              [&](const APPGetWLANameInfo_t& r) {
                                                                  data.id = r.id;
                                                                  data.status = r.status;
                                                                  data.ccpId = r.ccpId;
                                                                  data.ccpTime = r.ccpTime;
                                                              });
}

// status is input as well as output: -1 asks for the type's name only. name is written as soon as
// the type is found, so it can be set although the call then returns 100 for a client without that
// agent.
unsigned int AppTypeInterfaceDB::lookup(unsigned long appTypeId, unsigned long clientId, std::string& name,
                                        long& status, unsigned long& ccpId, unsigned long& ccpTime,
                                        std::string& err, void* tran) {
    OperationFrame f("AppTypeInterfaceDB::lookup", tran, err, FrameOptions().level(7).hint6().success(nullptr));
    f.enter("called with appTypeId [%d], clientId [%d]", static_cast<int>(appTypeId), static_cast<int>(clientId));
    if (int rc = f.begin()) return rc;
    {
        TableWrapper<APP_wLAType, APP_wLAType_t> t(f.name(), f.tran());
        t.setWhere("type = %lu", appTypeId);
        // The name is read into a local first, so the caller's name changes only when the type row
        // was found.
        std::string typeName;
        int rc = f.fetchOnce(t, [&](const APP_wLAType_t& r) { typeName = r.name; });
        if (rc == 100) err = t.getErrorString();
        if (rc != 0) return rc;
        name = typeName;
    }
    // ccpId and ccpTime keep the caller's values on this path, and status stays -1.
    if (status == -1) return 0;
    WLANameData data;
    // The three outputs are assigned only below, so a failed read leaves them as they were; name
    // has already been replaced.
    if (int rc = GetWLANameData(static_cast<int>(clientId), static_cast<int>(appTypeId), data, err, 1)) return rc;
    status = data.status;
    // A negative column value keeps its sign when widened: where long has 64 bits, -1 becomes
    // 18446744073709551615, and the cast to int in create turns that back into -1.
    ccpId = static_cast<unsigned long>(static_cast<long>(data.ccpId));
    ccpTime = static_cast<unsigned long>(static_cast<long>(data.ccpTime));
    return f.end(0);
}

// Takes the client first and the agent type second, as remove does, while lookup and update take
// them the other way round. Both are unsigned long, so the compiler does not notice a swap. The
// new row's id is not returned; GetWLANameData with opType 0 reads it.
unsigned int AppTypeInterfaceDB::create(unsigned long clientId, unsigned long appTypeId, unsigned long ccpId,
                                        unsigned long ccpTime, std::string& err, void* tran) {
    return OperationFrame::run("AppTypeInterfaceDB::create", tran, err, FrameOptions().writes().level(3).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with appTypeId [%d], clientId [%d]", static_cast<int>(appTypeId), static_cast<int>(clientId));
        if (int rc = f.begin()) return rc;
        TableWrapper<APP_WLAName, APP_WLAName_t> t(f.name(), f.tran());
        // r points at the wrapper's own row record, so the fields have to be filled before
        // rowInsert is called.
        APP_WLAName_t* r = t.getDataPtr();
        r->id = 0;
        r->clientId = static_cast<int>(clientId);
        r->appTypeId = static_cast<int>(appTypeId);
        r->status = 0;
        r->ccpId = static_cast<int>(ccpId);
        r->ccpTime = static_cast<long long>(ccpTime);
        if (int rc = t.rowInsert(true, &err)) return rc;
        return f.end(0);
    });
}

// status is written whatever its value, so -1 does not mean "leave it alone" here as it does in
// BSInterfaceDB::update. The ccp columns change only with setCcp; without it ccpId and ccpTime are
// ignored.
unsigned int AppTypeInterfaceDB::update(unsigned long appTypeId, unsigned long clientId, long& status, bool setCcp,
                                        unsigned long ccpId, unsigned long ccpTime, std::string& err, void* tran) {
    return OperationFrame::run("AppTypeInterfaceDB::update", tran, err, FrameOptions().writes().level(4).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with appTypeId [%d], clientId [%d], status [%d]", static_cast<int>(appTypeId),
                static_cast<int>(clientId), static_cast<int>(status));
        // Seconds since 1970 by the clock of the machine running this code, not that of the
        // database server.
        const long long now = static_cast<long long>(time(nullptr));
        if (int rc = f.begin()) return rc;
        TableWrapper<APP_WLAName, APP_WLAName_t> t(f.name(), f.tran());
        // The condition names client and type rather than a row id, so several rows of one agent
        // type are all updated alike.
        t.setWhere("clientId = %lu AND appTypeId = %lu", clientId, appTypeId);
        // The status is written signed, so that a negative one is stored as itself.
        int rc = setCcp ? t.rowUpdate("status = %ld ,  modified = %lld, ccpId = %lu, ccpTime = %lu", status, now, ccpId,
                                      ccpTime)
                        : t.rowUpdate("status = %ld ,  modified = %lld", status, now);
        if (rc != 0) {
            err = t.getErrorString();
            return rc;
        }
        return f.end(0);
    });
}

// Deletes the dependent rows first and the agent rows last, stopping at the first step that fails.
// For client 5 and type 33 the shared condition reads "clientId = 5 AND appTypeId = 33".
unsigned int AppTypeInterfaceDB::remove(unsigned long clientId, unsigned long appTypeId, std::string& err,
                                        void* tran) {
    return OperationFrame::run("AppTypeInterfaceDB::remove", tran, err, FrameOptions().writes().level(3).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with appTypeId [%d], clientId [%d]", static_cast<int>(appTypeId), static_cast<int>(clientId));
        if (int rc = f.begin()) return rc;
        // IN, not =: a client may hold several rows of one agent type, and the
        // last step deletes them all, so their volumes and properties go too.
        const std::string agent = platform::format("clientId = %lu AND appTypeId = %lu", clientId, appTypeId);
        const std::string ofTheAgent = platform::format(
            "componentNameId IN (select id from APP_WLAName where (clientId = %lu AND appTypeId = %lu))", clientId,
            appTypeId);
        // Extended properties carry the client and agent type themselves, so they need no
        // subselect.
        int rc = deleteWhere<APP_ExtendedProperties, APP_ExtendedProperties_t>(f, false, agent);
        // This step and the next find their rows through a subselect on APP_WLAName. They must run
        // before the agent rows are deleted, or the subselect would come back empty and the
        // dependent rows would stay behind.
        if (rc == 0) rc = deleteWhere<APP_DCvolInfo, APP_DCvolInfo_t>(f, false, ofTheAgent);
        if (rc == 0) rc = deleteWhere<APP_WLAProp, APP_WLAProp_t>(f, false, ofTheAgent);
        // Only this step insists on a row: an agent without volumes or properties is normal, but a
        // missing agent gives 100.
        if (rc == 0) rc = deleteWhere<APP_WLAName, APP_WLAName_t>(f, true, agent);
        // end receives the code of a failed step too, so success and failure leave by the same
        // path.
        return f.end(rc);
    });
}

// The cascade has its own frame and guard; a facade built for the one call.
unsigned int AppTypeInterfaceDB::deleteAll(unsigned long appTypeId, unsigned long clientId, std::string& err,
                                           void* tran, int flags) {
    AdaptersInterfaceDB facade;
    // The 2 selects the agent level of the cascade, where the backup-set calls pass 4. At this
    // level the client id is needed as well, because an agent type alone does not name one agent.
    return facade.recursiveDelAppIds(appTypeId, clientId, 2, err, tran, flags);
}

unsigned int AppTypeInterfaceDB::undeleteAll(unsigned long appTypeId, unsigned long clientId, std::string& err,
                                             void* tran) {
    AdaptersInterfaceDB facade;
    // Must use the same level and id order as deleteAll, so that both address the same subtree.
    // The undelete takes no flags.
    return facade.recursiveUndelAppIds(appTypeId, clientId, 2, err, tran);
}
