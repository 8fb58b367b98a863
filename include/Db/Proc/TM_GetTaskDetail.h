// One task's detail as XML (a TMMsg::GetTaskDetailResp), by task id, with
// the requesting user and the caller's context value; an empty text when
// the task is missing or deleted. Read whole with getXMLFromCursor.
#pragma once
#include "foundation/KRDBBinding.h"

#define TM_GetTaskDetail_COLUMNS(COL) COL(xmlText, s)

KRDB_PROCEDURE(TM_GetTaskDetail, "TM_GetTaskDetail", "v1.62.2.30.4.1", "iii")
