// Cascaded delete, subclient step: marks the subclients below the root
// deconfigured (subclientStatus bit 0x2) and gives each one without a
// current "Subclient Deconfigured Time" that property, holding the
// database's current time. Parameters: root id, client, level, time stamp.
#pragma once
#include "Db/Cursor/AppDelAllBatch.h"
#include "foundation/KRDBBinding.h"

#define AppDelAllSCs_COLUMNS(COL) COL(nullid, i)

KRDB_CURSOR(AppDelAllSCs, "AppDelAllSCs", "iiii",
            KR_DELALL_HEAD
            "DECLARE @unixTimeNow BIGINT, @unixTimeText nvarchar(20)\n"
            "SET @unixTimeNow = dbo.getUnixTime(GetUTCDate())\n"
            "SET @unixTimeText = CAST(@unixTimeNow AS nvarchar(20))\n"
            "UPDATE APP_Application SET subclientStatus = subclientStatus | 2\n"
            " WHERE id IN (" KR_DELALL_SELECT("id", "") ")\n"
            "MERGE INTO APP_SubClientProp AS SCP\n"
            "USING (" KR_DELALL_SELECT("id", " AND (subclientStatus & 2) = 2") ") AS AP\n"
            "   ON SCP.componentNameId = AP.id AND SCP.cs_attrName = checksum(N'Subclient Deconfigured Time')\n"
            "      AND SCP.modified = 0\n"
            " WHEN NOT MATCHED BY TARGET THEN\n"
            "   INSERT (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)\n"
            "   VALUES (AP.id, N'Subclient Deconfigured Time', 10, @unixTimeText, @unixTimeNow, 0, 0);\n"
            KR_DELALL_TAIL)
