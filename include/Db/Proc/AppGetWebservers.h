// The central server's web servers for a request text (a serialized
// Api::GetWebserversRequest), answered whole as one XML text: an
// Api::GetWebserversResponse with the base URLs in order and its error record.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetWebservers_COLUMNS(COL)

KRDB_PROCEDURE(AppGetWebservers, "AppGetWebservers", "00010001000400090000", "q")
