// Adds or refreshes a virtualization host of an instance's inventory from one
// discovery XML text. Inputs: the XML, the application id, the instance id,
// the job id, the discovery kind (0 host, 1 host network, 2 host basic
// information). One row: the host's id and "Success", or a negative id and a
// failure text.
#pragma once
#include "foundation/KRDBBinding.h"

#define VMP_AddUpdateVSHost_COLUMNS(COL) COL(o_vHostId, i) COL(o_errorString, s2049)

KRDB_PROCEDURE(VMP_AddUpdateVSHost, "VMP_AddUpdateVSHost", "v1.33.34.9.4.1", "qiiii")
