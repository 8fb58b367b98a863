// The instances in use by some application id whose current DB2 default data, index or command-line
// storage-policy property names one archive group.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppInstanceListSP_COLUMNS(COL) COL(id, i)

KRDB_CURSOR(AppInstanceListSP, "AppInstanceListSP", "i",
            "SET NOCOUNT ON \n"
            "set nocount on \n"
            "declare @spID integer \n"
            "set @spID = %d \n"
            "SELECT DISTINCT componentNameId FROM APP_InstanceProp \n"
            "WHERE (attrName = 'DB2 Default Data SP ' OR attrName = 'DB2 Default Index SP' \n"
            "OR attrName = 'DB2 Default Command Line SP') AND (modified = 0) \n"
            "AND componentNameId IN (SELECT DISTINCT instance FROM APP_Application) \n"
            "AND (attrVal = CAST(@spID AS nvarchar(20))) \n"
            "set nocount off \n"
            "SET NOCOUNT OFF")
