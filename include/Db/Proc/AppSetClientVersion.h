// Refreshes a client's "Client Version" property from its release and build
// (client id) and answers it: one row, o_clientVersion; no row for a client
// that does not exist.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppSetClientVersion_COLUMNS(COL) COL(o_clientVersion, s256)

KRDB_PROCEDURE(AppSetClientVersion, "AppSetClientVersion", "00010008020400060000", "i")
