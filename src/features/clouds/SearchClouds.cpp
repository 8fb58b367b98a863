// The facade's search clouds and their nodes, held in the component-property
// store: a cloud is a property-1 row of its Orvane (its id is the cloud id),
// each member node a current property-1008 row of the cloud (value: the
// client id), each node's role a property-1009 row of component type 3 under
// the node row's id (role bit 1: the node may serve as the cloud's
// content-index engine). Analytics clouds are read from their core instead.
//
// Membership is written through this object's own setComponentProp, on the
// caller's transaction or, with none, on one of the operation's own that is
// committed when every row is written and rolled back otherwise, so a cloud
// is never left half rewritten.
#include "catalog/AdaptersInterfaceDB.h"
#include "features/clouds/CloudCores.h"
#include "foundation/OperationFrame.h"
#include "foundation/TableWrapper.h"

#include "Db/Proc/DMSGetContentIndexEngineByCloud.h"
#include "Db/Tbl/APP_ComponentProp.h"
#include "Db/Tbl/DMSSearchServerCoreInfo.h"

namespace {

constexpr unsigned long kCloudProperty = 1;
using clouds::kNodeProperty;
using clouds::kRoleProperty;
constexpr unsigned long kEngineRoleBit = 1;
// Node and role rows hold their value in longVal.
const PROPERTY_ENUM kNodeDataType = static_cast<PROPERTY_ENUM>(7);

constexpr const char* kCurrentRows =
    "componentType = %lu AND componentId = %lu  AND propertyTypeId = %lu AND modified =0";

unsigned long widen(int value) { return static_cast<unsigned long>(static_cast<long>(value)); }

}  // namespace

unsigned int AdaptersInterfaceDB::getCloudList(std::list<unsigned long>& cloudIds, std::list<std::string>& cloudNames,
                                               unsigned long orvaneId, std::string& err, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getCloudList", tran, err, FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with orvaneId [%d]", static_cast<int>(orvaneId));
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_ComponentProp, APP_ComponentProp_t> t(f.name(), f.tran());
    t.setWhere(kCurrentRows, static_cast<unsigned long>(COMPONENT_ORVANE), orvaneId, kCloudProperty);
    int rc = f.fetchAll(t, [&](const APP_ComponentProp_t& r) {
        cloudIds.push_back(widen(r.id));
        cloudNames.push_back(r.stringVal ? r.stringVal : "");
    });
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::setCloudClientList(std::list<unsigned long>& clientIds,
                                                     std::list<unsigned long>& roles, unsigned long cloudId,
                                                     std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::setCloudClientList", tran, err, clouds::membershipWrite(),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with cloudId [%d]", static_cast<int>(cloudId));
        if (int rc = f.begin()) return rc;
        int rc = 0;
        {
            // The rows that describe the cloud's current nodes (component type 3
            // under a node row's id), then the node rows themselves: removed in
            // that order, since the first condition finds its rows through the
            // node rows. Rows of other component types whose component id
            // happens to equal a node row's id belong to something else and stay.
            TableWrapper<APP_ComponentProp, APP_ComponentProp_t> t(f.name(), f.tran());
            t.setWhere("componentType = %lu AND componentId in (SELECT id FROM APP_ComponentProp WHERE componentType = "
                       "%lu AND \t\t\t\t\t\t  componentId = %lu  AND propertyTypeId = %lu AND modified =0)",
                       static_cast<unsigned long>(COMPONENT_CLOUD_NODE), static_cast<unsigned long>(COMPONENT_SEARCH_CLOUD),
                       cloudId, kNodeProperty);
            rc = t.rowDelete(&err);
            if (rc == DB_NO_DATA || rc == DB_SUCCESS) {
                t.setWhere(kCurrentRows, static_cast<unsigned long>(COMPONENT_SEARCH_CLOUD), cloudId, kNodeProperty);
                rc = t.rowDelete(&err);
            }
            if (rc == DB_NO_DATA) rc = DB_SUCCESS;
            if (rc) return f.end(rc);
        }
        auto client = clientIds.begin();
        auto role = roles.begin();
        for (; rc == 0 && client != clientIds.end() && role != roles.end(); ++client, ++role) {
            unsigned long nodeRowId = 0;
            rc = static_cast<int>(setComponentProp(nodeRowId, kNodeProperty, COMPONENT_SEARCH_CLOUD, cloudId,
                                                   kNodeDataType, false, *client, 0, "", err, true, f.tran()));
            if (rc) break;
            unsigned long roleRowId = 0;
            rc = static_cast<int>(setComponentProp(roleRowId, kRoleProperty, COMPONENT_CLOUD_NODE, nodeRowId,
                                                   kNodeDataType, false, *role, 0, "", err, true, f.tran()));
        }
        if (rc) f.error("Rollback. errorCode [%d] - [%s]", rc, err.c_str());
        return f.end(rc);
    });
}

unsigned int AdaptersInterfaceDB::addCloudClient(unsigned long clientId, unsigned long role, unsigned long cloudId,
                                                 std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::addCloudClient", tran, err, clouds::membershipWrite(),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with _id [%d], _type [%d], cloudId [%d]", static_cast<int>(clientId), static_cast<int>(role),
                static_cast<int>(cloudId));
        if (int rc = f.begin()) return rc;
        // By value: an existing node row of the client is refreshed, not doubled.
        unsigned long nodeRowId = 0;
        int rc = static_cast<int>(setComponentProp(nodeRowId, kNodeProperty, COMPONENT_SEARCH_CLOUD, cloudId,
                                                   kNodeDataType, false, clientId, 0, "", err, true, f.tran()));
        if (rc == 0) {
            // By key: the node's role row changes in place.
            unsigned long roleRowId = 0;
            rc = static_cast<int>(setComponentProp(roleRowId, kRoleProperty, COMPONENT_CLOUD_NODE, nodeRowId,
                                                   kNodeDataType, false, role, 0, "", err, false, f.tran()));
        }
        if (rc) f.error("errorCode [%d]- [%s]", rc, err.c_str());
        return f.end(rc);
    });
}

unsigned int AdaptersInterfaceDB::getCloudClientList(std::list<unsigned long>& clientIds,
                                                     std::list<unsigned long>& roles, unsigned long cloudId,
                                                     std::string& err, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getCloudClientList", tran, err, FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with cloudId [%d]", static_cast<int>(cloudId));
    if (int rc = f.begin()) return rc;

    int code = 0;
    std::string countText;
    if (clouds::countAnalyticsCores(f.tran(), cloudId, code, countText) > 0) {
        // An analytics cloud: its one node is the client of its (first) core.
        DMSSearchServerCoreInfo core(f.tran());
        core.setWhere(" CloudId = %lu", cloudId);
        const std::string kept = err;
        int rc = f.getOneRow(core, [&](const DMSSearchServerCoreInfo_t& r) {
            clientIds.push_back(widen(r.ClientId));
            roles.push_back(clouds::kAnalyticsNodeRole);
        });
        err = kept;
        return f.end(rc);
    }

    TableWrapper<APP_ComponentProp, APP_ComponentProp_t> nodes(f.name(), f.tran());
    nodes.setWhere(kCurrentRows, static_cast<unsigned long>(COMPONENT_SEARCH_CLOUD), cloudId, kNodeProperty);
    int rc = f.fetchAll(nodes, [&](const APP_ComponentProp_t& node) {
        clientIds.push_back(widen(node.longVal));
        TableWrapper<APP_ComponentProp, APP_ComponentProp_t> roleRow(f.name(), f.tran());
        roleRow.setWhere(kCurrentRows, static_cast<unsigned long>(COMPONENT_CLOUD_NODE), widen(node.id),
                         kRoleProperty);
        // A role that cannot be read is role 0 and fails nothing.
        unsigned long nodeRole = 0;
        const std::string kept = err;
        f.getOneRow(roleRow, [&](const APP_ComponentProp_t& r) { nodeRole = widen(r.longVal); });
        err = kept;
        roles.push_back(nodeRole);
    });
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::getContentIndexEngineForCloud(unsigned long& engineClientId, unsigned long& coreId,
                                                                unsigned long cloudId, unsigned long maClientId,
                                                                unsigned long third, unsigned long fourth,
                                                                unsigned long fifth, unsigned long sixth,
                                                                unsigned long seventh, std::string& err, void* tran) {
    // A look-up: it commits nothing on any path.
    OperationFrame f("AdaptersInterfaceDB::getContentIndexEngineForCloud", tran, err,
                     FrameOptions().end(FrameEnd::NoCommit).success(nullptr));
    f.enter("called with cloudId [%d]", static_cast<int>(cloudId));
    if (int rc = f.begin()) return rc;

    // The procedure runs on the caller's transaction as passed (none when
    // the caller passed none).
    DMSGetContentIndexEngineByCloud engine(static_cast<DBtran*>(tran));
    engine.setValues(static_cast<int>(fifth), static_cast<int>(cloudId), static_cast<int>(maClientId),
                     static_cast<int>(third), static_cast<int>(fourth), static_cast<int>(sixth),
                     static_cast<int>(seventh));
    int errorCode = 0, client = 0, core = 0;
    const std::string kept = err;
    int rc = f.getOneRow(engine, [&](const DMSGetContentIndexEngineByCloud_t& r) {
        errorCode = r.o_errorCode;
        client = r.o_clientId;
        core = r.o_coreId;
    });
    err = kept;
    if (rc) {
        f.error("Failed for CloudId [%d], MAClientId [%d] with errorCode [%d] - [%s]", static_cast<int>(cloudId),
                static_cast<int>(maClientId), rc, engine.getErrorStr(rc));
        return f.end(rc);
    }
    if (errorCode == 0) {
        engineClientId = widen(client);
        coreId = widen(core);
        f.traceAt(4, "%s", kCompletedNoPeriod);
        return f.end(0);
    }

    // No engine from the procedure: the first node whose role allows it.
    f.error("Failed for CloudId [%d], MAClientId [%d] with errorCode [%d]", static_cast<int>(cloudId),
            static_cast<int>(maClientId), errorCode);
    engineClientId = 0;
    coreId = 0;
    std::list<unsigned long> clients, nodeRoles;
    rc = static_cast<int>(getCloudClientList(clients, nodeRoles, cloudId, err, tran));
    if (rc) {
        f.error("Failed to get clould client properties. cloudId [%d]", static_cast<int>(cloudId));
        return f.end(rc);
    }
    auto c = clients.begin();
    for (auto r = nodeRoles.begin(); c != clients.end() && r != nodeRoles.end(); ++c, ++r) {
        if (*r & kEngineRoleBit) {
            engineClientId = *c;
            break;
        }
    }
    return f.end(0);
}
