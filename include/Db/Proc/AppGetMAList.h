// The media agents of an Orvane (its id): name, network host name and client id.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetMAList_COLUMNS(COL) COL(name, s201) COL(hostname, s2049) COL(clientsid, i)

KRDB_PROCEDURE(AppGetMAList, "AppGetMAList", "00d:0000000000000000", "i")
