// The instances that the application ids of one client and agent type use (read uncommitted).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppInstanceList_COLUMNS(COL) COL(id, i) COL(name, s257) COL(status, i)

KRDB_CURSOR(AppInstanceList, "AppInstanceList", "ii",
            "SET NOCOUNT ON \n"
            "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED \n"
            "declare @clId integer \n"
            "declare @atId integer \n"
            "set @clId = %d \n"
            "set @atId = %d \n"
            "SELECT DISTINCT INST.id, INST.name, INST.status FROM APP_InstanceName AS INST, APP_Application AS AP \n"
            "WHERE AP.clientId = @clId AND AP.appTypeId = @atId AND INST.id = AP.instance \n"
            "SET NOCOUNT OFF")
