// The client that backs a subclient up: the client whose network host name
// is the subclient's current "Proxy Host" property, else the subclient's own
// client; no row when neither is found.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetBackupHost_COLUMNS(COL) COL(r_clientId, i)

KRDB_CURSOR(AppGetBackupHost, "AppGetBackupHost", "i",
            "SET NOCOUNT ON \n"
            "DECLARE @clientId int, @appId int \n"
            "SET @appId = %d \n"
            "IF EXISTS (SELECT 1 FROM APP_SubClientProp WHERE attrName = N'Proxy Host' AND componentnameId = @appId "
            "AND modified = 0) \n"
            "\tSELECT id AS r_clientId FROM APP_Client WHERE net_hostname IN (SELECT attrVal FROM APP_SubClientProp "
            "WHERE attrName = N'Proxy Host' AND componentnameId = @appId AND modified = 0) \n"
            "ELSE \n"
            "\tSELECT clientid AS r_clientId FROM APP_Application WHERE id = @appId \n"
            "SET NOCOUNT OFF")
