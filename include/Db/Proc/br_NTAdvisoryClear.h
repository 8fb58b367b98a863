// Clears advisories: user, local id and the request text; one XML text.
#pragma once
#include "foundation/KRDBBinding.h"

#define Br_NTAdvisoryClear_COLUMNS(COL)

KRDB_PROCEDURE(Br_NTAdvisoryClear, "br_NTAdvisoryClear", "00010005006000010000", "iiq")
