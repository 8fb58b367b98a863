// Taking members out of search clouds and removing whole clouds, with what
// hangs off them elsewhere: the aged content-index entries that name a node
// (archContentIndexingAged), the search client properties of a member client
// and its search-server cores (DMSSearchServerCoreInfo).
//
// Every removal follows the membership writes' rule (clouds::membershipWrite):
// on the caller's transaction as passed, or with none on one own transaction
// for the whole removal, rolled back when a step fails, so a failure partway
// leaves the clouds as they were. delCloudClient hands its transaction to the
// removals it calls, which then join it.
#include "catalog/AdaptersInterfaceDB.h"
#include "features/clouds/CloudCores.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "foundation/TableWrapper.h"

#include "foundation/AppConstants.h"
#include "applib/ApplProperty.h"
#include "applib/ClientProperties.h"
#include "applib/PropertiesList.h"

#include "Db/Proc/AppRemoveSearchEngine.h"
#include "Db/Tbl/APP_ComponentProp.h"
#include "Db/Tbl/ArchContentIndexingAged.h"
#include "Db/Tbl/DMSSearchServerCoreInfo.h"

namespace {

using ComponentProps = TableWrapper<APP_ComponentProp, APP_ComponentProp_t>;

using clouds::kNodeProperty;
constexpr unsigned long kCloudType = COMPONENT_SEARCH_CLOUD;
constexpr unsigned long kNodeType = COMPONENT_CLOUD_NODE;
// Properties of a member client kept as component properties under the
// client's id; they go with its node.
constexpr unsigned long kClientSearchProperty1 = 1025;
constexpr unsigned long kClientSearchProperty2 = 1026;

// The current node rows of a client in any cloud, and every node-level row
// (component type 3) below one of them. The tabs are part of the text.
#define KR_CLIENT_NODE_ROWS                                                                  \
    "componentType = %lu AND propertyTypeId = %lu AND longVal = %lu AND modified =0 \t\t\t\t\t\t\t  OR " \
    "componentType = %lu AND componentId in (SELECT id FROM APP_ComponentProp WHERE componentType = %lu AND " \
    "\t\t\t\t\t\t\t  longVal = %lu  AND propertyTypeId = %lu AND modified =0)"

// The search-related client properties of a member client, each with its
// data type and an empty value.
PropertiesList clientSearchProperties() {
    const struct {
        const std::string& name;
        int type;
    } kProps[] = {
        {KR_PROP_CLOUD_ID, 7},
        {KR_PROP_CLOUD_TYPE, 7},
        {KR_PROP_FAST_FREE_SPACE, 15},
        {KR_PROP_FAST_INDEX_SIZE, 15},
        {KR_PROP_FAST_QPS_URL, 1},
    };
    static const char* const kEngineSettings[] = {"FAST_platform", "FAST_hostname", "FAST_baseport",
                                                  "FAST_install-dir", "FAST_index-dir"};
    PropertiesList list;
    for (const auto& p : kProps) list.addToPropList(ApplProperty(p.name, p.type, "", 0));
    for (const char* name : kEngineSettings) list.addToPropList(ApplProperty(name, 1, "", 0));
    return list;
}

// Removes the list from one member client; a failure is logged and passed over.
void removeClientSearchProperties(OperationFrame& f, const PropertiesList& list, unsigned long clientId) {
    ClientProperties props(0);
    props.setClientId(clientId);
    if (props.removeProperties(list, f.tran(), nullptr) != 0)
        f.error("Failed to delete client Properties for node [%d]", static_cast<int>(clientId));
    else
        f.traceAt(3, "Successfully deleted client Properties for node [%d]", static_cast<int>(clientId));
}

}  // namespace

unsigned int AdaptersInterfaceDB::delArchContentIndexingAgedInfo(unsigned long clientId, unsigned long nodeRowId,
                                                                 std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::delArchContentIndexingAgedInfo", tran, err,
                               clouds::membershipWrite().success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        if (int rc = f.begin()) return rc;
        TableWrapper<ArchContentIndexingAged, ArchContentIndexingAged_t> aged(f.name(), f.tran());
        if (nodeRowId != 0)
            aged.setWhere("cloudid in (SELECT id FROM APP_ComponentProp WHERE (ComponentType = %lu AND ComponentID = %lu) "
                          "OR id = %lu)",
                          kNodeType, nodeRowId, nodeRowId);
        else
            aged.setWhere("cloudid in (SELECT id FROM APP_ComponentProp WHERE componentType = %lu AND propertyTypeId = %lu "
                          "AND longVal = %lu AND modified =0 \t\t\t\t\t\t\t  OR componentId in (SELECT id FROM "
                          "APP_ComponentProp WHERE componentType = %lu AND \t\t\t\t\t\t\t  longVal = %lu  AND "
                          "propertyTypeId = %lu AND modified =0))",
                          kCloudType, kNodeProperty, clientId, kCloudType, clientId, kNodeProperty);
        // 100 (nothing matched) changed nothing: ending as a failure only rolls
        // back an own transaction that holds no change.
        return static_cast<unsigned int>(f.end(aged.rowDelete(&err)));
    });
}

unsigned int AdaptersInterfaceDB::deleteAppEntriesForCloud(unsigned long nodeClientId, unsigned long cloudId,
                                                           std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::deleteAppEntriesForCloud", tran, err,
                               clouds::membershipWrite().level(3).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        if (cloudId != 0)
            f.enter("Starting to delete search engine cloudId [%d]", static_cast<int>(cloudId));
        else
            f.enter("Starting to delete search engine node [%d]", static_cast<int>(nodeClientId));
        if (int rc = f.begin()) {
            f.error("Failed to intialize transaction. ErrorCode [%d] - [%s]", rc, err.c_str());
            return static_cast<unsigned int>(rc);
        }

        const PropertiesList list = clientSearchProperties();
        int rc = 0;
        bool removeCores = true;
        if (nodeClientId != 0) {
            removeClientSearchProperties(f, list, nodeClientId);
        } else {
            ComponentProps nodes(f.name(), f.tran());
            nodes.setWhere("propertyTypeId= %lu AND ComponentID = %lu", kNodeProperty, cloudId);
            int code = 0;
            const int count = nodes.getRowsInTable(code, true, &err);
            if (count == -1 && code != DB_NO_DATA) {
                rc = code;
                removeCores = false;
            } else {
                if (count <= 0) {
                    f.traceAt(5, "No any node exists for the cloudId [%d]", static_cast<int>(cloudId));
                } else {
                    // The members' properties go before the node rows that name
                    // the members. A member that cannot be read is passed over.
                    const int read = f.fetchAll(nodes, [&](const APP_ComponentProp_t& node) {
                        if (node.longVal >= 1) removeClientSearchProperties(f, list, static_cast<unsigned long>(node.longVal));
                    });
                    if (read != 0 && f.failedStep() == OperationFrame::ReadStep::Fetch)
                        f.error("ERROR errorCode[%d] - [%s] Fetching clientId from App_componentProp table. Fetch Cursor "
                                "Failed",
                                read, err.c_str());
                }
                // The cloud's node rows, the cloud row itself and the role rows of its nodes.
                nodes.setWhere("(ComponentType = %lu AND ComponentID = %lu) OR id = %lu OR (ComponentType = %lu AND "
                               "ComponentID IN (SELECT id FROM APP_ComponentProp (NOLOCK) WHERE propertyTypeId= 1008 AND "
                               "ComponentID = %lu))",
                               kCloudType, cloudId, cloudId, kNodeType, cloudId);
                rc = nodes.rowDelete(&err);
                if (rc == 0)
                    f.traceAt(5, "Successfully deleted Component Properties for cloudId [%d]", static_cast<int>(cloudId));
                else if (rc == DB_NO_DATA)
                    f.traceAt(5, "Component Properties not found for cloudId [%d]", static_cast<int>(cloudId));
                else
                    removeCores = false;
            }
        }

        if (removeCores) {
            TableWrapper<DMSSearchServerCoreInfo, DMSSearchServerCoreInfo_t> cores(f.name(), f.tran());
            if (nodeClientId != 0)
                cores.setWhere("clientId = %lu", nodeClientId);
            else
                cores.setWhere("cloudid = %lu", cloudId);
            int code = 0;
            const int count = cores.getRowsInTable(code, true, &err);
            if (count == -1 && code != DB_NO_DATA) {
                rc = code;
            } else if (count > 0) {
                rc = cores.rowDelete(&err);
                if (rc == 0) f.traceAt(5, "Successfully deleted entries from DMSSearchServerCoreInfo table");
            } else {
                rc = 0;
                f.traceAt(5, "No entries found into  DMSSearchServerCoreInfo table");
            }
        }

        if (rc != 0 && rc != DB_NO_DATA) {
            f.error("Failed to delete search cloud / node . ErrorCode [%d] - [%s]", rc, err.c_str());
            return static_cast<unsigned int>(f.end(rc));
        }
        if (nodeClientId != 0)
            f.traceVia(FrameTrace::DebugUnlevelled, 0, "Successfully deleted search engine node [%lu].", nodeClientId);
        else
            f.traceVia(FrameTrace::DebugUnlevelled, 0, "Successfully deleted search engine cloud [%lu].", cloudId);
        return static_cast<unsigned int>(f.end(0));
    });
}

unsigned int AdaptersInterfaceDB::delCloudClient(unsigned long clientId, unsigned long cloudId, std::string& err,
                                                 void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::delCloudClient", tran, err, clouds::membershipWrite(),
                               [&](OperationFrame& f) -> unsigned int {
        if (int rc = f.begin()) return rc;
        int rc = 0;
        {
            ComponentProps rows(f.name(), f.tran());
            unsigned long nodeRowId = 0;
            if (cloudId != 0) {
                rows.setWhere("componentType = %lu AND componentId = %lu  AND propertyTypeId = %lu AND longVal = %lu AND "
                              "modified =0",
                              kCloudType, cloudId, kNodeProperty, clientId);
                rc = f.getOneRow(rows, [&](const APP_ComponentProp_t& node) {
                    nodeRowId = static_cast<unsigned long>(static_cast<long>(node.id));
                });
                // Not a member (100): nothing failed, so no error text.
                if (rc == DB_NO_DATA) err.clear();
                if (rc == 0)
                    // The node's role rows, the node row, and the client's own
                    // search properties.
                    rows.setWhere("(ComponentType = %lu AND ComponentID = %lu) OR id = %lu OR (ComponentID = %lu AND "
                                  "propertyTypeId IN ( %lu, %lu)) ",
                                  kNodeType, nodeRowId, nodeRowId, clientId, kClientSearchProperty1,
                                  kClientSearchProperty2);
            } else {
                // Every current node row of the client and the node-level rows
                // below them; a row of another kind whose component id happens to
                // equal a node row's id belongs to something else and stays.
                rows.setWhere(KR_CLIENT_NODE_ROWS, kCloudType, kNodeProperty, clientId, kNodeType, kCloudType, clientId,
                              kNodeProperty);
            }
            // The aged entries first: their conditions read the node rows.
            if (rc == 0) {
                rc = static_cast<int>(delArchContentIndexingAgedInfo(clientId, nodeRowId, err, f.tran()));
                if (rc == DB_NO_DATA) rc = 0;
            }
            if (rc == 0 && clientId != 0) {
                rc = static_cast<int>(deleteAppEntriesForCloud(clientId, 0, err, f.tran()));
                if (rc == DB_NO_DATA) rc = 0;
                if (rc != 0)
                    f.error("Failed to delete entries from HB db for search engine node [%d]. ErrorCode [%d] - [%s]",
                            static_cast<int>(clientId), rc, err.c_str());
            }
            if (rc == 0) {
                rc = rows.rowDelete(&err);
                if (rc == DB_NO_DATA) rc = 0;
            }
        }
        if (rc != 0) f.error("errorCode [%d] - [%s]", rc, err.c_str());
        return static_cast<unsigned int>(f.end(rc));
    });
}

unsigned int AdaptersInterfaceDB::deleteCloud(unsigned int cloudId, std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::deleteCloud", tran, err, clouds::membershipWrite().level(3),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with cloudId [%d]", static_cast<int>(cloudId));
        if (int rc = f.begin()) return rc;
        if (cloudId == 0) return static_cast<unsigned int>(f.end(0));

        SprocWrapper<AppRemoveSearchEngine, AppRemoveSearchEngine_t> remove(f.name(), f.tran());
        remove.getCursor()->setValues(static_cast<int>(cloudId));
        int errorCode = 0;
        std::string errorText;
        int rc = f.getOneRow(remove, [&](const AppRemoveSearchEngine_t& r) {
            errorCode = r.o_errorCode;
            errorText = r.o_errorString;
        });
        // An error the procedure answers is a failure too: what it did is undone.
        if (rc == 0 && errorCode != 0) {
            rc = errorCode;
            err = errorText;
        } else if (rc != 0) {
            errorText = remove.getCursor()->getDataPtr()->o_errorString;
        }
        if (rc != 0) {
            f.error("Failed to delete cloudId [%d].errorCode [%d] - [%s]", static_cast<int>(cloudId), rc,
                    errorText.c_str());
            return static_cast<unsigned int>(f.end(rc));
        }
        return static_cast<unsigned int>(f.end(0));
    });
}
