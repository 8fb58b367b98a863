// Removes a replication pair's properties for the file-replication subclient stand-in.
#include "applib/FileReplicationSubClient.h"

#include "Db/Tbl/APP_SubClientProp.h"
#include "db/layer/DBcodes.h"
#include "foundation/SqlSafe.h"

int FileReplicationSubClient::purgePairData(void* tran) {
    APP_SubClientProp pair(static_cast<DBtran*>(tran));
    // The doubled percent sign is formatted down to one, the LIKE wildcard after the prefix;
    // without a test on modified, retired rows match too.
    pair.setWhere("componentNameId = %lu AND attrName LIKE N'%s%%'", getSubclientId(),
                  krdb::sqlLikeLiteral(kPairPropertyPrefix).c_str());
    const int rc = pair.rowDelete();
    return rc == DB_NO_DATA ? 0 : rc;
}
