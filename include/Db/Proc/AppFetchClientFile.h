// Whether a client has a stored file of a name: o_errorCode 0 when it has,
// non-zero otherwise (client id, file name, content text).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppFetchClientFile_COLUMNS(COL) COL(o_errorCode, i)

KRDB_PROCEDURE(AppFetchClientFile, "AppFetchClientFile", "00010004027400020000", "iNN")
