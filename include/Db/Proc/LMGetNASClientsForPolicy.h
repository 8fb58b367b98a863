// The NAS clients behind a monitoring policy (parameter 1) of an Orvane
// (parameter 2), answered whole as one LogMonitoring::SysMonNasContent text.
#pragma once
#include "foundation/KRDBBinding.h"

#define LMGetNASClientsForPolicy_COLUMNS(COL)

KRDB_PROCEDURE(LMGetNASClientsForPolicy, "LMGetNASClientsForPolicy", "00d:0000000000000000", "ii")
