// The analytics test shared by the property read and the member list: a
// cloud is an analytics cloud when one of its cores has role 2 in
// DMSCloudCoreRole; its one node is then the client of its core.
#pragma once
#include "Db/Tbl/DMSSearchServerCoreInfo.h"
#include "db/DBtran.h"

#include <string>

namespace clouds {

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
