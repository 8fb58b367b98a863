// Retires the full-backup reference times of the subclients below a root:
// level, client, entity id (twice), 0. One row: errorCode (0 on success).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppRemoveBackupRefTimes_COLUMNS(COL) COL(errorCode, i)

KRDB_PROCEDURE(AppRemoveBackupRefTimes, "AppRemoveBackupRefTimes", "00d:0000000000000000", "iiiii")
