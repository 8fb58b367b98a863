// The clients that have a platform of one type, once per platform row.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppPlatTypeClientList_COLUMNS(COL) COL(clientId, i) COL(clientName, s257)

KRDB_CURSOR(AppPlatTypeClientList, "AppPlatTypeClientList", "i",
            "SET NOCOUNT ON \n\tselect APP_Client.id, APP_Client.name \n\t  from APP_Client, APP_Platform \n\t    "
            "where APP_Client.id = APP_Platform.clientId and \n\t\tplatformType = %d \n\tSET NOCOUNT OFF")
