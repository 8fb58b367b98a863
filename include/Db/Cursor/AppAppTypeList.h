// The agents of one client: agent-type code and name, and the agent's status on that client.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppAppTypeList_COLUMNS(COL) COL(apptypecode, i) COL(apptypename, s129) COL(status, i)

KRDB_CURSOR(AppAppTypeList, "AppAppTypeList", "i",
            "SET NOCOUNT ON \n"
            "declare @client_id integer \n"
            "set @client_id = %d \n"
            "SELECT APP_WLAName.appTypeId , APP_wLAType.name , APP_WLAName.status FROM APP_WLAName , APP_wLAType \n"
            "WHERE (APP_WLAName.appTypeId = APP_wLAType.type) AND (APP_WLAName.clientId = @client_id) \n"
            "SET NOCOUNT OFF")
