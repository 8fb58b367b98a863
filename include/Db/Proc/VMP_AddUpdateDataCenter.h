// Adds or refreshes a data center of a virtual-server instance's inventory
// from one discovery XML text (empty: the instance's own data-center record).
// Inputs: the XML, the application id, the instance id, the job id. One row:
// the data center's id and "Success", or a negative id and a failure text.
#pragma once
#include "foundation/KRDBBinding.h"

#define VMP_AddUpdateDataCenter_COLUMNS(COL) COL(o_vDataCenterId, i) COL(o_errorString, s2049)

KRDB_PROCEDURE(VMP_AddUpdateDataCenter, "VMP_AddUpdateDataCenter", "00010023000200060000", "qiii")
