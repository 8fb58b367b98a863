// Volume records of an agent (APP_DCvolInfo rows owned by its APP_WLAName
// row) and the SRM facts of a client: which SRM agent type serves it, and
// which live subclient carries the SRM action property. These operations
// log their failures and leave err alone, except where a caller must be told
// what is missing (the 1001 answers) and for a failed insert.
#include "entities/appids/AppTypeInterfaceDB.h"

#include "entities/instances/SubclientReads.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"
#include "util/Format.h"

#include "Db/Tbl/APP_DCvolInfo.h"
#include "Db/Tbl/APP_WLAName.h"
#include "Db/Tbl/APP_WLAProp.h"

#include <ctime>

namespace {

// A client's own agent row of this type is accepted in either case, while the other type below
// counts only once the client has been found to be a proxy.
constexpr int kSRMAgentType = 600;
constexpr int kSRMAgentTypeOther = 605;
// The most a volume name may hold: the column's buffer less its terminator.
constexpr size_t kMaxVolumeName = sizeof(APP_DCvolInfo_t::volName) - 1;

// The id of the agent's APP_WLAName row; a failure (100: no such agent) is
// logged and returned.
int findAgent(OperationFrame& f, unsigned long clientId, unsigned long appTypeId, int& wlaNameId) {
    // The id is written only from a delivered row, so callers must stop on a nonzero result before
    // using it. Both volume operations in this file do so, which ties their queries to one agent.
    APP_WLAName agent(f.tran());
    agent.setWhere("clientId = %lu AND appTypeId = %lu", clientId, appTypeId);
    int rc = f.getOneRow(agent, [&](const APP_WLAName_t& r) { wlaNameId = r.id; });
    if (rc != 0)
        f.error("Could not determine wlaNameId from clientId[%d], appTypeId[%d], DbErr(%s)",
                static_cast<int>(clientId), static_cast<int>(appTypeId), agent.getErrorStr(rc));
    return rc;
}

// The same text goes to the caller's error string and into the log. The format must contain
// exactly one %s, since the text is its sole argument.
unsigned int refuse(OperationFrame& f, const char* logFormat, const std::string& text) {
    f.err() = text;
    f.error(logFormat, text.c_str());
    return kIdentificationMissing;
}

}  // namespace

// The operation number selects the work: 1 adds a volume, 2 changes nothing, 3 removes all volumes
// of the agent, 4 removes one and 5 updates one. The agent is looked up before that choice, so
// even operation 2 fails for an unknown agent. The reference parameters are only read; the id of
// an added volume is not passed back through volId.
unsigned int AppTypeInterfaceDB::opDCvolProp(unsigned long clientId, unsigned long appTypeId, unsigned long opId,
                                             unsigned long& volId, std::string& volName, unsigned long& capacity,
                                             unsigned long& initialRunStatus, unsigned long& state, long& refTime,
                                             unsigned long& flags, std::string& err, void* tran) {
    return OperationFrame::run("AppTypeInterfaceDB::opDCvolProp", tran, err, FrameOptions().writes().noErrorText().success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        const long long now = static_cast<long long>(time(nullptr));
        if (int rc = f.begin()) return rc;
        int wlaNameId = 0;
        if (int rc = findAgent(f, clientId, appTypeId, wlaNameId)) return rc;

        TableWrapper<APP_DCvolInfo, APP_DCvolInfo_t> t(f.name(), f.tran());
        APP_DCvolInfo_t* row = t.getDataPtr();
        // The row is filled once for both the insert and the update. Each of those cases then
        // corrects the fields that must not come from the caller, above all the id.
        row->id = static_cast<int>(volId);
        row->componentNameId = wlaNameId;
        copyToField(row->volName, volName);
        row->capacity = static_cast<int>(capacity);
        row->initialRunStatus = static_cast<int>(initialRunStatus);
        row->state = static_cast<int>(state);
        row->refTime = refTime;
        row->flags = static_cast<int>(flags);
        // A longer name would reach the row cut, and the lookup by name would miss it.
        if ((opId == 1 || opId == 5) && volName.size() > kMaxVolumeName)
            return refuse(f, "ErrorString - [%s]",
                          platform::format("Volume name is longer than the %zu bytes a volume name may hold",
                                           kMaxVolumeName));

        switch (opId) {
            case 1: {
                // A new volume takes neither its id nor its reference time from the caller: the id
                // is set to 0 and the time to the moment of the call.
                row->id = 0;
                row->refTime = now;
                if (int rc = t.rowInsert(true, &err)) return rc;
                break;
            }
            case 2: break;
            case 3: {
                // This delete selects by owner alone, so an owner id of 0 would remove whatever
                // rows carry 0 there instead of one agent's volumes.
                if (wlaNameId == 0)
                    return refuse(f, "ErrorString - [%s]", "wLaNameId required for Deconfigure operation");
                t.setWhere("componentNameId = %ld", static_cast<long>(wlaNameId));
                int rc = t.rowDelete(nullptr);
                // Removing the volumes of an agent that has none is already the wanted state, so
                // 100 becomes success. Operation 4 differs: there the caller named one record and
                // is told with 100 that it was not found.
                if (rc == 100) rc = 0;
                if (rc != 0) {
                    f.error("Failed to delete appDCvolInfoTable Entry where %s. ErrorString [%s].",
                            t.getQueryParams().c_str(), t.getErrorString().c_str());
                    return rc;
                }
                break;
            }
            case 4: {
                // Only the agent's own record: another agent's id matches nothing.
                t.setWhere("id = %ld AND componentNameId = %ld", static_cast<long>(volId), static_cast<long>(wlaNameId));
                int rc = t.rowDelete(nullptr);
                // A record that does not exist is not worth a log entry, but the next line still
                // returns the 100 to the caller.
                if (rc != 0 && rc != 100)
                    f.error("Failed to delete appDCvolInfoTable Entry where %s. ErrorString [%s].",
                            t.getQueryParams().c_str(), t.getErrorString().c_str());
                if (rc != 0) return rc;
                break;
            }
            case 5: {
                // Either an id or a name with a known agent identifies the record. Id 7 with an
                // empty name passes and is looked up by id; id 0 with the name vol1 passes and is
                // looked up by name; id 0 with an empty name is refused.
                if (volId == 0 && (volName.empty() || wlaNameId == 0))
                    return refuse(f, "ErrosString - %s", "VolId or instanceId/volumeName required for update operation");
                // The record is found among the agent's own, by id or by name; the
                // update by key then cannot move another agent's record.
                const std::string where =
                    volId != 0 ? platform::format("id = %ld AND componentNameId = %ld", static_cast<long>(volId),
                                                  static_cast<long>(wlaNameId))
                               : platform::format("componentNameId = %ld AND volName = '%s'", static_cast<long>(wlaNameId),
                                                  krdb::sqlText(volName).c_str());
                // The lookup uses its own table object so that the row it reads does not replace
                // the new values already waiting in the row of t.
                APP_DCvolInfo found(f.tran());
                found.setWhere("%s", where.c_str());
                // Only the id is taken over from the stored record. For a lookup by name this
                // replaces the 0 set earlier: if vol1 is stored under id 42, the row now carries
                // 42 and the update reaches that record.
                int rc = f.getOneRow(found, [&](const APP_DCvolInfo_t& r) { row->id = r.id; });
                // A missing record is logged here as an error and returned, since an update has
                // nothing to work on; no new record is added in its place.
                if (rc != 0) {
                    f.error("Could not determine APP_DCvolInfo.id where %s. ErrorCode [%d]. ErrorString [%s]",
                            where.c_str(), rc, found.getErrorStr(rc));
                    return rc;
                }
                rc = t.getTable()->rowUpdate();
                // As with operation 4, a result of 100 is returned without a log entry, while
                // other failures are logged with the condition that found the record.
                if (rc != 0 && rc != 100)
                    f.error("Failed to update appDCvolInfoTable Entry where %s. ErrorString [%s].", where.c_str(),
                            t.getTable()->getErrorStr(rc));
                if (rc != 0) return rc;
                break;
            }
            // An unknown number is logged and then treated as success, so a caller learns nothing
            // from the return code about a mistyped operation.
            default: f.error("Unknown OperationId [%d] ignored.", static_cast<int>(opId));
        }
        return f.end(0);
    });
}

// The agent is resolved first, and its volumes are then read by owner id. The list is emptied only
// after the agent was found, so a failed lookup leaves the caller's earlier entries in place.
unsigned int AppTypeInterfaceDB::getVolAndMountPathData(unsigned long clientId, unsigned long appTypeId,
                                                        std::list<DCVolAndMountPathData>& volumes, std::string& err,
                                                        void* tran) {
    OperationFrame f("AppTypeInterfaceDB::getVolAndMountPathData", tran, err,
                     FrameOptions().noErrorText().hint6().end(FrameEnd::NoCommit).success(nullptr));
    if (int rc = f.begin()) return rc;
    int wlaNameId = 0;
    if (int rc = findAgent(f, clientId, appTypeId, wlaNameId)) return rc;
    volumes.clear();
    APP_DCvolInfo vols(f.tran());
    vols.setWhere("componentNameId = %d", wlaNameId);
    int rowCount = 0;
    int rc = f.getNextRows(vols, rowCount, [&](const APP_DCvolInfo_t& r) {
        // The values are matched to the members of DCVolAndMountPathData by position. Several of
        // them are numbers, so a changed member order could compile and still fill the wrong ones.
        volumes.push_back(DCVolAndMountPathData{r.id, r.componentNameId, r.capacity, r.initialRunStatus, r.state,
                                                r.refTime, r.flags, r.volName});
    });
    return f.end(rc);
}

// The answer comes in two steps: first whether an SRM agent names this client as its proxy, then
// which SRM agent row the client itself has. The first step only widens the second search, so a
// client without a matching row gets an error code even when it is named as a proxy.
unsigned int AppTypeInterfaceDB::isSRMproxyAgent(unsigned long clientId, unsigned long& appType, std::string& err,
                                                 void* tran) {
    // This is cleared before anything can fail, so each early return leaves 0 and not a type from
    // an earlier call.
    appType = 0;
    OperationFrame f("AppTypeInterfaceDB::isSRMproxyAgent", tran, err,
                     FrameOptions().noErrorText().hint6().end(FrameEnd::NoCommit).success(nullptr));
    if (int rc = f.begin()) return rc;
    bool proxy = false;
    {
        // Several SRM agents naming the client (1004) make it a proxy as well.
        APP_WLAProp named(f.tran());
        // The client id is compared as text because property values are stored as text: client 12
        // matches the value '12'. The condition on modified limits the search to rows where it is
        // 0, and the inner query to properties owned by SRM agents.
        named.setWhere("attrName = '%s' AND attrVal = '%d' AND modified =0 and componentNameId in (select id from "
                       "app_wlaName where appTypeId in (%d, %d))",
                       "SRM Proxy Client", static_cast<int>(clientId), kSRMAgentType, kSRMAgentTypeOther);
        int rc = f.getOneRow(named, [](const APP_WLAProp_t&) {});
        proxy = rc == 0;
        // A failed query is logged but does not end the call. The client is then treated as not
        // being a proxy, and the search below goes on with type 600 alone.
        if (rc != 0 && rc != 100)
            f.error("Could not determine if clientId[%d] is a proxy or not, DbErr(%s)", static_cast<int>(clientId),
                    named.getErrorStr(rc));
    }
    APP_WLAName agent(f.tran());
    if (proxy)
        agent.setWhere("clientId = %d and (appTypeId = %d or appTypeId = %d)", static_cast<int>(clientId),
                       kSRMAgentType, kSRMAgentTypeOther);
    else
        agent.setWhere("clientId = %d and appTypeId = %d", static_cast<int>(clientId), kSRMAgentType);
    int rc = f.getOneRow(agent, [&](const APP_WLAName_t& r) {
        appType = static_cast<unsigned long>(static_cast<long>(r.appTypeId));
    });
    // Finding no row counts as a failure here too: it is logged and its code returned, with
    // appType still 0.
    if (rc != 0) {
        f.error("Could not determine proxy agent appType for clientId [%d], ErrorCode [%d], ErrorString [%s]",
                static_cast<int>(clientId), rc, agent.getErrorStr(rc));
        return rc;
    }
    return f.end(0);
}

// The frame serves the lookup and the log here; it is neither begun nor ended, so committing stays
// with whoever owns the transaction. Every failure of the lookup is returned as kNotFound, and the
// actual code and database text appear in the log entry.
unsigned int AppTypeInterfaceDB::getCurrentSRMActionSubClient(unsigned long clientId, unsigned long appTypeId,
                                                              unsigned long& subclientId, std::string& err,
                                                              void* tran) {
    // No guard: the binding works on the caller's transaction as passed.
    OperationFrame f("::getCurrentSRMActionSubClient", tran, err,
                     FrameOptions().noErrorText().noGuard().keep1004().success(nullptr));
    std::string dbError;
    int rc = subclient::findSRMActionSubclient(f, clientId, appTypeId, subclientId, dbError);
    if (rc == 0) return 0;
    f.error("Could not determine if [Include SRM Action] property exists clientId[%lu], appTypeId[%lu]. ErrorCode "
            "[%d], ErrorString [%s].",
            clientId, appTypeId, rc, dbError.c_str());
    return kNotFound;
}
