// The database side of log monitoring: bodies of the procedures the
// log-monitoring operations run, registered with the schema when the
// library loads. The tables themselves come from their bindings
// (include/Db/Tbl).
#include "db/DBschema.h"

namespace {

// TM_GetTaskDetail: a live task (deleted = 0) answered as the task manager's
// detail message, its name escaped for an XML attribute; a missing or
// deleted task answers no text, which callers tell apart from a failure.
const bool s_taskDetail = krdb::registerProcedureBody(
    "TM_GetTaskDetail", "@taskId int, @userId int, @contextId int",
    "SET NOCOUNT ON\n"
    "SELECT N'<TMMsg_GetTaskDetailResp><taskInfo taskId=\"' + CAST(taskId AS nvarchar(12))\n"
    "     + N'\" taskName=\"' + REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(ISNULL(taskName, N''), N'&', N'&amp;'),\n"
    "       N'<', N'&lt;'), N'>', N'&gt;'), N'\"', N'&quot;'), N'''', N'&apos;')\n"
    "     + N'\" taskType=\"' + CAST(taskType AS nvarchar(12)) + N'\"/></TMMsg_GetTaskDetailResp>'\n"
    "FROM TM_Task WHERE taskId = @taskId AND deleted = 0\n"
    "SET NOCOUNT OFF");

}  // namespace
