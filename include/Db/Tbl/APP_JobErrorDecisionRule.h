// Job error decision rules: one row per owner (the Orvane 1, a client 3 or a
// client group 28) and target (agent type, agent-type group, operating
// system), holding the owner's serialised rule list for that target.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_JobErrorDecisionRule_COLUMNS(COL)                                                        \
    COL(id, i) COL(EntityId, i) COL(EntityType, i) COL(AppEntityType, i) COL(AppTypeId, i)          \
    COL(isEnabled, i) COL(decisionRule, s)
#define APP_JobErrorDecisionRule_KEYS(K) K("EntityId") K("EntityType") K("AppEntityType") K("AppTypeId")
#define APP_JobErrorDecisionRule_FKEYS(F)

KRDB_TABLE(APP_JobErrorDecisionRule, "APP_JobErrorDecisionRule", "1.3.190.3",
           "EntityId, EntityType, AppEntityType, AppTypeId", "id")
