// Stand-in for the platform's agent backup library: what a RAC discovery
// run compares its node's report against.
#pragma once
#include "xmlmsg/Messages.h"

#include <vector>

class WlaBackup {
public:
    WlaBackup() = default;
    virtual ~WlaBackup() = default;

    // The cluster's registered RAC databases and the report of one node: the
    // instances of agent type 80 of the cluster's RAC pseudo clients (named
    // after the cluster, plain or with the physical client's company as
    // "_<company>" (0 for none), of that same company) are appended to
    // `existing` as App::InstanceInformation (instance id, name, owning
    // client). Every database the node reports stays in its list, marked
    // existing (isNewDB 0, pseudoClientId its instance's owner) when an
    // instance carries its name or second name (case ignored), else new
    // (isNewDB 1). 0, or the database layer's code. The flag is the
    // platform's and not used; `tran` is a DBtran* or null.
    int filterOldRACEntitiesFromDiscoverListForClient(Wla::DiscoverRACNode* node, unsigned long physicalClientId,
                                                      std::vector<App::InstanceInformation>& existing, bool,
                                                      void* tran);
};
