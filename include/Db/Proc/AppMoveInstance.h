// Moves an instance (first input) of an agent type (fourth input) from one
// client to another (second and third inputs, client names): one row, retCode
// 0 when moved, otherwise the refusal's code, with its text in infoString.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppMoveInstance_COLUMNS(COL) COL(retCode, i) COL(infoString, s511)

KRDB_PROCEDURE(AppMoveInstance, "AppMoveInstance", "00010011020800040000", "NNNi")
