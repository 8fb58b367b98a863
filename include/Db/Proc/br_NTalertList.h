// The console's alert list: a request field, the local id and two more request fields; one XML text.
#pragma once
#include "foundation/KRDBBinding.h"

#define Br_NTalertList_COLUMNS(COL)

KRDB_PROCEDURE(Br_NTalertList, "br_NTalertList", "00010027001200100000", "iiii")
