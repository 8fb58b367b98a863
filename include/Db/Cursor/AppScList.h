// The subclients of one backup set with their status (read uncommitted), in
// id order: callers list them as they come.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppScList_COLUMNS(COL) COL(subclient_code, i) COL(subclient_name, s257) COL(status, i)

KRDB_CURSOR(AppScList, "AppScList", "i",
            "SET NOCOUNT ON \n"
            "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED \n"
            "set nocount on \n"
            "declare @backupset_id integer \n"
            "set @backupset_id = %d \n"
            "SELECT DISTINCT APP_Application.id, APP_Application.subclientName , APP_Application.subclientStatus \n"
            "FROM APP_Application \n"
            "WHERE APP_Application.backupSet = @backupset_id \n"
            "ORDER BY APP_Application.id \n"
            "set nocount off \n"
            "SET NOCOUNT OFF")
