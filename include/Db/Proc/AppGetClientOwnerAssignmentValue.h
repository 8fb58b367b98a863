// The owner assignment value of a client (client id): one row,
// o_clientOwnerAssignmentValue and o_errorCode.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetClientOwnerAssignmentValue_COLUMNS(COL) COL(o_clientOwnerAssignmentValue, s) COL(o_errorCode, i)

KRDB_PROCEDURE(AppGetClientOwnerAssignmentValue, "AppGetClientOwnerAssignmentValue", "", "i")
