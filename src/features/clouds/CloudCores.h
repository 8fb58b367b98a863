// What the cloud operations share: the analytics test of the property read
// and the member list (a cloud is an analytics cloud when one of its cores
// has role 2 in DMSCloudCoreRole; its one node is then the client of its
// core), and the transaction rule of the membership writes and removals.
#pragma once
#include "Db/Tbl/DMSSearchServerCoreInfo.h"
#include "db/layer/DBtran.h"
#include "foundation/OperationFrame.h"

#include <string>

namespace clouds {

// Membership writes and removals: on the caller's transaction as passed, or
// with none on one own transaction for the whole operation, committed on
// success and rolled back on failure, so a cloud is never left half changed.
inline FrameOptions membershipWrite() {
    return FrameOptions().writes().end(FrameEnd::CommitOrRollback).success(kCompletedNoPeriod);
}

// Properties of the cloud model in the component-property store: a member
// node (a current row of the cloud, component type 2, value: the client id)
// and a node's role (component type 3 under the node row's id).
constexpr unsigned long kNodeProperty = 1008;
constexpr unsigned long kRoleProperty = 1009;

// The role reported for the node of an analytics cloud.
constexpr unsigned long kAnalyticsNodeRole = 31;

// The number of the cloud's cores counted on tran when the cloud is an
// analytics cloud (0 otherwise); -1 on failure, with the database code in
// code and its text in text.
inline int countAnalyticsCores(DBtran* tran, unsigned long cloudId, int& code, std::string& text) {
    DMSSearchServerCoreInfo cores(tran);
    cores.setWhere("CloudId in (select CloudId from DMSCloudCoreRole WITH (NOLOCK) WHERE roleId=2) AND CloudId = %lu",
                   cloudId);
    code = 0;
    const int n = cores.getRowsInTable(&code, true);
    if (n == -1) text = cores.getErrorStr(code);
    return n;
}

}  // namespace clouds
