// Has a remote client domain-based access to a client: one text input (the
// request element), one text output o_xml (a generic reply).
#pragma once
#include "foundation/KRDBBinding.h"

#define App_GetDomainBasedAccess_COLUMNS(COL) COL(o_xml, s)

KRDB_PROCEDURE(App_GetDomainBasedAccess, "App_GetDomainBasedAccess", "00010001000200010000", "q")
