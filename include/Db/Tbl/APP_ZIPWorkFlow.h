// The operations of a workflow, one row each, read in ascending orderId.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_ZIPWorkFlow_COLUMNS(COL)                                                                   \
    COL(id, i) COL(worklFlowId, i) COL(OperationType, i) COL(OperationValue, i) COL(orderId, i)         \
    COL(displayOrder, i) COL(modified, x)
#define APP_ZIPWorkFlow_KEYS(K) K("id")
#define APP_ZIPWorkFlow_FKEYS(F) F("APP_ZIPWorkFlowName", "worklFlowId", "id")

KRDB_TABLE(APP_ZIPWorkFlow, "APP_ZIPWorkFlow", "1.4.304.1", "id", "id")
