// Sets the create time of archive files of an Orvane. Inputs: the ids in
// decimal separated by "," ("12,15"), the Orvane id, the time (Unix
// seconds). retVal 0 when every listed file was set, non-zero when the list
// is malformed or names a file the Orvane does not have (nothing is set).
#pragma once
#include "foundation/KRDBBinding.h"

#define ArchFileCTimeUpdate_COLUMNS(COL) COL(retVal, i)

KRDB_PROCEDURE(ArchFileCTimeUpdate, "archFileCTimeUpdate", "00d:0000000000000000", "Nii")
