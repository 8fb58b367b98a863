// Controls or synchronises the advisories of clients: two integers (-10 and 0 from the facade) and the request text; answers an alert response.
#pragma once
#include "foundation/KRDBBinding.h"

#define Br_NTAdvisorySyncClient_COLUMNS(COL)

KRDB_PROCEDURE(Br_NTAdvisorySyncClient, "br_NTAdvisorySyncClient", "00010006006000010000", "iiq")
