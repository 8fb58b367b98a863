// The match criteria of a log-monitoring policy, each tied to a log
// template; criteriaXML is handed unchanged to consoles and agents.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_Criteria_COLUMNS(COL)                                                                    \
    COL(criteriaId, i) COL(orvaneId, i) COL(monitorPolicyId, i) COL(templateId, i)                   \
    COL(criteriaXML, s) COL(severity, i) COL(created, i)
#define APP_Criteria_KEYS(K) K("criteriaId") K("orvaneId")
#define APP_Criteria_FKEYS(F)                                                                        \
    F("APP_Template", "templateId, orvaneId", "templateId, orvaneId")                                \
    F("APP_MonitoringPolicy", "monitorPolicyId, orvaneId", "monitorPolicyId, orvaneId")

KRDB_TABLE(APP_Criteria, "APP_Criteria", "1.2.210.1", "criteriaId, orvaneId", "criteriaId")
