// Moves the application ids that use one archive group (for data or for
// logs) to another (from, to, the time of the move). No result column.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppUpdateAppIdsSPs_COLUMNS(COL)

KRDB_PROCEDURE(AppUpdateAppIdsSPs, "AppUpdateAppIdsSPs", "00010003027800040000", "iii")
