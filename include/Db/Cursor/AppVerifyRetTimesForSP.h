// The subclients of one data archive group whose current "Mailbox Archival
// Time" is later than a retention time, with the names of their client,
// agent type, instance, backup set and their own. Parameters: archive
// group, retention time.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppVerifyRetTimesForSP_COLUMNS(COL) \
    COL(appId, i) COL(clientName, s513) COL(appTypeName, s513) COL(instName, s513) COL(bsetName, s513) COL(scName, s513)

KRDB_CURSOR(AppVerifyRetTimesForSP, "AppVerifyRetTimesForSP", "ii",
            "SET NOCOUNT ON\n"
            "DECLARE @spId int\nDECLARE @retTime int\n"
            "SET @spId = %d\nSET @retTime = %d\n"
            "SELECT AP.id, CL.name AS ClientName, [AT].name AS ATName, INST.name AS InstName,\n"
            "       BSET.name AS BSetName, AP.subclientName AS SCName\n"
            "  FROM APP_Application AP\n"
            "  INNER JOIN APP_SubClientProp SCP ON AP.id = SCP.componentNameId\n"
            "  INNER JOIN APP_Client CL ON AP.clientId = CL.id\n"
            "  INNER JOIN APP_wLAType [AT] ON AP.appTypeId = [AT].type\n"
            "  INNER JOIN APP_InstanceName INST ON AP.instance = INST.id\n"
            "  INNER JOIN APP_BackupSetName BSET ON AP.backupSet = BSET.id\n"
            " WHERE AP.dataArchGrpID = @spId AND SCP.attrName = 'Mailbox Archival Time' AND SCP.modified = 0\n"
            "   AND SCP.attrVal > @retTime\n"
            "SET NOCOUNT OFF")
