// The server interface's filter operations: job-control filters (list, save,
// remove) in APP_JobCtrlFilter, a user's table filters as one XML text from
// AppGetTableFiltersForUser, and the removal of a table filter with its
// security associations. Each runs in the one operation frame. Texts placed
// in quoted literals are quoted.
#include "server/ServerInterfaceDB.h"

#include "foundation/RecordTextFit.h"
#include "db/layer/DBcodes.h"
#include "event/EvEventWrapper.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"

#include "Db/Proc/AppGetTableFiltersForUser.h"
#include "Db/Proc/sec_deleteSecurityAssociationsForEntity.h"
#include "Db/Tbl/APP_JobCtrlFilter.h"

namespace {

using Filters = TableWrapper<APP_JobCtrlFilter, APP_JobCtrlFilter_t>;

constexpr const char* kCallCompleted = "call completed successfully";

// Entity type of a table filter among the security associations.
constexpr int kTableFilterEntity = 173;

// A 64-bit field written into a 32-bit column keeps its low 32 bits.
int low32(long long v) { return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(v))); }

bool nameFits(OperationFrame& f, const JobCtrlFilterInfo& filter) {
    return recordTextsFit(f, {{"name", &filter.name, sizeof(APP_JobCtrlFilter_t::name)}});
}

}  // namespace

JobCtrlFilterInfo::JobCtrlFilterInfo(const JobCtrlFilterInfo& o)
    : id(o.id),
      userId(o.userId),
      opType(o.opType),
      flag(o.flag),
      name(o.name.c_str()),
      entityAssocXML(o.entityAssocXML.c_str()) {}

JobCtrlFilterInfo& JobCtrlFilterInfo::operator=(const JobCtrlFilterInfo& o) {
    if (this != &o) {
        id = o.id;
        userId = o.userId;
        opType = o.opType;
        flag = o.flag;
        name = o.name.c_str();
        entityAssocXML = o.entityAssocXML.c_str();
    }
    return *this;
}

ServerInterfaceDB::ServerInterfaceDB() {}

ServerInterfaceDB::~ServerInterfaceDB() {}

unsigned int ServerInterfaceDB::getTableFiltersList(int first, int second, int third, std::string& filtersXml,
                                                    std::string& error, void* tran) {
    // A failed read is reported by its code alone: the error text stays the
    // caller's, unless the database could not be reached (the frame names that).
    OperationFrame f("AdaptersInterfaceDB::getTableFiltersList", tran, error,
                     FrameOptions().level(4).noErrorText());
    f.enter("call started");
    if (int rc = f.begin()) return rc;
    AppGetTableFiltersForUser p(f.tran());
    p.setValues(third, second, first);
    std::string xml;
    int rc = f.getOneRow(p, [&](const AppGetTableFiltersForUser_t& r) { xml = r.o_responseXML ? r.o_responseXML : ""; });
    if (rc != 0) return kProcedureCallFailed;
    filtersXml = xml;
    return f.end(0);
}

unsigned int ServerInterfaceDB::getJobCtrlFilterlList(std::list<JobCtrlFilterInfo>& list, std::string& error,
                                                      void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getJobCtrlFilterlList", tran, error, FrameOptions().level(4));
    f.enter("call started");
    if (int rc = f.begin()) return rc;
    Filters t(f.name(), f.tran());
    t.setWhere("id > 0");
    int rc = f.fetchAll(t, [&](const APP_JobCtrlFilter_t& r) {
        JobCtrlFilterInfo i;
        i.id = r.id;
        i.userId = r.userId;
        i.opType = r.opType;
        i.flag = r.flag;
        i.name = r.name;
        i.entityAssocXML = r.entityAssocXML ? r.entityAssocXML : "";
        f.trace("Found id [%d], userId [%d], opType [%d], flag [%d], name [%s], entityAssocXML [%s]);", r.id,
                r.userId, r.opType, r.flag, i.name.c_str(), i.entityAssocXML.c_str());
        list.push_back(i);
    });
    return f.end(rc);
}

unsigned int ServerInterfaceDB::setJobCtrlFilter(const JobCtrlFilterInfo& filter, std::string& error, int& newId,
                                                 void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::setJobCtrlFilter", tran, error,
                               FrameOptions().writes().level(3).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with id [%d], userId [%d], opType [%d], flag [%d], name [%s], entityAssocXML [%s]);",
                low32(filter.id), low32(filter.userId), low32(filter.opType), low32(filter.flag), filter.name.c_str(),
                filter.entityAssocXML.c_str());
        if (int rc = f.begin()) return rc;
        if (!nameFits(f, filter)) return kRecordTextTooLong;
        Filters t(f.name(), f.tran());
        if (filter.id != 0) {
            // The owner of a stored filter is kept.
            t.setWhere("id = %lu", static_cast<unsigned long>(filter.id));
            int rc = t.rowUpdate("name = N'%s', entityAssocXML = N'%s',  opType = %d , flag = %d",
                                 krdb::sqlText(filter.name).c_str(), krdb::sqlText(filter.entityAssocXML).c_str(),
                                 low32(filter.opType), low32(filter.flag));
            if (rc != 0) {
                error = t.getErrorString();
                return rc;
            }
            newId = low32(filter.id);
            return f.end(0);
        }
        APP_JobCtrlFilter_t* r = t.getDataPtr();
        r->id = 0;
        r->userId = low32(filter.userId);
        r->opType = low32(filter.opType);
        r->flag = low32(filter.flag);
        copyToField(r->name, filter.name);
        setHeapText(r->entityAssocXML, filter.entityAssocXML);
        if (int rc = t.rowInsert(true, &error)) return rc;
        // The insert leaves the new row's identity in the row: never another
        // filter that shares its name, owner and flag.
        newId = r->id;
        return f.end(0);
    });
}

unsigned int ServerInterfaceDB::removeTableFilter(int filterId, unsigned long, std::string& error, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::removeTableFilter", tran, error,
                               FrameOptions().writes().level(3).noErrorText().success(kCallCompleted),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with Filter id %d", filterId);
        if (int rc = f.begin()) return rc;
        {
            Filters t(f.name(), f.tran());
            t.setWhere("id = %d", filterId);
            if (int rc = t.rowDelete(&error)) return rc;
        }
        Sec_deleteSecurityAssociationsForEntity s(f.tran());
        s.setValues(kTableFilterEntity, filterId, 0, 0, 0, 0, 0, 0, 0, 0);
        int rc = f.getOneRow(s, [](const Sec_deleteSecurityAssociationsForEntity_t&) {});
        if (rc != 0 && rc != DB_NO_DATA) {
            EvEventWrapper::DebugLvl("removeTableFilter", 10, "Failed to delete security entry for filterID [%d]",
                                     filterId);
            // The failure's text names it; a conflict lost to another writer
            // or a lost connection keeps the layer's code, so the removal
            // runs again (the filter's row deletion was rolled back with it).
            error = "Failed to delete the security associations of table filter [" + std::to_string(filterId) +
                    "]: " + s.getErrorStr(rc);
            return OperationFrame::retryable(rc) ? static_cast<unsigned int>(rc) : kProcedureCallFailed;
        }
        f.trace("deleted id [%d]", filterId);
        return f.end(0);
    });
}

unsigned int ServerInterfaceDB::removeJobCtrlFilterlList(const std::list<JobCtrlFilterInfo>& list,
                                                         std::string& error, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::removeJobCtrlFilterlList", tran, error,
                               FrameOptions().writes().level(3).success(kCallCompleted),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with [%d] Filters", static_cast<int>(list.size()));
        if (int rc = f.begin()) return rc;
        Filters t(f.name(), f.tran());
        for (const JobCtrlFilterInfo& i : list) {
            if (i.id == 0) continue;
            t.setWhere("id = %lu", static_cast<unsigned long>(i.id));
            int rc = t.rowDelete(nullptr);
            if (rc != 0 && rc != DB_NO_DATA) {
                error = t.getErrorString();
                return rc;
            }
            f.trace("deleted id [%d]", low32(i.id));
        }
        return f.end(0);
    });
}
