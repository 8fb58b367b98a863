// The database instances of the client a database agent's request names:
// input the whole request XML, result one XML text.
#pragma once
#include "foundation/KRDBBinding.h"

#define WlaGetAssociatedDBInstances_COLUMNS(COL) COL(outXML, s)

KRDB_PROCEDURE(WlaGetAssociatedDBInstances, "WlaGetAssociatedDBInstances", "00010001000200030000", "q")
