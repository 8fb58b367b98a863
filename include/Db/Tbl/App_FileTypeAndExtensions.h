// File types and their extensions: one row per pair; a type with several
// extensions has several rows.
#pragma once
#include "foundation/KRDBBinding.h"

#define App_FileTypeAndExtensions_COLUMNS(COL) COL(typeName, s257) COL(extension, s257)
#define App_FileTypeAndExtensions_KEYS(K)
#define App_FileTypeAndExtensions_FKEYS(F)

KRDB_TABLE(App_FileTypeAndExtensions, "App_FileTypeAndExtensions", "", "", "")
