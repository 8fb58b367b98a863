// The synchronised web folders of a subclient: folder id and content text.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetSyncWebFoldersForAppId_COLUMNS(COL) COL(o_syncWebFolderId, i) COL(o_syncContent, s)

KRDB_PROCEDURE(AppGetSyncWebFoldersForAppId, "AppGetSyncWebFoldersForAppId", "00d:0000000000000000", "i")
