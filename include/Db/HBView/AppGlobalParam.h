// The current name/value pairs of the global parameters, where a read that
// finds no current row in QVGlobalParam looks next (a view: header type 4).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGlobalParam_COLUMNS(COL) COL(name, s513) COL(value, s513)
#define AppGlobalParam_KEYS(K)
#define AppGlobalParam_FKEYS(F)

KRDB_VIEW(AppGlobalParam, "AppGlobalParam", "", "", "")
