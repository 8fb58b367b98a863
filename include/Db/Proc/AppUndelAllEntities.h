// Restores a subtree that the cascaded delete marked: root id, client,
// level as the delete takes them. One row: errorCode (0 when restored) and
// errorString.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppUndelAllEntities_COLUMNS(COL) COL(errorCode, i) COL(errorString, s)

KRDB_PROCEDURE(AppUndelAllEntities, "AppUndelAllEntities", "00010001000200050000", "iii")
