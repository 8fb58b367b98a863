// The member servers of the virtual server a request names: input the whole
// request XML; the result is read whole as one XML text.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetVSMemberServers_COLUMNS(COL)

KRDB_PROCEDURE(AppGetVSMemberServers, "AppGetVSMemberServers", "00d:0000000000000000", "q")
