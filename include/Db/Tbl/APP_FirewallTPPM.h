// Port mappings (TPPM): through which client and port (from side) a port of
// an entity (to side) is reached. tppmType 4 maps a directory provider's
// port, whose provider id tppmParams holds as decimal text; for other types
// tppmParams holds the mapping's target host name. A mapping counts while
// status is 1.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_FirewallTPPM_COLUMNS(COL)                                                                     \
    COL(id, i) COL(tppmType, i) COL(fromEntityType, i) COL(fromEntityId, i) COL(fromPortNumber, i)         \
    COL(toEntityType, i) COL(toEntityId, i) COL(toPortNumber, i) COL(status, i) COL(tppmParams, s)
#define APP_FirewallTPPM_KEYS(K) K("id")
#define APP_FirewallTPPM_FKEYS(F)

KRDB_TABLE(APP_FirewallTPPM, "APP_FirewallTPPM", "1.3.198.2", "id", "id")
