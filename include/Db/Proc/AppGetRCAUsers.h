// The users admitted to remote access through one client (its id).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetRCAUsers_COLUMNS(COL) \
    COL(o_userId, i)

KRDB_PROCEDURE(AppGetRCAUsers, "AppGetRCAUsers", "00d:0000000000000000", "i")
