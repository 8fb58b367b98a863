// The clients that have an agent of one agent type (second input; the
// facade passes 0 for the other three).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetClientListByAppType_COLUMNS(COL) \
    COL(o_clientId, i) COL(o_clientName, s256) COL(o_appTypeId, i) COL(o_clientDisplayName, s511)

KRDB_PROCEDURE(AppGetClientListByAppType, "AppGetClientListByAppType", "00010021001400160000", "iiii")
