// The last transfer time (UTC seconds) of each pair of a replication set.
#pragma once
#include "foundation/KRDBBinding.h"

#define GetFRSetLastXferUTC_COLUMNS(COL) COL(clientId, i) COL(subClientId, i) COL(lastXferUTC, i)

KRDB_PROCEDURE(GetFRSetLastXferUTC, "GetFRSetLastXferUTC", "00010006029200020000", "i")
