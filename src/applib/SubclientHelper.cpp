// Reads a subclient's deletion time for the subclient helper stand-in.
#include "applib/SubclientHelper.h"

#include "Db/Tbl/APP_Application.h"
#include "db/layer/DBtable.h"

int SubclientHelper::getDeletedTime(unsigned long subclientId, long& deletedTime, void* tran) {
    deletedTime = 0;
    APP_Application row(static_cast<DBtran*>(tran));
    row.setWhere("id = %lu", subclientId);
    int rc = getOneRow(&row, false, -1, 0);
    if (rc != 0) return rc;
    deletedTime = static_cast<long>(row.getDataPtr()->modified);
    return 0;
}
