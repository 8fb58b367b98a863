// Cascaded delete, archive-group step, on the subclients of client @clientId
// below the root: retires their current "last data SP" and "last log SP"
// properties and records the data and log archive groups in new ones; at
// the client level (or for the DB2 agent types 37 and 62) keeps each
// instance's "DB2 Default ... SP" value in its "Last DB2 Default ... SP"
// property and sets the default to '1'; then resets both archive groups to 1.
// Parameters: root id, client, level, time stamp.
#pragma once
#include "Db/Cursor/AppDelAllBatch.h"
#include "foundation/KRDBBinding.h"

#define AppDelAllAppIds_COLUMNS(COL) COL(nullid, i)

// The subclients of @clientId whose column of the level is @id (a searched
// CASE: a bound value as a simple CASE's operand has no type an engine that
// types parameters by their place could give it).
#define KR_DELALL_CLIENT_ROWS                                                                          \
    "clientId = @clientId AND @id = CASE WHEN @level = 1 THEN clientId WHEN @level = 2 THEN appTypeId " \
    "WHEN @level = 3 THEN instance WHEN @level = 4 THEN backupset WHEN @level = 5 THEN id END"

#define KR_DELALL_LAST_SP(NAME, COLUMN)                                                                \
    "UPDATE APP_SubClientProp SET modified = @timeStamp\n"                                             \
    " WHERE attrName = N'" NAME "' AND modified = 0\n"                                                 \
    "   AND componentNameId IN (SELECT id FROM APP_Application WITH(NOLOCK) WHERE " KR_DELALL_CLIENT_ROWS ")\n" \
    "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified)\n" \
    "SELECT DISTINCT AP.id, N'" NAME "', 10, AP." COLUMN ", CAST(@timeStamp AS int), 0\n"             \
    "  FROM APP_Application AP WITH(NOLOCK)\n"                                                         \
    " WHERE AP." KR_DELALL_CLIENT_ROWS "\n"                                                            \
    "   AND NOT EXISTS (SELECT 1 FROM APP_SubClientProp SCP WHERE SCP.componentNameId = AP.id\n"       \
    "                      AND SCP.attrName = N'" NAME "' AND SCP.modified = 0)\n"                     \
    " ORDER BY AP.id\n"

KRDB_CURSOR(AppDelAllAppIds, "AppDelAllAppIds", "iiii",
            KR_DELALL_HEAD
            KR_DELALL_LAST_SP("last data SP", "dataArchGrpId")
            KR_DELALL_LAST_SP("last log SP", "logArchGrpID")
            "IF @level = 1 OR (@level = 2 AND (@id = 37 OR @id = 62))\n"
            "BEGIN\n"
            "  DECLARE @propId int\n  DECLARE @componentNameId int\n  DECLARE @attrVal nvarchar(1024)\n"
            "  DECLARE @propName nvarchar(256)\n  DECLARE @n int\n"
            "  SET @n = 1\n"
            "  WHILE @n <= 3\n"
            "  BEGIN\n"
            "    SET @propName = CASE WHEN @n = 1 THEN N'DB2 Default Data SP' WHEN @n = 2 THEN N'DB2 Default Index SP'\n"
            "                    ELSE N'DB2 Default Command Line SP' END\n"
            "    DECLARE GetDB2InstanceProp CURSOR LOCAL FOR\n"
            "      SELECT id, componentNameId, attrVal FROM APP_InstanceProp\n"
            "       WHERE attrName = @propName AND modified = 0\n"
            "         AND componentNameId IN (SELECT instance FROM APP_Application WITH(NOLOCK)\n"
            "              WHERE clientId = @clientId\n"
            "                AND @id = CASE WHEN @level = 1 THEN clientId WHEN @level = 2 THEN appTypeId\n"
            "                               WHEN @level = 3 THEN instance END)\n"
            "    OPEN GetDB2InstanceProp\n"
            "    FETCH NEXT FROM GetDB2InstanceProp INTO @propId, @componentNameId, @attrVal\n"
            "    WHILE @@FETCH_STATUS = 0\n"
            "    BEGIN\n"
            "      IF EXISTS (SELECT 1 FROM APP_InstanceProp\n"
            "                  WHERE componentNameId = @componentNameId AND attrName = N'Last ' + @propName)\n"
            "        UPDATE APP_InstanceProp SET attrVal = @attrVal\n"
            "         WHERE componentNameId = @componentNameId AND attrName = N'Last ' + @propName\n"
            "      ELSE\n"
            "        INSERT INTO APP_InstanceProp (componentNameId, attrName, attrType, attrVal, created, modified)\n"
            "        VALUES (@componentNameId, N'Last ' + @propName, 7, @attrVal, @timeStamp, 0)\n"
            "      UPDATE APP_InstanceProp SET attrVal = '1' WHERE id = @propId\n"
            "      FETCH NEXT FROM GetDB2InstanceProp INTO @propId, @componentNameId, @attrVal\n"
            "    END\n"
            "    CLOSE GetDB2InstanceProp\n"
            "    DEALLOCATE GetDB2InstanceProp\n"
            "    SET @n = @n + 1\n"
            "  END\n"
            "END\n"
            "UPDATE APP_Application SET dataArchGrpId = 1, logArchGrpID = 1\n"
            " WHERE " KR_DELALL_CLIENT_ROWS "\n"
            KR_DELALL_TAIL)
