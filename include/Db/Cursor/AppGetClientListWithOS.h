// Every client above id 1 with its operating-system id and status, by id
// (the order of the key, which a server engine's scan does not keep).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetClientListWithOS_COLUMNS(COL) COL(clientId, i) COL(clientName, s513) COL(osId, i) COL(status, i)

KRDB_CURSOR(AppGetClientListWithOS, "AppGetClientListWithOS", "",
            "SET NOCOUNT ON \nselect CL.id, CL.name,  CL.simOperatingSystemid , CL.status from APP_Client AS CL \n"
            "where CL.id > 1 ORDER BY CL.id \n\tSET NOCOUNT OFF")
