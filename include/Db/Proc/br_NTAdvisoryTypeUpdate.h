// Changes advisory types: user, local id and the request text; one XML text.
#pragma once
#include "foundation/KRDBBinding.h"

#define Br_NTAdvisoryTypeUpdate_COLUMNS(COL)

KRDB_PROCEDURE(Br_NTAdvisoryTypeUpdate, "br_NTAdvisoryTypeUpdate", "00010005006000010000", "iiq")
