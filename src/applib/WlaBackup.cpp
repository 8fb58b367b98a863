// The RAC discovery filter of the agent backup library stand-in.
#include "applib/WlaBackup.h"

#include "applib/ClientProperties.h"
#include "applib/RacRequestFields.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtable.h"
#include "util/FXString.h"

#include "Db/Cursor/AppGetRacClusterInstances.h"

#include <string>

using namespace racfields;

// Compares the databases one cluster node reports with the instances already registered for that
// cluster. The physical client's company and the cluster name select the instances, which are
// collected first and then matched by name against each reported database. A database error
// returns before any database is marked or `existing` grows, and a null node is a success with
// nothing done.
int WlaBackup::filterOldRACEntitiesFromDiscoverListForClient(Wla::DiscoverRACNode* node,
                                                             unsigned long physicalClientId,
                                                             std::vector<App::InstanceInformation>& existing, bool,
                                                             void* tran) {
    if (!node) return 0;
    long companyId = -1;
    if (int rc = ClientProperties(physicalClientId).getAssociatedCompanyId(companyId, tran)) return rc;
    const std::string cluster = getText(*node, kClusterName);
    // Company 5 turns cluster "rac1" into "rac1_5". A negative id, the initial value, gives
    // "rac1_0", though the cursor below still receives the negative id itself.
    const std::string suffixed = cluster + "_" + std::to_string(companyId < 0 ? 0 : companyId);

    AppGetRacClusterInstances instances(static_cast<DBtran*>(tran));
    instances.setValues(cluster.c_str(), suffixed.c_str(), static_cast<int>(companyId));
    std::vector<App::InstanceInformation> found;
    int count = 0;
    for (;;) {
        int rc = getNextRow(&instances, &count, -1, 0);
        if (rc == DB_NO_DATA) break;
        if (rc != DB_SUCCESS) return rc;
        const AppGetRacClusterInstances_t* r = instances.getDataPtr();
        App::InstanceInformation info;
        CNMessageBase& entity = object<KrEntities::InstanceEntity>(info, kInstance, true);
        setInt(entity, kInstanceId, r->instanceId);
        setText(entity, kInstanceName, r->instanceName);
        setInt(entity, kInstanceClientId, r->clientId);
        found.push_back(info);
    }

    for (CNMessageBase& db : list(*node, kDatabases, true)) {
        const std::string name = getText(db, kDbName), second = getText(db, kSecondName);
        int64_t owner = 0;
        // The first matching instance decides the owner. The second name is compared only when it
        // is filled, since an empty one would match an instance without a name.
        for (App::InstanceInformation& info : found) {
            CNMessageBase& entity = object<KrEntities::InstanceEntity>(info, kInstance, false);
            const std::string instanceName = getText(entity, kInstanceName);
            if (FXString::CompareNoCase(instanceName, name) == 0 ||
                (!second.empty() && FXString::CompareNoCase(instanceName, second) == 0)) {
                owner = getInt(entity, kInstanceClientId);
                break;
            }
        }
        // Owner 0 stands for no match, so the pseudo client id is written only for a database that
        // was found.
        setInt(db, kIsNewDB, owner == 0 ? 1 : 0);
        if (owner != 0) setInt(db, kDbPseudoClientId, owner);
    }
    existing.insert(existing.end(), found.begin(), found.end());
    return 0;
}
