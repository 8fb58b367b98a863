// The system operating-system id of one client (client id): one row,
// r_simSystemOSid, or none when the client or its operating system is unknown.
#pragma once
#include "foundation/KRDBBinding.h"

#define SimGetSystemOSID_COLUMNS(COL) COL(r_simSystemOSid, i)

KRDB_PROCEDURE(SimGetSystemOSID, "SimGetSystemOSID", "", "i")
