// Advisories of a client and agent type: local id, client, agent type, the advisory request text and the recursion flag; one XML text.
#pragma once
#include "foundation/KRDBBinding.h"

#define Br_NTAdvisoriesList_COLUMNS(COL)

KRDB_PROCEDURE(Br_NTAdvisoriesList, "br_NTAdvisoriesList", "00010007021000020000", "iiiNi")
