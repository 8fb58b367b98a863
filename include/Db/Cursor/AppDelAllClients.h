// Cascaded delete, client-marker step: on client @id, first removes the
// current '0' markers of the names about to be set, then adds one current
// '1' marker per agent type ("sys:apptype: deleted <type>"), one
// "PlatformDeleted 4" and one "deleted", each only when no current '1'
// marker of that name exists and the client has an application id.
// Parameters: client, client, level (unused), time stamp.
//
// Each marker name is tested once, not once per application id of the
// client: the agent types are made distinct before their names are built
// (the names are made distinct again, so two types that print alike still
// give one row), and the two fixed markers are one conditional row each.
#pragma once
#include "Db/Cursor/AppDelAllBatch.h"
#include "foundation/KRDBBinding.h"

#define AppDelAllClients_COLUMNS(COL) COL(nullid, i)

KRDB_CURSOR(AppDelAllClients, "AppDelAllClients", "iiii",
            KR_DELALL_HEAD
            "DELETE FROM APP_ClientProp\n"
            " WHERE componentNameId = @id AND attrType = 2 AND attrVal = '0' AND modified = 0\n"
            "   AND (attrName IN (N'sys:apptype: deleted ' + LTRIM(STR(@id)), N'PlatformDeleted 4', N'deleted')\n"
            "        OR attrName IN (SELECT N'sys:apptype: deleted ' + LTRIM(STR(appTypeId))\n"
            "                          FROM APP_Application WITH(NOLOCK) WHERE clientId = @id))\n"
            "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified)\n"
            "SELECT DISTINCT CAST(@id AS int), T.attrName, 2, N'1', CAST(@timeStamp AS int), 0\n"
            "  FROM (SELECT N'sys:apptype: deleted ' + LTRIM(STR(A.appTypeId)) AS attrName\n"
            "          FROM (SELECT DISTINCT appTypeId FROM APP_Application WITH(NOLOCK) WHERE clientId = @id) A) T\n"
            " WHERE NOT EXISTS (SELECT 1 FROM APP_ClientProp CP\n"
            "        WHERE CP.componentNameId = @id AND CP.attrName = T.attrName\n"
            "          AND CP.attrVal = '1' AND CP.modified = 0)\n"
            "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified)\n"
            "SELECT @id, N'PlatformDeleted 4', 2, 1, @timeStamp, 0\n"
            " WHERE EXISTS (SELECT 1 FROM APP_Application WITH(NOLOCK) WHERE clientId = @id)\n"
            "   AND NOT EXISTS (SELECT 1 FROM APP_ClientProp CP\n"
            "        WHERE CP.componentNameId = @id AND CP.attrName = N'PlatformDeleted 4'\n"
            "          AND CP.attrVal = '1' AND CP.modified = 0)\n"
            "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified)\n"
            "SELECT @id, N'deleted', 2, 1, @timeStamp, 0\n"
            " WHERE EXISTS (SELECT 1 FROM APP_Application WITH(NOLOCK) WHERE clientId = @id)\n"
            "   AND NOT EXISTS (SELECT 1 FROM APP_ClientProp CP\n"
            "        WHERE CP.componentNameId = @id AND CP.attrName = N'deleted'\n"
            "          AND CP.attrVal = '1' AND CP.modified = 0)\n"
            KR_DELALL_TAIL)
