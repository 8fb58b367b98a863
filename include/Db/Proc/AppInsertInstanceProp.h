// Writes one property of an instance (instance id, preservePIT, time, name,
// type, value) and answers one row: errCode (0 when written), hasChanged,
// propId (the current row's id) and errString.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppInsertInstanceProp_COLUMNS(COL) COL(errCode, i) COL(hasChanged, i) COL(propId, i) COL(errString, s2049)

KRDB_PROCEDURE(AppInsertInstanceProp, "AppInsertInstanceProp", "", "iiiNiN")
