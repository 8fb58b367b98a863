// The alerts attached to a log-monitoring policy; a row with alertId 0
// names no alert. This library only reads it.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_MonitorAlertAssoc_COLUMNS(COL) \
    COL(alertAssocId, i) COL(monitorPolicyId, i) COL(orvaneId, i) COL(alertId, i)
#define APP_MonitorAlertAssoc_KEYS(K) K("alertAssocId") K("orvaneId")
#define APP_MonitorAlertAssoc_FKEYS(F) \
    F("APP_MonitoringPolicy", "monitorPolicyId, orvaneId", "monitorPolicyId, orvaneId")

KRDB_TABLE(APP_MonitorAlertAssoc, "APP_MonitorAlertAssoc", "1.2.208.1", "alertAssocId, orvaneId", "alertAssocId")
