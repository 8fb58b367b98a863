// The content-indexing tag list of an entity (entity id, entity type),
// answered as one XML text and read whole, not row by row.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppCIEntityTokenList_COLUMNS(COL)

KRDB_PROCEDURE(AppCIEntityTokenList, "AppCIEntityTokenList", "00010004027600020000", "ii")
