// Cascaded delete, backup-set step: marks the backup sets below the root
// deleted (status bit 0x2), collects the virtual-machine backup sets whose
// parent is one of them in the temporary table that the database procedure
// ConfigureOrDeConfigureVMBackupsets reads by name, and has that procedure
// deconfigure them. Parameters: root id, client, level, time stamp.
#pragma once
#include "Db/Cursor/AppDelAllBatch.h"
#include "foundation/KRDBBinding.h"

#define AppDelAllBSets_COLUMNS(COL) COL(nullid, i)

KRDB_CURSOR(AppDelAllBSets, "AppDelAllBSets", "iiii",
            KR_DELALL_HEAD
            "DECLARE @BackupSetIdListTable TABLE (backupsetid int)\n"
            "UPDATE APP_BackupSetName SET status = status | 2\n"
            " OUTPUT inserted.id INTO @BackupSetIdListTable (backupsetid)\n"
            " WHERE id IN (" KR_DELALL_SELECT("backupSet", "") ")\n"
            "IF OBJECT_ID('tempdb.dbo.#ConfigureOrDeConfigureVMBackupsets_vmClientIdList') IS NOT NULL\n"
            "    DROP TABLE #ConfigureOrDeConfigureVMBackupsets_vmClientIdList\n"
            "CREATE TABLE #ConfigureOrDeConfigureVMBackupsets_vmClientIdList\n"
            "    (vmClientId INT, vmBackupSetId INT, PRIMARY KEY (vmClientId, vmBackupSetId))\n"
            "INSERT INTO #ConfigureOrDeConfigureVMBackupsets_vmClientIdList (vmClientId, vmBackupSetId)\n"
            "SELECT VMClientId, ChildBackupSetId FROM APP_VMBackupSet WITH(READUNCOMMITTED)\n"
            " WHERE ParentBackupSetId IN (SELECT backupsetid FROM @BackupSetIdListTable)\n"
            "IF EXISTS (SELECT 1 FROM #ConfigureOrDeConfigureVMBackupsets_vmClientIdList)\n"
            "    EXEC ConfigureOrDeConfigureVMBackupsets 0\n"
            KR_DELALL_TAIL)
