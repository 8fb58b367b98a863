// The content-index engine (client and core) of a cloud for a media agent.
// Inputs in order: a reserved id, the cloud id, the media agent's client id
// and four reserved ids. o_errorCode 0: an engine was found.
#pragma once
#include "foundation/KRDBBinding.h"

#define DMSGetContentIndexEngineByCloud_COLUMNS(COL)                                                    \
    COL(o_errorCode, i) COL(o_errorString, s) COL(o_clientId, i) COL(o_clientName, s) COL(o_coreId, i) \
    COL(o_coreName, s)

KRDB_PROCEDURE(DMSGetContentIndexEngineByCloud, "DMSGetContentIndexEngineByCloud", "00010013006000050000", "iiiiiii")
