// Whether a console user is an administrator: one row, isUserAdmin
// (non-zero for an administrator).
#pragma once
#include "foundation/KRDBBinding.h"

#define Sec_isUserAdminCheck_COLUMNS(COL) COL(isUserAdmin, i)

KRDB_PROCEDURE(Sec_isUserAdminCheck, "sec_isUserAdminCheck", "", "i")
