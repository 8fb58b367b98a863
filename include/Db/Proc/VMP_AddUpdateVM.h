// Adds or refreshes a virtual machine of an instance's inventory from one
// discovery XML text. Inputs: the XML, the application id, the instance id,
// the job id. One row: the machine's id and "Success", or a negative id and
// a failure text.
#pragma once
#include "foundation/KRDBBinding.h"

#define VMP_AddUpdateVM_COLUMNS(COL) COL(o_vmId, i) COL(o_errorString, s2049)

KRDB_PROCEDURE(VMP_AddUpdateVM, "VMP_AddUpdateVM", "00010049001200130000", "qiii")
