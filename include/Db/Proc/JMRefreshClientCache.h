// Refreshes the client cache of a cloud laptop: input the serialised
// request, result one XML text (a refresh reply or a generic response).
#pragma once
#include "foundation/KRDBBinding.h"

#define JMRefreshClientCache_COLUMNS(COL) COL(o_XML, s)

KRDB_PROCEDURE(JMRefreshClientCache, "JMRefreshClientCache", "v1.1.2.25.16.1", "q")
