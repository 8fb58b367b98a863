// Whether a user (its id) has rights on a credential (its id): hasRights
// non-zero when it has, with the procedure's own code and message. One row.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetRightsOnCMCredentials_COLUMNS(COL) COL(hasRights, i) COL(o_ErrorCode, i) COL(o_ErrorString, s)

KRDB_PROCEDURE(AppGetRightsOnCMCredentials, "AppGetRightsOnCMCredentials", "00d:0000000000000000", "ii")
