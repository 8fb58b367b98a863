// Writes one client property (client id, preservePIT, time, name, type,
// value) and answers one row: errCode (0 when stored), hasChanged, propId,
// errString.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppInsertClientProp_COLUMNS(COL) COL(errCode, i) COL(hasChanged, i) COL(propId, i) COL(errString, s2049)

KRDB_PROCEDURE(AppInsertClientProp, "AppInsertClientProp", "", "iiiNiN")
