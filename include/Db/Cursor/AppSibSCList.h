// The other subclients of a subclient's backup set that never carried a
// DEFAULT, DELETED or UNINSTALLED property, or carry a current one valued '0',
// in id order: callers list them as they come.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppSibSCList_COLUMNS(COL)                                                                        \
    COL(id, i) COL(name, s257) COL(status, i) COL(clientId, i) COL(appTypeId, i) COL(instanceId, i) \
    COL(backupsetId, i)

KRDB_CURSOR(AppSibSCList, "AppSibSCList", "i",
            "SET NOCOUNT ON \n"
            "set nocount on \n"
            "declare @scId integer \n"
            "set @scId = %d \n"
            "SELECT DISTINCT AP.id, AP.subclientName, SC.subclientStatus, AP.clientId, AP.appTypeId, \n"
            "AP.instance, AP.backupSet \n"
            "FROM APP_Application AS AP, APP_Application AS SC \n"
            "WHERE AP.backupSet = (SELECT backupset FROM APP_Application WHERE id = @scId) \n"
            "AND (AP.id = SC.id) AND (AP.id <> @scId) \n"
            "AND (NOT EXISTS (SELECT * FROM APP_SubClientProp scp WHERE scp.componentNameId = SC.id \n"
            "AND scp.attrname IN ('DEFAULT', 'DELETED', 'UNINSTALLED')) \n"
            "OR AP.id = (SELECT componentNameId FROM APP_SubClientProp WHERE componentNameId = SC.id \n"
            "AND attrName IN ('DEFAULT', 'DELETED', 'UNINSTALLED') \n"
            "AND APP_SubClientProp.modified = 0 AND APP_SubClientProp.attrVal = '0')) \n"
            "ORDER BY AP.id \n"
            "set nocount off \n"
            "SET NOCOUNT OFF")
