// A row when a monitoring policy (parameter 1) applies to a client
// (parameter 2); parameters 3 and 4 are passed as 0 and 1. Callers read only
// whether a row comes back.
#pragma once
#include "foundation/KRDBBinding.h"

#define LMGetApplicableAssocForMonitoringPolicy_COLUMNS(COL) \
    COL(clientId, i) COL(isPackageInstalled, i) COL(clientMangledHostName, s2049) COL(randomGUID, s2049)

KRDB_PROCEDURE(LMGetApplicableAssocForMonitoringPolicy, "LMGetApplicableAssocForMonitoringPolicy",
               "00010004006600110000", "iiii")
