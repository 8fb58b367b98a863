// The instances that the application ids of one client and agent type use (read without waiting for writers).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppInstList_COLUMNS(COL) COL(instance_code, i) COL(instance_name, s257) COL(status, i)

KRDB_CURSOR(AppInstList, "AppInstList", "ii",
            "SET NOCOUNT ON \n"
            "declare @client_id integer \n"
            "declare @apptype integer \n"
            "set @client_id = %d \n"
            "set @apptype = %d \n"
            "SELECT DISTINCT APP_InstanceName.id, APP_InstanceName.name, APP_InstanceName.status \n"
            "FROM APP_Application WITH(NOLOCK), APP_InstanceName WITH(NOLOCK) \n"
            "WHERE APP_Application.clientId = @client_id AND APP_Application.appTypeId = @apptype \n"
            "AND APP_Application.instance = APP_InstanceName.id \n"
            "SET NOCOUNT OFF")
