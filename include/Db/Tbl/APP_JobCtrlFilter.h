// One saved filter of a console user: a job-control filter, or a table
// filter the console keeps the same way (name, owning user, operation type,
// flag and the XML of the entities it names). Table filters are shared with
// other users through security associations of entity type 173.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_JobCtrlFilter_COLUMNS(COL) \
    COL(id, i) COL(name, s2049) COL(userId, i) COL(opType, i) COL(flag, i) COL(entityAssocXML, s)
#define APP_JobCtrlFilter_KEYS(K) K("id")
#define APP_JobCtrlFilter_FKEYS(F)

KRDB_TABLE(APP_JobCtrlFilter, "APP_JobCtrlFilter", "1.2.304.3", "id", "id")
