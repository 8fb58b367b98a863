// Synchronises the advisories of sources: two integers (-10 and 0 from the facade) and the request text; answers an alert response.
#pragma once
#include "foundation/KRDBBinding.h"

#define Br_NTAdvisorySyncSource_COLUMNS(COL)

KRDB_PROCEDURE(Br_NTAdvisorySyncSource, "br_NTAdvisorySyncSource", "00010005006000010000", "iiq")
