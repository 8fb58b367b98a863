// Applies the plan rules to an entity (entity id, entity type, two options,
// a field list). One row: errorCode and errorMsg.
#pragma once
#include "foundation/KRDBBinding.h"

#define PlanRuleGetFieldsValuesForEntityV2_COLUMNS(COL) COL(errorCode, i) COL(errorMsg, s)

KRDB_PROCEDURE(PlanRuleGetFieldsValuesForEntityV2, "PlanRuleGetFieldsValuesForEntityV2", "", "iiiiq")
