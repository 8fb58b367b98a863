// Advisory types of an agent type: local id (0 from the facade), agent type and a request field; one XML text.
#pragma once
#include "foundation/KRDBBinding.h"

#define Br_NTAdvisoryTypeList_COLUMNS(COL)

KRDB_PROCEDURE(Br_NTAdvisoryTypeList, "br_NTAdvisoryTypeList", "00010003021000020000", "iii")
