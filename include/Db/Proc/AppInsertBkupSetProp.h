// Writes one property of a backup set (its id, preservePIT, time, name,
// type, value) and answers one row: errCode (0 when written), hasChanged,
// propId (the current row's id) and errString.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppInsertBkupSetProp_COLUMNS(COL) COL(errCode, i) COL(hasChanged, i) COL(propId, i) COL(errString, s2049)

KRDB_PROCEDURE(AppInsertBkupSetProp, "AppInsertBkupSetProp", "00010006027400040000", "iiiNiN")
