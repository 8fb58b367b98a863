// How many clients have encryption switched on: current client properties
// "Encrypt: encryption" holding the text 1.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetEncryptedClient_COLUMNS(COL) COL(count, i)

KRDB_CURSOR(AppGetEncryptedClient, "AppGetEncryptedClient", "",
            "SET NOCOUNT ON\nset nocount on\nDECLARE @count integer\n"
            "set @count = (select count(*) from APP_ClientProp where attrName = N'Encrypt: encryption' AND modified "
            "= 0 and attrVal = N'1')\n"
            "select @count\nset nocount off\nSET NOCOUNT OFF")
