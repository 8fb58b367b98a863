// Typed, versioned properties of components (Orvane, cloud, cloud-client
// link, client group): dataType selects the value column (1 stringVal,
// 2-10 longVal, 14-15 longlongVal); the current value has modified = 0.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_ComponentProp_COLUMNS(COL)                                                               \
    COL(id, i) COL(componentType, i) COL(componentId, i) COL(propertyTypeId, i) COL(dataType, i)      \
    COL(longVal, i) COL(longlongVal, b) COL(stringVal, s) COL(created, x) COL(modified, x)
#define APP_ComponentProp_KEYS(K) K("id")
#define APP_ComponentProp_FKEYS(F)

KRDB_TABLE(APP_ComponentProp, "APP_ComponentProp", "1.10.2.4", "id", "id")
