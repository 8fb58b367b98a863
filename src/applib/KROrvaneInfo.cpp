// Reads the local Orvane's id for the Orvane information stand-in.
#include "applib/KROrvaneInfo.h"

#include "Db/Tbl/APP_Orvane.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtable.h"

int KROrvaneInfo::setFocus(const std::string& focus) {
    (void)m_platform;
    // The focus is stored even when empty; only the return value tells the caller.
    m_focus = focus;
    return focus.empty() ? 0 : 1;
}

unsigned long KROrvaneInfo::id() {
    APP_Orvane orvane(nullptr);
    orvane.setWhere("parentId = 0 OR parentId = id");
    // Ascending order makes the single row fetched the one with the smallest id.
    orvane.setOrderBy("id");
    int rc = getOneRow(&orvane, false, -1, 0);
    // Callers cannot tell a failed read from no row: both give 0.
    if (rc != DB_SUCCESS && rc != DB_MULTIPLE_ROWS) return 0;
    return static_cast<unsigned long>(static_cast<long>(orvane.getDataPtr()->id));
}
