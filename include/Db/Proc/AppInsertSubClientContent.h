// Adds one content entry to a subclient (subclient id, case-sensitive flag,
// content type, path, time, reserved 0); answers one row: errCode (0 when
// accepted), hasChanged and errString.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppInsertSubClientContent_COLUMNS(COL) COL(errCode, i) COL(hasChanged, i) COL(errString, s2049)

KRDB_PROCEDURE(AppInsertSubClientContent, "AppInsertSubClientContent", "", "iiiNii")
