// Client groups: lookup by id or name, create under an unused name, update
// (refusing another group's name), remove with memberships, component
// properties (type 8) and network information. Each operation runs in the
// one operation frame; texts placed in quoted literals are quoted.
#include "entities/clients/ClientGroupInterfacedb.h"

#include "entities/clients/NetworkInformationRemoval.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringConstants.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/APP_ClientGroup.h"
#include "Db/Tbl/APP_ClientGroupAssoc.h"
#include "Db/Tbl/APP_ComponentProp.h"

#include <ctime>

namespace {

using Groups = TableWrapper<APP_ClientGroup, APP_ClientGroup_t>;

// Narrows the property deletion in remove to rows of client groups; componentId alone would also
// match a row of another component type that carries the same number.
const int kClientGroupComponent = 8;

}  // namespace

ClientGroupInterfaceDB::ClientGroupInterfaceDB() {}

ClientGroupInterfaceDB::~ClientGroupInterfaceDB() {}

// Reads one row and copies it into info inside the fetch callback, the one place where the
// record's fields are assigned.
unsigned int ClientGroupInterfaceDB::lookup(_AppClientGroupInfo& info, std::string& err, void* tran) {
    OperationFrame f("ClientGroupInterfaceDB::lookup", tran, err,
                     FrameOptions().trace(FrameTrace::Debug).level(7).success(nullptr));
    f.enter("called with clientGroupId [%d] and clientGroupName [%s].", static_cast<int>(info.clientGroupId),
            info.clientGroupName.c_str());
    if (int rc = f.begin()) return rc;
    Groups t(f.name(), f.tran());
    // A non-zero id wins and the name is then ignored: id 12 with name "Lab" searches for id 12
    // only, and clientGroupName is overwritten with the stored name.
    if (info.clientGroupId != 0)
        t.setWhere("id = %lu", info.clientGroupId);
    else
        t.setWhere("name = N'%s'", krdb::sqlText(info.clientGroupName).c_str());
    int rc = f.fetchOnce(t, [&](const APP_ClientGroup_t& r) {
        info.clientGroupId = static_cast<unsigned long>(static_cast<long>(r.id));
        info.orvaneId = 2;
        info.userId = r.userId;
        info.clientGroupName = r.name;
        // description is a pointer in the row and may be null, which must not be assigned to a
        // std::string; it becomes an empty text.
        info.description = r.description ? r.description : "";
        info.status = r.status;
        info.origOVId = r.origOVId;
        info.GUID = r.GUID;
        info.flag = r.flag;
    });
    if (rc == 100) err = t.getErrorString();
    if (rc != 0) return rc;
    rc = f.commit();
    f.traceAt(5, "lookup successful.");
    return rc;
}

// Counts the groups with the name, fills the table object's own row buffer, inserts it and reads
// the new id back from that buffer. Each failure returns before the commit.
unsigned int ClientGroupInterfaceDB::create(_AppClientGroupInfo& info, std::string& err, void* tran) {
    return OperationFrame::run("ClientGroupInterfaceDB::create", tran, err,
                     FrameOptions().writes().trace(FrameTrace::Debug).level(2).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with clientGroupName [%s].", info.clientGroupName.c_str());
        // Taken once, so refTime and modified of a new group are equal.
        const long long now = static_cast<long long>(time(nullptr));
        if (int rc = f.begin()) return rc;
        f.guard()->setHint(4);
        Groups t(f.name(), f.tran());
        t.setWhere("name = N'%s'", krdb::sqlText(info.clientGroupName).c_str());
        int rc = 0;
        int n = t.getRowsInTable(rc, true, &err);
        // A negative count means the query itself failed and rc holds the reason; it must be told
        // apart from 0, which lets the insert go on.
        if (n < 0) return rc;
        if (n > 0) {
            err = kAlreadyExistsText;
            f.trace("Client Group name already exist in database");
            return kAlreadyExists;
        }
        APP_ClientGroup_t* r = t.getDataPtr();
        r->id = 0;
        r->refTime = now;
        r->modified = now;
        r->flag = static_cast<int>(info.flag);
        r->status = static_cast<int>(info.status);
        r->userId = static_cast<int>(info.userId);
        copyToField(r->name, info.clientGroupName);
        // The row holds description as a heap array, so the old one is released before a new one
        // is attached. std::string::copy writes no terminator, hence the extra byte: "abc"
        // allocates 4 bytes, copies 3 and sets index 3 to zero.
        delete[] r->description;
        r->description = new char[info.description.size() + 1];
        info.description.copy(r->description, info.description.size());
        r->description[info.description.size()] = '\0';
        // An empty GUID or a zero origOVId leaves the row buffer's own value in place, whereas
        // update writes both as given.
        if (!info.GUID.empty()) copyToField(r->GUID, info.GUID);
        if (info.origOVId != 0) r->origOVId = static_cast<int>(info.origOVId);
        rc = t.rowInsert(true, &err);
        if (rc != 0) return rc;
        // Set before the commit, so the caller may rely on the id only when create returns 0.
        info.clientGroupId = static_cast<unsigned long>(static_cast<long>(r->id));
        rc = f.commit();
        f.trace("New clientgroupId [%d]", static_cast<int>(info.clientGroupId));
        return rc;
    });
}

// Checks the name against the other groups, then rewrites the row through the same table object.
unsigned int ClientGroupInterfaceDB::update(_AppClientGroupInfo& info, std::string& err, void* tran) {
    return OperationFrame::run("ClientGroupInterfaceDB::modify", tran, err, FrameOptions().writes().trace(FrameTrace::Debug).level(2).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with clientGroupId [%d, clientGroupName [%s], Description [%s], flag [%d], status [%d].",
                static_cast<int>(info.clientGroupId), info.clientGroupName.c_str(), info.description.c_str(),
                static_cast<int>(info.flag), static_cast<int>(info.status));
        const long long now = static_cast<long long>(time(nullptr));
        if (int rc = f.begin()) return rc;
        const std::string name = krdb::sqlText(info.clientGroupName);
        Groups t(f.name(), f.tran());
        // Leaving out the group's own id lets it keep its name: updating group 5 "A" as "A" counts
        // 0 rows, but if group 7 is called "A" the count is 1 and the update is refused.
        t.setWhere("name = N'%s' and id <> %lu", name.c_str(), info.clientGroupId);
        int rc = 0;
        int n = t.getRowsInTable(rc, true, &err);
        if (n < 0) return rc;
        if (n > 0) {
            err = "Can not rename Client Group. Same name already exist in database.";
            f.trace("%s", err.c_str());
            return kAlreadyExists;
        }
        // Must be set again before the update, because the condition of the name check excludes
        // the very row to be changed.
        t.setWhere("id = %lu", info.clientGroupId);
        // Every listed column is overwritten, so an empty description or GUID and a zero origOVId
        // are stored as such; a caller changing one field has to supply the current values of the
        // others. userId and refTime are not touched. The casts match the %lu placeholders.
        rc = t.rowUpdate("name = N'%s', description = N'%s', flag = %lu ,  status = %lu ,  modified = %lu, origOVId = %lu, "
                         "GUID = '%s'",
                         name.c_str(), krdb::sqlText(info.description).c_str(), static_cast<unsigned long>(info.flag),
                         static_cast<unsigned long>(info.status), static_cast<unsigned long>(now),
                         static_cast<unsigned long>(info.origOVId), krdb::sqlText(info.GUID).c_str());
        if (rc != 0) {
            err = t.getErrorString();
            return rc;
        }
        rc = f.commit();
        f.trace("update successful");
        return rc;
    });
}

// Deletes the dependent rows first and the group last, all before one commit; any error returns
// before that commit is reached.
unsigned int ClientGroupInterfaceDB::remove(unsigned long clientGroupId, std::string& err, void* tran) {
    return OperationFrame::run("ClientGroupInterfaceDB::remove", tran, err, FrameOptions().writes().trace(FrameTrace::Debug).level(2).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with clientGroupId [%lu].", clientGroupId);
        if (int rc = f.begin()) return rc;
        {
            TableWrapper<APP_ClientGroupAssoc, APP_ClientGroupAssoc_t> members(f.name(), f.tran());
            members.setWhere("clientGroupId = %lu", clientGroupId);
            int rc = members.rowDelete(&err);
            // 100 means there was nothing to delete, which is normal for a group without members,
            // so the removal goes on. The property deletion below treats it the same way.
            if (rc != 0 && rc != 100) return rc;
        }
        {
            TableWrapper<APP_ComponentProp, APP_ComponentProp_t> props(f.name(), f.tran());
            props.setWhere("componentId = %lu AND componentType = %d ", clientGroupId, kClientGroupComponent);
            int rc = props.rowDelete(&err);
            if (rc != 0 && rc != 100) return rc;
        }
        // The 0 stands for the client id, so only the group is named. AppDeleteNetworkInformation
        // accepts exactly one non-zero id; with both zero it answers error code 1 and deletes
        // nothing.
        if (unsigned int rc = removeNetworkInformation(f, 0, static_cast<int>(clientGroupId), err)) return rc;
        Groups t(f.name(), f.tran());
        t.setWhere("id = %lu", clientGroupId);
        int rc = t.rowDelete(nullptr);
        // Unlike the deletions above, 100 counts as a failure here: a group that does not exist
        // makes remove return 100 without committing. The text is fetched from the table because
        // rowDelete was given no error string.
        if (rc != 0) {
            err = t.getErrorString();
            return rc;
        }
        rc = f.commit();
        f.trace("Client group [%lu] removed successfully", clientGroupId);
        return rc;
    });
}
