// How many live subclients back up with more than one stream: current
// "sys:nStreams" properties whose text compares above the text 1, of
// application ids without status bit 0x4.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetMultiStreamSubClient_COLUMNS(COL) COL(count, i)

KRDB_CURSOR(AppGetMultiStreamSubClient, "AppGetMultiStreamSubClient", "",
            "SET NOCOUNT ON\nset nocount on\nDECLARE @count integer\n"
            "set @count = (select count(*) from APP_SubClientProp where attrName = N'sys:nStreams' AND modified = 0 "
            "and attrVal > N'1' and componentnameid in (select id from APP_Application where subclientstatus & 4 <> "
            "4))\n"
            "select @count\nset nocount off\nSET NOCOUNT OFF")
