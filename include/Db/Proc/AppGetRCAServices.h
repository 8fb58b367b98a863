// The remote-access services of one client (its id), one service word per row.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetRCAServices_COLUMNS(COL) \
    COL(o_service, i)

KRDB_PROCEDURE(AppGetRCAServices, "AppGetRCAServices", "00d:0000000000000000", "i")
