// The instances of agent type 80 (Oracle RAC databases) of the RAC pseudo
// clients of one cluster: clients named after the cluster, plain or with
// its company suffix, marked as RAC pseudo clients, of the given company
// (-1: of none). One row per instance, by id. Parameters: the cluster name,
// the suffixed name, the company id.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetRacClusterInstances_COLUMNS(COL) COL(instanceId, i) COL(instanceName, s1024) COL(clientId, i)

KRDB_CURSOR(AppGetRacClusterInstances, "AppGetRacClusterInstances", "ssi",
            "SET NOCOUNT ON\n"
            "DECLARE @cluster nvarchar(1024), @suffixed nvarchar(1024), @companyId int\n"
            "SET @cluster = N'%s'\n"
            "SET @suffixed = N'%s'\n"
            "SET @companyId = %d\n"
            "SELECT DISTINCT A.instance, I.name, A.clientId\n"
            "  FROM APP_Application A JOIN APP_InstanceName I ON I.id = A.instance\n"
            "  JOIN APP_Client C ON C.id = A.clientId\n"
            " WHERE A.appTypeId = 80 AND (C.name = @cluster OR C.name = @suffixed)\n"
            "   AND EXISTS (SELECT 1 FROM APP_ClientProp P WHERE P.componentNameId = C.id\n"
            "               AND P.attrName = N'Oracle RAC Pseudo Client' AND P.attrVal = N'1' AND P.modified = 0)\n"
            "   AND ISNULL((SELECT W.companyId FROM APP_CompanyClientAssoc W WHERE W.clientId = C.id), -1) = @companyId\n"
            " ORDER BY A.instance\n"
            "SET NOCOUNT OFF")
