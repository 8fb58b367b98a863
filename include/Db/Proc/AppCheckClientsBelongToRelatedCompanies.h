// Whether two clients (requesting, target; 64-bit ids) belong to related
// companies: o_relatedCompany 1 when they do, with the procedure's own code
// and message. One row.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppCheckClientsBelongToRelatedCompanies_COLUMNS(COL) \
    COL(o_relatedCompany, i) COL(errorCode, i) COL(errorMsg, s)

KRDB_PROCEDURE(AppCheckClientsBelongToRelatedCompanies, "AppCheckClientsBelongToRelatedCompanies", "00010001000200010000", "bb")
