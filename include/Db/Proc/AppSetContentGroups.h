// Applies a content-group change given as an XML text on behalf of a user
// (user id, request text); answers one row, errorCode and errorMessage.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppSetContentGroups_COLUMNS(COL) COL(errorCode, i) COL(errorMessage, s)

KRDB_PROCEDURE(AppSetContentGroups, "AppSetContentGroups", "", "iq")
