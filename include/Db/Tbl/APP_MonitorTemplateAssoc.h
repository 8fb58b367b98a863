// The templates a log-monitoring policy uses, one row per template.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_MonitorTemplateAssoc_COLUMNS(COL) \
    COL(templateAssocId, i) COL(monitorPolicyId, i) COL(orvaneId, i) COL(templateId, i)
#define APP_MonitorTemplateAssoc_KEYS(K) K("templateAssocId") K("orvaneId")
#define APP_MonitorTemplateAssoc_FKEYS(F)                                                            \
    F("APP_MonitoringPolicy", "monitorPolicyId, orvaneId", "monitorPolicyId, orvaneId")              \
    F("APP_Template", "templateId, orvaneId", "templateId, orvaneId")

KRDB_TABLE(APP_MonitorTemplateAssoc, "APP_MonitorTemplateAssoc", "1.1.210.1", "templateAssocId, orvaneId",
           "templateAssocId")
