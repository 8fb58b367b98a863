// The client-group stand-in: the group's row of APP_ClientGroup.
#include "applib/KRClientGroup.h"

#include "Db/Tbl/APP_ClientGroup.h"
#include "db/layer/DBtable.h"

int KRClientGroup::getName(std::string& name, void* tran) {
    APP_ClientGroup group(static_cast<DBtran*>(tran));
    group.setWhere("id = %lu", m_id);
    int rc = getOneRow(&group, false, -1, 0);
    // DB_MULTIPLE_ROWS counts as found too, so callers see 0 as the one success code; every other
    // code returns before name is touched.
    if (rc == 0 || rc == DB_MULTIPLE_ROWS) {
        name = group.getDataPtr()->name;
        return 0;
    }
    return rc;
}
