// Makes a client a member of a company (APP_CompanyClientAssoc), replacing
// the company it belonged to. Parameters: the client id, the company id.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppSetClientCompany_COLUMNS(COL) COL(clientId, i)

KRDB_CURSOR(AppSetClientCompany, "AppSetClientCompany", "ii",
            "SET NOCOUNT ON\n"
            "DECLARE @clientId int, @companyId int\n"
            "SET @clientId = %d\n"
            "SET @companyId = %d\n"
            "DELETE FROM APP_CompanyClientAssoc WHERE clientId = @clientId\n"
            "INSERT INTO APP_CompanyClientAssoc (companyId, clientId) VALUES (@companyId, @clientId)\n"
            "SELECT @clientId AS clientId\n"
            "SET NOCOUNT OFF")
