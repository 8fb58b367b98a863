// The number of clients a monitoring policy (its id) applies to; o_errorCode
// is 0 when the count is valid.
#pragma once
#include "foundation/KRDBBinding.h"

#define LMGetApplicableAssocCountForMonitoringPolicy_COLUMNS(COL) COL(o_errorCode, i) COL(o_noOfAssociations, i)

KRDB_PROCEDURE(LMGetApplicableAssocCountForMonitoringPolicy, "LMGetApplicableAssocCountForMonitoringPolicy",
               "00d:0000000000000000", "i")
