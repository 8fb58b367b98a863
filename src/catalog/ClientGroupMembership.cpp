// Client-group membership: one row of APP_ClientGroupAssoc per client in a
// group. Each operation does all its deletes and inserts in one transaction
// (the caller's or one of its own, committed once at the end); a delete that
// matches nothing is not a failure. Joining a client to groups announces
// each membership with an alert, sent only once the whole call has
// succeeded (and an own transaction has committed), one alert per group,
// each naming the client once.
#include "catalog/AdaptersInterfaceDB.h"
#include "event/EvAlertEx.h"
#include "foundation/OperationFrame.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/APP_Client.h"
#include "Db/Tbl/APP_ClientGroupAssoc.h"

#include <vector>

namespace {

using Membership = TableWrapper<APP_ClientGroupAssoc, APP_ClientGroupAssoc_t>;

// Comment message of the alert that announces a client joining a group.
constexpr unsigned long kJoinedGroupComment = 0x550004E4;

FrameOptions membershipOptions() { return FrameOptions().level(4).success(nullptr); }

// Deletes the rows matching the table's condition: 0 also when none matched
// (the template has then left the database layer's text for 100 in err).
int deleteMatching(Membership& t, std::string& err) {
    int rc = t.rowDelete(&err);
    return rc == DB_NO_DATA ? DB_SUCCESS : rc;
}

int insertPair(Membership& t, unsigned long groupId, unsigned long clientId, std::string& err) {
    APP_ClientGroupAssoc_t* row = t.getDataPtr();
    row->clientGroupId = static_cast<int>(groupId);
    row->clientId = static_cast<int>(clientId);
    int rc = t.rowInsert(true, nullptr);
    if (rc != DB_SUCCESS) err = t.getErrorString();
    return rc;
}

void appendId(std::string& text, unsigned long id) {
    if (!text.empty()) text += ',';
    text += std::to_string(id);
}

// The client's name, read in the operation's transaction; empty when it
// cannot be read (the memberships are written all the same).
std::string clientName(DBtran* tran, unsigned long clientId) {
    APP_Client c(tran);
    c.setIsolationType(4);
    c.setWhere("id=%d", static_cast<int>(clientId));
    std::string name;
    SideRead("clientName", tran).getOneRow(c, [&](const APP_Client_t& row) { name = row.name; });
    return name;
}

// Sets or removes the pairs of one fixed id (the client, or the group) with
// each id of a list. replaceFilter: the condition that clears the fixed id's
// memberships first (null: keep them); pairFilter: the condition of one pair,
// its arguments in the order (fixed id, listed id); insert: whether the pair
// is written afresh; onPair: called after each pair's step has succeeded.
template <class OnPair>
int forEachPair(OperationFrame& f, Membership& t, unsigned long fixedId, const std::list<unsigned long>& ids,
                const char* replaceFilter, const char* pairFilter, bool insert, bool fixedIsGroup, OnPair onPair) {
    if (replaceFilter) {
        t.setWhere(replaceFilter, fixedId);
        if (int rc = deleteMatching(t, f.err())) return rc;
    }
    for (unsigned long id : ids) {
        t.setWhere(pairFilter, fixedId, id);
        if (int rc = deleteMatching(t, f.err())) return rc;
        if (insert) {
            int rc = fixedIsGroup ? insertPair(t, fixedId, id, f.err()) : insertPair(t, id, fixedId, f.err());
            if (rc != DB_SUCCESS) return rc;
        }
        onPair(id);
    }
    return DB_SUCCESS;
}

}  // namespace

unsigned int AdaptersInterfaceDB::setClientGroupList(unsigned long clientId, std::list<unsigned long> groupIds,
                                                     unsigned long flag, std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::setClientGroupList", tran, err, membershipOptions().writes(),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with parameters clientId [%d], flag [%d]", static_cast<int>(clientId), static_cast<int>(flag));
        EvAlertEx joined;
        joined.SetComments(kJoinedGroupComment);
        if (int rc = f.begin()) return rc;
        Membership t(f.name(), f.tran());
        const std::string name = clientName(f.tran(), clientId);

        std::string idText;
        std::vector<EvAlertEx> alerts;
        int rc = forEachPair(f, t, clientId, groupIds, flag == 0 ? "clientId = %lu" : nullptr,
                             "clientId = %lu AND clientGroupId = %lu", true, false, [&](unsigned long groupId) {
                                 appendId(idText, groupId);
                                 EvAlertEx alert(joined);
                                 alert << name.c_str();
                                 alert.setClientGroupId(static_cast<long>(groupId), nullptr);
                                 alerts.push_back(alert);
                             });
        if (rc != DB_SUCCESS) return f.end(rc);
        rc = f.commit();
        f.trace("Client association to groups [%s] was successful.", idText.c_str());
        if (rc == DB_SUCCESS) {
            f.outsideEffect();
            for (const EvAlertEx& alert : alerts) alert.sendAlert(59, 16, 0);
        }
        return rc;
    });
}

unsigned int AdaptersInterfaceDB::setClientList(unsigned long clientGrpId, std::list<unsigned long> clientIds,
                                                unsigned long flag, std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::setClientList", tran, err, membershipOptions().writes(),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with parameters clientGrpId [%d], flag [%d]", static_cast<int>(clientGrpId),
                static_cast<int>(flag));
        if (int rc = f.begin()) return rc;
        Membership t(f.name(), f.tran());
        std::string idText;
        int rc = forEachPair(f, t, clientGrpId, clientIds, flag == 0 ? "clientGroupId = %lu" : nullptr,
                             "clientGroupId = %lu AND clientId = %lu", true, true,
                             [&](unsigned long id) { appendId(idText, id); });
        if (rc != DB_SUCCESS) return f.end(rc);
        rc = f.commit();
        f.trace("Clients [%s] associated successfully.", idText.c_str());
        return rc;
    });
}

unsigned int AdaptersInterfaceDB::removeClientGroup(unsigned long clientId, std::list<unsigned long> groupIds,
                                                    std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::removeClientGroup", tran, err, membershipOptions().writes(),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with parameters clientId [%d]", static_cast<int>(clientId));
        if (int rc = f.begin()) return rc;
        Membership t(f.name(), f.tran());
        std::string idText;
        int rc = forEachPair(f, t, clientId, groupIds, nullptr, "clientId = %lu AND clientGroupId = %lu", false, false,
                             [&](unsigned long id) { appendId(idText, id); });
        if (rc != DB_SUCCESS) return f.end(rc);
        rc = f.commit();
        f.trace("Client removed from groups [%s] successfully.", idText.c_str());
        return rc;
    });
}

unsigned int AdaptersInterfaceDB::removeClient(unsigned long clientGrpId, std::list<unsigned long> clientIds,
                                               std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::removeClient", tran, err, membershipOptions().writes(),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with parameters clientGrpId [%d] ", static_cast<int>(clientGrpId));
        if (int rc = f.begin()) return rc;
        Membership t(f.name(), f.tran());
        std::string idText;
        int rc = forEachPair(f, t, clientGrpId, clientIds, nullptr, "clientGroupId = %lu AND clientId = %lu", false, true,
                             [&](unsigned long id) { appendId(idText, id); });
        if (rc != DB_SUCCESS) return f.end(rc);
        rc = f.commit();
        f.trace("Clients [%s] were removed successfully.", idText.c_str());
        return rc;
    });
}
