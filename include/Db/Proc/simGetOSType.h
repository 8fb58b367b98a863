// The operating system recorded for a client: its id, name, release and
// family text ("Windows", "Unix", "NetWare", ...), the client's host name and
// release text. The binding class is SimGetOSType; the database names the
// procedure simGetOSType.
#pragma once
#include "foundation/KRDBBinding.h"

#define SimGetOSType_COLUMNS(COL)                                                                  \
    COL(o_simOSId, i) COL(o_simOSName, s65) COL(o_simOSRelease, s65) COL(o_simOSType, s65) \
    COL(o_hostName, s256) COL(o_release, s256)

KRDB_PROCEDURE(SimGetOSType, "simGetOSType", "00010005008800020000", "i")
