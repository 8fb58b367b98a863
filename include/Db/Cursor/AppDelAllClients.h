// Cascaded delete, client-marker step: on client @id, first removes the
// current '0' markers of the names about to be set, then adds one current
// '1' marker per agent type ("sys:apptype: deleted <type>"), one
// "PlatformDeleted 4" and one "deleted", each only when no current '1'
// marker of that name exists. Parameters: client, client, level (unused),
// time stamp.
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
            "SELECT DISTINCT AP.clientId, N'sys:apptype: deleted ' + LTRIM(STR(AP.appTypeId)), 2, 1, @timeStamp, 0\n"
            "  FROM APP_Application AP WITH(NOLOCK)\n"
            " WHERE AP.clientId = @id AND NOT EXISTS (SELECT 1 FROM APP_ClientProp CP\n"
            "        WHERE CP.componentNameId = AP.clientId\n"
            "          AND CP.attrName = N'sys:apptype: deleted ' + LTRIM(STR(AP.appTypeId))\n"
            "          AND CP.attrVal = '1' AND CP.modified = 0)\n"
            " ORDER BY AP.clientId\n"
            "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified)\n"
            "SELECT DISTINCT AP.clientId, N'PlatformDeleted 4', 2, 1, @timeStamp, 0\n"
            "  FROM APP_Application AP WITH(NOLOCK)\n"
            " WHERE AP.clientId = @id AND NOT EXISTS (SELECT 1 FROM APP_ClientProp CP\n"
            "        WHERE CP.componentNameId = AP.clientId AND CP.attrName = N'PlatformDeleted 4'\n"
            "          AND CP.attrVal = '1' AND CP.modified = 0)\n"
            " ORDER BY AP.clientId\n"
            "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified)\n"
            "SELECT DISTINCT AP.clientId, N'deleted', 2, 1, @timeStamp, 0\n"
            "  FROM APP_Application AP WITH(NOLOCK)\n"
            " WHERE AP.clientId = @id AND NOT EXISTS (SELECT 1 FROM APP_ClientProp CP\n"
            "        WHERE CP.componentNameId = AP.clientId AND CP.attrName = N'deleted'\n"
            "          AND CP.attrVal = '1' AND CP.modified = 0)\n"
            " ORDER BY AP.clientId\n"
            KR_DELALL_TAIL)
