// The release, client and operating-system ids behind an item (item id,
// item type; type 5: an application id).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetVersionOfClient_COLUMNS(COL) COL(releaseID, i) COL(clientID, i) COL(simOperatingSystemId, i)

KRDB_PROCEDURE(AppGetVersionOfClient, "AppGetVersionOfClient", "00010001000200020000", "ii")
