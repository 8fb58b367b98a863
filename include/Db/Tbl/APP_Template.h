// Log templates: a serialised template definition (templateXML), the
// monitoring type it serves and its state (3 deleted). modified is 0 for a
// current template.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_Template_COLUMNS(COL)                                                                    \
    COL(templateId, i) COL(orvaneId, i) COL(templateName, s511) COL(templateXML, s)                  \
    COL(templateDescription, s) COL(created, x) COL(modified, x) COL(templateForMonitoringType, i)   \
    COL(status, i)
#define APP_Template_KEYS(K) K("templateId") K("orvaneId")
#define APP_Template_FKEYS(F)

KRDB_TABLE(APP_Template, "APP_Template", "1.6.210.2", "templateId, orvaneId", "templateId")
