// Replaces the instance types an instance offers by one discovery XML text.
// Inputs: the XML, the application id, the instance id, the job id. One row:
// 0 and "Success", or a negative code and a failure text.
#pragma once
#include "foundation/KRDBBinding.h"

#define VMP_AddUpdateVSInstanceTypes_COLUMNS(COL) COL(o_errorCode, i) COL(o_errorString, s2049)

KRDB_PROCEDURE(VMP_AddUpdateVSInstanceTypes, "VMP_AddUpdateVSInstanceTypes", "00010001000200040000", "qiii")
