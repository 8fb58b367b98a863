// The client groups, or those of one client (0 lists every group).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppListClientGroups_COLUMNS(COL) COL(id, i) COL(name, s1025) COL(status, i) COL(flag, i)

KRDB_PROCEDURE(AppListClientGroups, "AppListClientGroups", "00010001000200010000", "i")
