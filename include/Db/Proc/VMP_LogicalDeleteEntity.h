// Retires the virtual-server inventory entities of an instance not refreshed
// since a time. Inputs: the time (seconds since 1970), -1, the instance id,
// the job id, a text, the entity mask. One row: "Success" or a failure text.
#pragma once
#include "foundation/KRDBBinding.h"

#define VMP_LogicalDeleteEntity_COLUMNS(COL) COL(o_errorString, s2049)

KRDB_PROCEDURE(VMP_LogicalDeleteEntity, "VMP_LogicalDeleteEntity", "00010015005000110000", "iiiiNi")
