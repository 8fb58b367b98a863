// Resolution of an application id: the two entry points, the common body
// that dispatches on the record's access mode, walks the levels and creates
// what is missing, the argument check and the two lookups by number. Every
// failure below the body is thrown as an application-id exception and turned
// into a result code here; the rows this call inserted are then removed again.
#include "entities/appids/AppIdInterfaceDB.h"

#include "Db/Cursor/AppVerifyAppIdArgs.h"
#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_Client.h"
#include "Db/Tbl/APP_Orvane.h"
#include "Db/Tbl/APP_WLAName.h"
#include "Db/Tbl/APP_wLAType.h"
#include "foundation/AppConstants.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "entities/appids/DBException.h"
#include "event/EvDebug.h"
#include "foundation/CursorWrapper.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/TableWrapper.h"

#include <cstdint>
#include <ctime>
#include <optional>

namespace {

constexpr int kCcpStatus = 0x10000;
// Agent types whose deleted subclients are reinstated instead of renamed.
constexpr uint64_t kUndeleteFirst = 600;
constexpr uint64_t kUndeleteLast = 654;
// The agent type without backup sets: createBackupset inserts no row for it.
constexpr uint64_t kNoBackupSetAgentType = 1030;

// Ids are stored in 32-bit columns and reach the cursors as such.
bool fitsStoredId(uint64_t id) { return id <= static_cast<uint64_t>(INT32_MAX); }

}  // namespace

const char* const kAppIdBadArgumentsText = "Bad Arguments used for constructing ApplicationId object.";

bool appIdIdsInStoredRange(const AppIdInfo& info) {
    for (uint64_t id : {info.orvaneId, info.appId, info.clientId, info.appTypeId, info.instanceId, info.backupSetId,
                        info.subclientId})
        if (!fitsStoredId(id)) return false;
    return true;
}

unsigned int AppIdInterfaceDB::createApplicationId(AppIdInfo& info, std::string& err, AppIdCallBack* callback,
                                                   void* tran) {
    // The resolution fills in the record: each run starts from the record
    // as given. The host's callback is its own business: once it has been
    // called, a failure goes back as it is.
    struct HostCalled : AppIdCallBack {
        OperationFrame& frame;
        AppIdCallBack& host;
        HostCalled(OperationFrame& f, AppIdCallBack& h) : frame(f), host(h) {}
        int appIdResolvedCallback(int clientOSType, std::string errorText, DBtran* t, unsigned long level) override {
            frame.outsideEffect();
            return host.appIdResolvedCallback(clientOSType, std::move(errorText), t, level);
        }
    };
    return OperationFrame::run("AppIdInterfaceDB::createApplicationId", tran, err,
                               FrameOptions().writes().success(nullptr).restores(info),
                               [&](OperationFrame& f) -> unsigned int {
        if (int rc = f.begin()) return rc;
        std::optional<HostCalled> host;
        if (callback) host.emplace(f, *callback);
        return f.end(fetchApplicationId(info, err, f.tran(), true, host ? &*host : nullptr));
    });
}

unsigned int AppIdInterfaceDB::getApplicationId(AppIdInfo& info, std::string& err, void* tran) {
    OperationFrame f("AppIdInterfaceDB::getApplicationId", tran, err, FrameOptions().hint6().success(nullptr));
    if (int rc = f.begin()) return rc;
    return f.end(fetchApplicationId(info, err, f.tran(), false, nullptr));
}

unsigned int AppIdInterfaceDB::fetchApplicationId(AppIdInfo& info, std::string& err, DBtran* tran, bool create,
                                                  AppIdCallBack* callback) {
    std::string record;
    info.dump(record);
    OperationFrame f("AppIdInterfaceDB::fetchApplicationId", tran, err, FrameOptions().writes(create).hint6().success(nullptr));
    f.enter("called with appId - [%s], createFlag [%s]", record.c_str(), create ? "TRUE" : "FALSE");
    Markers m;
    const long now = static_cast<long>(std::time(nullptr));
    // Before any lookup, and before the record is touched (its access mode
    // included): no id may resolve to the entity its low bits name.
    if (!appIdIdsInStoredRange(info)) {
        EvDebug::Debug(f.name(), "Bad Mode used for constructing appId - [%s]", record.c_str());
        err = kAppIdBadArgumentsText;
        return kBadArguments;
    }
    if (int rc = f.begin()) return rc;

    unsigned int result = 0;
    try {
        // The agent's CCP id, stamped on everything created below it. A
        // failed read is only logged: the agent is then taken as no CCP.
        unsigned long ccpId = 0;
        if (info.clientId != 0) {
            std::string ccpErr;
            OperationFrame cf("AppIdInterfaceDB::fetchApplicationId", f.tran(), ccpErr,
                              FrameOptions().noGuard().success(nullptr));
            TableWrapper<APP_WLAName, APP_WLAName_t> w(cf.name(), cf.tran());
            w.setWhere("clientId = %lu and appTypeId=%lu", static_cast<unsigned long>(info.clientId),
                       static_cast<unsigned long>(info.appTypeId));
            int status = 0, ccp = 0;
            int rc = cf.fetchOnce(w, [&](const APP_WLAName_t& r) {
                status = r.status;
                ccp = r.ccpId;
            });
            if (rc == 0) {
                if (status & kCcpStatus) ccpId = static_cast<unsigned long>(ccp);
            } else {
                if (ccpErr.empty()) ccpErr = w.getErrorString();
                f.traceAt(2, "Could not determine if clientId[%lu], appType[%lu] is a CCP. ErrorCode [%d] - [%s]",
                          static_cast<unsigned long>(info.clientId), static_cast<unsigned long>(info.appTypeId), rc,
                          ccpErr.c_str());
            }
        }

        info.setAccessMode();
        switch (info.accessMode) {
            case 1:
            case 2:
                result = fetchAppIdByNum(info, err, f.tran());
                break;
            case 6:
                result = fetchAppIdByParts(info, err, f.tran());
                break;
            case 3:
            case 4:
            case 5:
                result = verifyArgs(static_cast<unsigned long>(info.orvaneId), static_cast<unsigned long>(info.clientId),
                                    static_cast<unsigned long>(info.appTypeId), err, f.tran());
                if (result != 0) return result;
                result = walkLevels(info, err, f.tran(), create, now, ccpId, m);
                break;
            default:
                EvDebug::Debug(f.name(), "Bad Mode used for constructing appId - [%s]", record.c_str());
                err = kAppIdBadArgumentsText;
                result = kBadArguments;
                break;
        }
    } catch (Exception& e) {
        result = static_cast<unsigned int>(e.getErrorCode());
        err = e.toString();
        // Take back exactly the rows this call inserted, bottom up. A
        // subclient that existed before the call (a reinstated one) is never
        // removed; one inserted here goes with its APP_Application row, so
        // that the backup set and instance above it are free to go too. The
        // removals' own texts stay out of err: it keeps the failure's text.
        std::string undoErr;
        switch (e.getType()) {
            case kApplicationIdCreateException:
                if (m.subclientInserted) {
                    removeSubclient(info, undoErr, f.tran());
                    removeAppIdDefinition(info, undoErr, f.tran());
                }
                // fall through
            case kSubclientCreateException:
                if (m.backupSetCreated) removeBackupset(info, undoErr, f.tran());
                // fall through
            case kBackupsetCreateException:
                if (m.instanceCreated) removeInstance(info, undoErr, f.tran());
                break;
            case kInstanceCreateException:
                break;
            default:
                EvDebug::Debug(f.name(), "Error fetching AppId. ErrorString - [%s]", err.c_str());
                break;
        }
    }
    if (result != 0) return result;

    if (create) {
        if (unsigned int rc = setNewEntityDefaults(info, err, f.tran(), m)) return rc;
    }

    const unsigned long createLevel = m.instanceCreated ? 3 : m.backupSetCreated ? 4 : m.subclientCreated ? 5 : 0;

    unsigned long osId = 0;
    std::string osName, osRelease, osVersion;
    int clientOSType = 0;
    AdaptersInterfaceDB facade;
    result = facade.getSimOSType(static_cast<unsigned long>(info.clientId), err, osId, osName, osRelease, osVersion,
                                 clientOSType, f.tran());
    if (result == 0 && callback)
        result = static_cast<unsigned int>(
            callback->appIdResolvedCallback(clientOSType, std::string(err), f.tran(), createLevel));
    if (result != 0) return result;
    result = static_cast<unsigned int>(f.end(0));
    if (result == 0) f.traceAt(5, "completed successfully. createLevel [%lu]", createLevel);
    return result;
}

unsigned int AppIdInterfaceDB::walkLevels(AppIdInfo& info, std::string& err, DBtran* tran, bool create, long now,
                                          unsigned long ccpId, Markers& m) {
    // A backup set counts as created only when a row was inserted: for the
    // agent type without backup sets createBackupset succeeds without one,
    // and the record then names a backup set this call must never remove.
    auto makeBackupset = [&]() {
        int rc = createBackupset(info, err, now, ccpId, tran);
        if (rc == 0 && info.appTypeId != kNoBackupSetAgentType) m.backupSetCreated = true;
        return rc;
    };
    auto makeSubclient = [&]() {
        int rc = createAppIdDefinition(info, err, now, ccpId, tran);
        m.newSubclient = m.subclientCreated = m.subclientInserted = true;
        return static_cast<unsigned int>(rc);
    };

    unsigned int rc = fetchInstance(info, err, tran);
    if (rc != 0) {
        if (!create) return rc;
        rc = 0;
        if (info.instanceId != KR_DEFAULT_INSTANCE_ID) {
            rc = static_cast<unsigned int>(createInstance(info, err, now, ccpId, tran));
            if (rc == 0) m.instanceCreated = true;
        }
        if (rc == 0) {
            rc = static_cast<unsigned int>(makeBackupset());
            if (rc == 0) rc = makeSubclient();
            m.makeDefaultBackupSet = m.makeDefaultSubclient = true;
        }
        return rc;
    }

    bool deleted = false;
    rc = fetchBackupset(info, deleted, err, tran);
    if (rc != 0) {
        if (!create) return rc;
        rc = static_cast<unsigned int>(makeBackupset());
        if (rc == 0) rc = makeSubclient();
        m.makeDefaultSubclient = true;
        return rc;
    }

    bool uninstalled = false;
    rc = fetchSubclient(info, deleted, uninstalled, err, tran);
    if (rc != 0) {
        if (!create) return rc;
        return makeSubclient();
    }
    if (!create) return 0;
    if (uninstalled || !deleted) return kAlreadyExists;
    if (info.appTypeId >= kUndeleteFirst && info.appTypeId <= kUndeleteLast) {
        // The same row comes back: it gets the new-subclient defaults, but it
        // was not inserted here, so no undo may remove it.
        unDeleteSubClient(info, err, now, tran);
        m.newSubclient = m.subclientCreated = true;
        return static_cast<unsigned int>(markBsetModified(info, err, now, tran));
    }
    rc = static_cast<unsigned int>(renameSubclient(info, err, now, tran));
    if (rc != 0) return rc;
    makeSubclient();
    return static_cast<unsigned int>(markBsetModified(info, err, now, tran));
}

namespace {

// Which of the three ids the check refused: the first that names no row
// (read again one by one, only once the check has failed).
std::string refusedArgument(DBtran* tran, unsigned long orvaneId, unsigned long clientId, unsigned long agentType) {
    SideRead read("AppIdInterfaceDB::verifyArgs", tran);
    auto exists = [&](auto& table, const char* where, unsigned long id) {
        table.setWhere(where, static_cast<int>(id));
        return read.getOneRow(table, [](const auto&) {}) == DB_SUCCESS;
    };
    APP_Orvane orvane(tran);
    if (!exists(orvane, "id = %d", orvaneId)) return "Orvane id [" + std::to_string(orvaneId) + "] names no Orvane";
    APP_Client client(tran);
    if (!exists(client, "id = %d", clientId)) return "client id [" + std::to_string(clientId) + "] names no client";
    APP_wLAType type(tran);
    if (!exists(type, "type = %d", agentType))
        return "agent type [" + std::to_string(agentType) + "] has no APP_wLAType row";
    return "orvaneId [" + std::to_string(orvaneId) + "], clientId [" + std::to_string(clientId) + "], apptypeId [" +
           std::to_string(agentType) + "]";
}

}  // namespace

unsigned int AppIdInterfaceDB::verifyArgs(unsigned long orvaneId, unsigned long clientId, unsigned long agentType,
                                          std::string& err, DBtran* tran) {
    OperationFrame f("AppIdInterfaceDB::verifyArgs", tran, err, FrameOptions().level(9).success(nullptr));
    f.enter("called with orvaneId [%lu], clientId [%lu], apptypeId [%lu]", orvaneId, clientId, agentType);
    for (unsigned long id : {orvaneId, clientId, agentType}) {
        if (!fitsStoredId(id)) {
            err = kAppIdBadArgumentsText;
            return kBadArguments;
        }
    }
    if (int rc = f.begin()) return rc;
    CursorWrapper<AppVerifyAppIdArgs, AppVerifyAppIdArgs_t> w(f.name(), f.tran(), CURSOR);
    w.setQueryParams("Orvane [%lu] Client [%lu] appType [%lu]", orvaneId, clientId, agentType);
    w.getCursor()->setValues(static_cast<int>(orvaneId), static_cast<int>(clientId), static_cast<int>(agentType));
    int rc = f.fetchOnce(w, [](const AppVerifyAppIdArgs_t&) {});
    if (rc == DB_NO_DATA) {
        const std::string refused = refusedArgument(f.tran(), orvaneId, clientId, agentType);
        f.traceAt(5, "Refused: %s", refused.c_str());
        err = std::string(kAppIdBadArgumentsText) + " Refused: " + refused + ".";
        return kBadArguments;
    }
    if (rc != 0) return rc;
    rc = f.end(0);
    f.traceAt(7, "%s", kCompletedNoPeriod);
    return rc;
}

namespace {

// The texts of the two lookups by number that differ.
struct ByNumTexts {
    const char* name;
    const char* openFailed;
    const char* fetchFailed;
    const char* closeFailed;
};

}  // namespace

// The shared steps of fetchAppIdByNum and fetchAppIdByParts: one
// APP_Application row under `where`, copied into the record.
static unsigned int fetchAppIdRow(AppIdInfo& info, std::string& err, DBtran* tran, const ByNumTexts& texts,
                                  const std::string& where, bool byNum) {
    std::string record;
    info.dump(record);
    OperationFrame f(texts.name, tran, err, FrameOptions().hint6().level(8).success(nullptr));
    f.enter("called with appId - [%s]", record.c_str());
    if (int rc = f.begin()) {
        EvDebug::Debug(f.name(), "called with appId - [%s], tran wrapper error[%d]", record.c_str(), rc);
        throw ApplicationIdFetchException(rc, err);
    }
    {
        TableWrapper<APP_Application, APP_Application_t> w(f.name(), f.tran());
        w.setWhere("%s", where.c_str());
        // Each step's failure has its own line; no row is a fetch failure.
        int rc = f.fetchOnce(w, [&](const APP_Application_t& r) {
            info.orvaneId = 2;
            info.clientId = static_cast<uint64_t>(r.clientId);
            info.appTypeId = static_cast<uint64_t>(r.appTypeId);
            info.instanceId = static_cast<uint64_t>(r.instance);
            info.backupSetId = static_cast<uint64_t>(r.backupSet);
            info.subclientId = info.appId = static_cast<uint64_t>(r.id);
            info.dataArchGrpId = static_cast<uint64_t>(r.dataArchGrpID);
            info.logArchGrpId = static_cast<uint64_t>(r.logArchGrpID);
        });
        if (rc != 0) {
            switch (f.failedStep()) {
                case OperationFrame::ReadStep::Open:
                    EvDebug::Debug(f.name(), texts.openFailed, record.c_str(), rc);
                    break;
                case OperationFrame::ReadStep::Close:
                    EvDebug::Debug(f.name(), texts.closeFailed, record.c_str(), rc);
                    throw ApplicationIdFetchException(rc, w.getErrorString());
                default:
                    if (byNum)
                        EvDebug::Debug(f.name(), texts.fetchFailed, record.c_str(),
                                       static_cast<unsigned long>(info.appId));
                    else
                        EvDebug::Debug(f.name(), texts.fetchFailed, record.c_str());
                    break;
            }
            err = w.getErrorString();
            throw ApplicationIdFetchException(rc, err);
        }
    }
    const int rc = f.end(0);
    if (rc == 0) {
        if (byNum) {
            info.dump(record);
            f.traceAt(8, "Completed Successfully - [%s]", record.c_str());
        } else {
            f.traceAt(8, "%s", kCompletedNoPeriod);
        }
    }
    return static_cast<unsigned int>(rc);
}

unsigned int AppIdInterfaceDB::fetchAppIdByNum(AppIdInfo& info, std::string& err, DBtran* tran) {
    static const ByNumTexts texts = {"AppIdInterfaceDB::fetchAppIdByNum",
                                     "called with appId - [%s], open cursor error[%d]",
                                     "called with appId - [%s], error invalid subclient id [%lu]",
                                     "called with appId - [%s], close cursor error[%d]"};
    const std::string where = "id = " + std::to_string(static_cast<unsigned long>(info.appId));
    return fetchAppIdRow(info, err, tran, texts, where, true);
}

unsigned int AppIdInterfaceDB::fetchAppIdByParts(AppIdInfo& info, std::string& err, DBtran* tran) {
    static const ByNumTexts texts = {"AppIdInterfaceDB::fetchAppIdByParts",
                                     "called with appId - [%s], open cursor error.",
                                     "called with appId - [%s], invalid entities to lookup subclient",
                                     "called with appId - [%s], close cursor error."};
    const std::string where = "clientId = " + std::to_string(static_cast<unsigned long>(info.clientId)) +
                              " \t\tAND appTypeId = " + std::to_string(static_cast<unsigned long>(info.appTypeId)) +
                              " AND instance = " + std::to_string(static_cast<unsigned long>(info.instanceId)) +
                              " AND backupset = " + std::to_string(static_cast<unsigned long>(info.backupSetId)) +
                              " AND id = " + std::to_string(static_cast<unsigned long>(info.subclientId));
    return fetchAppIdRow(info, err, tran, texts, where, false);
}
