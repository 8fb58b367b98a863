// The tenant administrator of a company: one row with the administrator's
// user id (0 when the company has none), an error code and its text.
// Inputs: company id, selector, two further numbers and a text (the caller
// passes the company id, 1, -1, 0 and an empty text).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetTenantAdminForCompany_COLUMNS(COL) COL(tenantAdminId, i) COL(errorCode, i) COL(errorString, s)

KRDB_PROCEDURE(AppGetTenantAdminForCompany, "AppGetTenantAdminForCompany", "00d:0000000000000000", "iiiiN")
