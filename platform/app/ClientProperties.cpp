// Reads a client's version text from its current client property.
#include "app/ClientProperties.h"

#include "Db/Tbl/APP_ClientProp.h"
#include "db/DBcodes.h"
#include "db/DBtable.h"

int ClientProperties::getVersionInfo(std::string& version, void* tran) {
    APP_ClientProp props(static_cast<DBtran*>(tran));
    props.setWhere("componentNameId = %lu AND attrName = '%s' AND modified = 0", m_clientId, kVersionProperty);
    int rc = getOneRow(&props, false, -1, 0);
    if (rc != 0 && rc != DB_MULTIPLE_ROWS) return rc;
    version = props.getDataPtr()->attrVal;
    return 0;
}
