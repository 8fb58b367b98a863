// Cascaded delete, instance step: marks the instances below the root deleted
// (status bit 0x2), except the default instance 1 and instances with the
// status bit 0x200000. Parameters: root id, client, level, time stamp.
#pragma once
#include "Db/Cursor/AppDelAllBatch.h"
#include "foundation/KRDBBinding.h"

#define AppDelAllInsts_COLUMNS(COL) COL(nullid, i)

KRDB_CURSOR(AppDelAllInsts, "AppDelAllInsts", "iiii",
            KR_DELALL_HEAD
            "UPDATE APP_InstanceName SET status = status | 2\n"
            " WHERE id IN (" KR_DELALL_SELECT("instance", "") ")\n"
            "   AND id <> 1 AND (status & 2097152) = 0\n"
            KR_DELALL_TAIL)
