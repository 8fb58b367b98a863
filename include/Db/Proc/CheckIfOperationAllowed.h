// Whether the operation-window rules let an operation run now. Inputs:
// operation types, 2, client, agent type, instance, backup set, subclient,
// schedule policy. No row: nothing forbids it.
#pragma once
#include "foundation/KRDBBinding.h"

#define CheckIfOperationAllowed_COLUMNS(COL) COL(isOperationAllowed, i) COL(OperationmatchLevel, i) COL(util, i)

KRDB_PROCEDURE(CheckIfOperationAllowed, "CheckIfOperationAllowed", "00010001000200050000", "iiiiiiii")
