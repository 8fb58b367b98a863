// Snapshot volume workflows of the main facade: one row of
// APP_ZIPWorkFlowName per workflow and one row of APP_ZIPWorkFlow per
// operation of it. Numbers of both tables are 32-bit: reads widen them with
// their sign, writes keep their low 32 bits. Names and property texts placed
// inside N'...' literals go through krdb::sqlText; texts longer than their
// column buffers are refused before anything is written.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/RecordTextFit.h"
#include "foundation/Low32.h"
#include "foundation/OperationFrame.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/APP_ZIPWorkFlow.h"
#include "Db/Tbl/APP_ZIPWorkFlowName.h"

#include <ctime>

namespace {

// A negative column value fills the upper bits: a stored -1 is returned as the largest unsigned
// long, not as 4294967295 where long has 64 bits. Writing that value back through low32 gives -1
// again, so numbers survive a read followed by a create.
unsigned long widened(int column) { return static_cast<unsigned long>(static_cast<long>(column)); }

// The limits come from the row struct's own buffers, so they follow a change of the table's
// generated header. Create and update both call this before f.begin(), so a refused text costs no
// transaction.
bool workflowTextsFit(OperationFrame& f, const _SnapshotVolWorkFlowInfo& info) {
    return recordTextsFit(f, {{"name", &info.name, sizeof(APP_ZIPWorkFlowName_t::name)},
                              {"property", &info.property, sizeof(APP_ZIPWorkFlowName_t::property)},
                              {"volProperty", &info.volProperty, sizeof(APP_ZIPWorkFlowName_t::volProperty)}});
}

}  // namespace

// A workflow carries no client id; it belongs to a client through its volume unit, which is an
// application id of that client. The ids are appended and the list is not cleared first, so a
// caller that reuses a list keeps its earlier entries in front.
unsigned int AdaptersInterfaceDB::getSnapshotWorkflowList(unsigned long clientId, std::list<unsigned long>& workflowIds,
                                                          std::string& err, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getSnapshotWorkflowList", tran, err);
    f.enter("called with parameters clientId [%d]", static_cast<int>(clientId));
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_ZIPWorkFlowName, APP_ZIPWorkFlowName_t> t(f.name(), f.tran());
    t.setWhere(" zipvolunit IN (SELECT id FROM APP_Application where clientId = %lu)", clientId);
    int rc = f.fetchAll(t, [&](const APP_ZIPWorkFlowName_t& r) { workflowIds.push_back(widened(r.id)); });
    return f.end(rc);
}

// The info is both the question and the answer: its id or name selects the row, then every field
// is overwritten from that row, including the one searched by.
unsigned int AdaptersInterfaceDB::snapshotVolWorkFlowLookup(_SnapshotVolWorkFlowInfo& info, std::string& err,
                                                            void* tran) {
    OperationFrame f("AdaptersInterfaceDB::snapshotVolWorkFlowLookup", tran, err,
                     FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with snapshotVolWorkFlowInfo ID [%d] and name [%s] ", static_cast<int>(info.id),
            info.name.c_str());
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_ZIPWorkFlowName, APP_ZIPWorkFlowName_t> t(f.name(), f.tran());
    // A nonzero id wins and the name is then ignored. With id 7 and name "x" the row with id 7 is
    // read, and "x" is replaced by the stored name.
    if (info.id != 0)
        t.setWhere("id = %lu", info.id);
    else
        t.setWhere("name = N'%s'", krdb::sqlText(info.name).c_str());
    int rc = f.fetchOnce(t, [&](const APP_ZIPWorkFlowName_t& r) {
        info.id = widened(r.id);
        info.name = r.name;
        info.property = r.property;
        info.volProperty = r.volProperty;
        info.flag = widened(r.flag);
        info.snapshotVolId = widened(r.ZIPVolUnit);
        info.status = widened(r.status);
    });
    // Finding no row is still a nonzero result for the caller; only its text is filled in here.
    if (rc == DB_NO_DATA) err = t.getErrorString();
    return f.end(rc);
}

// The id passed in is ignored. After the insert the info carries the new row's id, ready for a
// later lookup, update or remove.
unsigned int AdaptersInterfaceDB::snapshotVolWorkFlowCreate(_SnapshotVolWorkFlowInfo& info, std::string& err,
                                                            void* tran) {
    // Read once, so that refTime and modified of a new row hold the same second.
    const long long now = static_cast<long long>(std::time(nullptr));
    return OperationFrame::run("AdaptersInterfaceDB::snapshotVolWorkFlowCreate", tran, err, FrameOptions().writes().level(3).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with snapshotVolWorkFlowInfo: name [%s], Property [%s], VolProperty [%s], status [%d], flag [%d], "
                "snapshotVolId [%d]",
                info.name.c_str(), info.property.c_str(), info.volProperty.c_str(), static_cast<int>(info.status),
                static_cast<int>(info.flag), static_cast<int>(info.snapshotVolId));
        if (!workflowTextsFit(f, info)) return kRecordTextTooLong;
        if (int rc = f.begin()) return rc;
        TableWrapper<APP_ZIPWorkFlowName, APP_ZIPWorkFlowName_t> t(f.name(), f.tran());
        APP_ZIPWorkFlowName_t* row = t.getDataPtr();
        // The key is not chosen here: 0 goes in, and the same buffer is read for the new id after
        // the insert.
        row->id = 0;
        row->refTime = now;
        row->modified = now;
        // Only the low 32 bits fit the column: 4294967297 (0x100000001) would be stored as 1.
        row->status = low32(info.status);
        row->flag = low32(info.flag);
        row->ZIPVolUnit = low32(info.snapshotVolId);
        copyText(row->name, info.name);
        copyText(row->property, info.property);
        copyText(row->volProperty, info.volProperty);
        int rc = t.rowInsert(true, nullptr);
        if (rc != 0) {
            err = t.getErrorString();
            return f.end(rc);
        }
        // Reached only after a successful insert, so a failed one leaves the caller's id as it
        // was. It is set before the frame ends, so rely on it only when the call returns 0.
        info.id = widened(row->id);
        return f.end(0);
    });
}

// All editable columns are replaced, not just changed ones: a caller that wants to alter one field
// must fill the others with their current values first, for instance through
// snapshotVolWorkFlowLookup. refTime is left alone and keeps the time of creation.
unsigned int AdaptersInterfaceDB::snapshotVolWorkFlowUpdate(_SnapshotVolWorkFlowInfo& info, std::string& err,
                                                            void* tran) {
    // Unsigned long here, unlike in create, because the value is printed with %lu into the update
    // text.
    const unsigned long now = static_cast<unsigned long>(std::time(nullptr));
    return OperationFrame::run("AdaptersInterfaceDB::snapshotVolWorkFlowUpdate", tran, err, FrameOptions().writes().success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with snapshotVolWorkFlowInfo: Id [%d], name [%s], Property [%s], VolProperty [%s], status [%d], "
                "flag [%d], snapshotVolId [%d]",
                static_cast<int>(info.id), info.name.c_str(), info.property.c_str(), info.volProperty.c_str(),
                static_cast<int>(info.status), static_cast<int>(info.flag), static_cast<int>(info.snapshotVolId));
        if (!workflowTextsFit(f, info)) return kRecordTextTooLong;
        if (int rc = f.begin()) return rc;
        TableWrapper<APP_ZIPWorkFlowName, APP_ZIPWorkFlowName_t> t(f.name(), f.tran());
        // There is no search by name here as in the lookup: an id of 0 is taken literally.
        t.setWhere("id = %lu", info.id);
        // The arguments must follow the placeholders: the time for modified stands between the
        // volume unit and the two property texts.
        int rc = t.rowUpdate("name = N'%s', flag = %lu ,  status = %lu , ZIPVolUnit = %lu , modified = %lu, property = N'%s' "
                             ", volProperty = N'%s'",
                             krdb::sqlText(info.name).c_str(), info.flag, info.status, info.snapshotVolId, now,
                             krdb::sqlText(info.property).c_str(), krdb::sqlText(info.volProperty).c_str());
        if (rc != 0) err = t.getErrorString();
        return f.end(rc);
    });
}

// Operation rows are deleted before the workflow row they refer to, both on the frame's
// transaction. The second delete decides the result, so an unknown workflow id is reported even
// though missing operations are not.
unsigned int AdaptersInterfaceDB::snapshotVolWorkFlowRemove(unsigned long workflowId, std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::snapshotVolWorkFlowRemove", tran, err, FrameOptions().writes().level(3).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with id [%d]", static_cast<int>(workflowId));
        if (int rc = f.begin()) return rc;
        TableWrapper<APP_ZIPWorkFlow, APP_ZIPWorkFlow_t> operations(f.name(), f.tran());
        // The column is spelled worklFlowId, as is the row member; the SQL text has to keep that
        // spelling.
        operations.setWhere("worklFlowId = %lu", workflowId);
        int rc = operations.rowDelete(nullptr);
        // A workflow without operations is normal, so DB_NO_DATA goes on to the workflow row. Any
        // other failure stops before that row is touched.
        if (rc != 0 && rc != DB_NO_DATA) {
            err = operations.getErrorString();
            return f.end(rc);
        }
        TableWrapper<APP_ZIPWorkFlowName, APP_ZIPWorkFlowName_t> workflow(f.name(), f.tran());
        workflow.setWhere("id = %lu", workflowId);
        rc = workflow.rowDelete(nullptr);
        if (rc != 0) err = workflow.getErrorString();
        return f.end(rc);
    });
}

// Replaces the workflow's whole set of operations: the old rows are deleted, then one row is
// inserted per position of the four parallel lists. Types {5, 7}, values {1, 0}, orders {1, 2} and
// display orders {2, 1} give the rows (5, 1, 1, 2) and (7, 0, 2, 1). Four empty lists just remove
// what was there.
unsigned int AdaptersInterfaceDB::setWorkFlowOperation(unsigned long workflowId, std::list<unsigned long> operationTypes,
                                                       std::list<unsigned long> operationValues,
                                                       std::list<unsigned long> orderIds,
                                                       std::list<unsigned long> displayOrders, void* tran) {
    // The signature has no error text, so callers learn of a failure by the return code alone.
    std::string discarded;
    return OperationFrame::run("AdaptersInterfaceDB::setWorkFlowOperation", tran, discarded, FrameOptions().writes().level(4).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with id [%d] and [%d] operations", static_cast<int>(workflowId),
                static_cast<int>(operationTypes.size()));
        const size_t n = operationTypes.size();
        // Must stay ahead of the delete, so that a refused call leaves the old operations in
        // place.
        if (operationValues.size() != n || orderIds.size() != n || displayOrders.size() != n) {
            // Walking them in step would read past the shorter lists.
            f.error("Operation lists of unequal lengths [%zu], [%zu], [%zu], [%zu]; nothing was changed.", n,
                    operationValues.size(), orderIds.size(), displayOrders.size());
            return kWorkflowListsUnequal;
        }
        if (int rc = f.begin()) return rc;
        TableWrapper<APP_ZIPWorkFlow, APP_ZIPWorkFlow_t> t(f.name(), f.tran());
        t.setWhere("worklFlowId = %lu ", workflowId);
        int rc = t.rowDelete(nullptr);
        if (rc != 0 && rc != DB_NO_DATA) return rc;
        // Kept now because rc is reused by the inserts below.
        const bool deleted = rc == 0;
        auto value = operationValues.begin();
        auto order = orderIds.begin();
        auto display = displayOrders.begin();
        for (unsigned long type : operationTypes) {
            APP_ZIPWorkFlow_t* row = t.getDataPtr();
            // The one row buffer serves every insert, so each field is set again on each pass, the
            // id included.
            row->id = 0;
            row->worklFlowId = low32(workflowId);
            row->OperationType = low32(type);
            // The length check above keeps these three iterators inside their lists while the loop
            // counts by the types alone.
            row->OperationValue = low32(*value++);
            row->orderId = low32(*order++);
            row->displayOrder = low32(*display++);
            row->modified = 0;
            if ((rc = t.rowInsert(true, nullptr)) != 0) return rc;
        }
        // With old rows deleted and no new ones given, control goes on to f.end, because the
        // delete itself is a change to complete.
        if (!deleted && n == 0) return 0;  // nothing was there and nothing is written
        return f.end(0);
    });
}

// Counterpart of setWorkFlowOperation: position i of the four lists describes one operation, and
// the lists can be handed back to it in this form.
unsigned int AdaptersInterfaceDB::getWorkFlowOperation(unsigned long workflowId,
                                                       std::list<unsigned long>& operationTypes,
                                                       std::list<unsigned long>& operationValues,
                                                       std::list<unsigned long>& orderIds,
                                                       std::list<unsigned long>& displayOrders, void* tran) {
    // Cleared before anything can fail, so a failed begin leaves empty lists and not an earlier
    // workflow's operations.
    operationTypes.clear();
    operationValues.clear();
    orderIds.clear();
    displayOrders.clear();
    std::string discarded;
    OperationFrame f("AdaptersInterfaceDB::getWorkFlowOperation", tran, discarded,
                     FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with id [%d]", static_cast<int>(workflowId));
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_ZIPWorkFlow, APP_ZIPWorkFlow_t> t(f.name(), f.tran());
    t.setWhere("worklFlowId = %lu  ", workflowId);
    // Positions follow orderId, not the order of insertion; displayOrder is only handed back and
    // does not affect the sorting.
    t.setOrderBy("orderId");
    // One push to each list per row keeps the four lengths equal, as setWorkFlowOperation demands.
    int rc = f.fetchAll(t, [&](const APP_ZIPWorkFlow_t& r) {
        operationTypes.push_back(widened(r.OperationType));
        operationValues.push_back(widened(r.OperationValue));
        orderIds.push_back(widened(r.orderId));
        displayOrders.push_back(widened(r.displayOrder));
    });
    return f.end(rc);
}
