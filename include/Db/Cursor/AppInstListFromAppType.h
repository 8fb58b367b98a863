// The instances of one agent type on every client, each once.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppInstListFromAppType_COLUMNS(COL) COL(id, i) COL(name, s129) COL(status, i)

KRDB_CURSOR(AppInstListFromAppType, "AppInstListFromAppType", "i",
            "SET NOCOUNT ON \n"
            "select distinct APP_InstanceName.id, APP_InstanceName.name , APP_InstanceName.status \n"
            "from APP_InstanceName, APP_Application \n"
            "where APP_Application.appTypeId = %d AND APP_Application.instance = APP_InstanceName.id \n"
            "SET NOCOUNT OFF")
