// The operating systems that clients run.
#pragma once
#include "foundation/KRDBBinding.h"

#define SimOperatingSystem_COLUMNS(COL) \
    COL(id, i) COL(Name, s65) COL(Type, s65) COL(SubType, s65) COL(Version, s65) COL(PlatformType, s65)
#define SimOperatingSystem_KEYS(K) K("id")
#define SimOperatingSystem_FKEYS(F)

KRDB_TABLE(SimOperatingSystem, "simOperatingSystem", "1.5.278.2", "id", "")
