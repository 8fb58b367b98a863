// The named columns of a log template; Orvane, template and name identify
// a column.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_TemplateColumn_COLUMNS(COL) \
    COL(columnId, i) COL(orvaneId, i) COL(templateId, i) COL(columnName, s511)
#define APP_TemplateColumn_KEYS(K) K("columnId") K("orvaneId")
#define APP_TemplateColumn_FKEYS(F)

KRDB_TABLE(APP_TemplateColumn, "APP_TemplateColumn", "1.2.210.2", "columnId, orvaneId", "columnId")
