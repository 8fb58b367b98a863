// The company a client belongs to (APP_CompanyClientAssoc): one row, or none
// when the client belongs to no company. Parameter: the client id.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetClientCompany_COLUMNS(COL) COL(companyId, i)

KRDB_CURSOR(AppGetClientCompany, "AppGetClientCompany", "i",
            "SET NOCOUNT ON\n"
            "SELECT companyId FROM APP_CompanyClientAssoc WHERE clientId = %d\n"
            "SET NOCOUNT OFF")
