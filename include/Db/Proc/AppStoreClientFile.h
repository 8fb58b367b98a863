// Stores a client's file of a name, replacing the one it had (client id,
// file name, content text). No result column.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppStoreClientFile_COLUMNS(COL)

KRDB_PROCEDURE(AppStoreClientFile, "AppStoreClientFile", "00010006006000020000", "iNN")
