// The table filters a console user sees, as one XML text (o_responseXML):
// inputs flag, operation type and user id, in that order (0 for the flag or
// the operation type selects every one). No row for a user id that names no
// user.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetTableFiltersForUser_COLUMNS(COL) COL(o_responseXML, s)

KRDB_PROCEDURE(AppGetTableFiltersForUser, "AppGetTableFiltersForUser", "00d:0000000000000000", "iii")
