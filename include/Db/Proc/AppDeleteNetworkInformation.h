// Deletes the network and firewall configuration kept for one client or one
// client group (client id, client group id: exactly one non-zero); answers
// one row, o_errorCode and o_errorMsg.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppDeleteNetworkInformation_COLUMNS(COL) COL(o_errorCode, i) COL(o_errorMsg, s)

KRDB_PROCEDURE(AppDeleteNetworkInformation, "AppDeleteNetworkInformation", "", "ii")
