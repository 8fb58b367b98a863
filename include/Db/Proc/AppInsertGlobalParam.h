// Writes one global parameter (preservePIT, reserved 0, name, value) and
// answers one row: errCode (0 when stored), hasChanged, propId, errString.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppInsertGlobalParam_COLUMNS(COL) COL(errCode, i) COL(hasChanged, i) COL(propId, i) COL(errString, s2049)

KRDB_PROCEDURE(AppInsertGlobalParam, "AppInsertGlobalParam", "", "iiNN")
