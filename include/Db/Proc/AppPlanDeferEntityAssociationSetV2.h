// Deferred plan association of an entity (entity type, entity id and five
// options). One row: rowsAffected, the number of associations it made.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppPlanDeferEntityAssociationSetV2_COLUMNS(COL) COL(rowsAffected, i)

KRDB_PROCEDURE(AppPlanDeferEntityAssociationSetV2, "AppPlanDeferEntityAssociationSetV2", "", "iiiiiii")
