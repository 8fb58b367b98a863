// The pieces every batch of the cascaded delete shares: the head that takes
// the root id, the client, the level and the time stamp from the four "%d"
// placeholders, the selection of the APP_Application rows below the root,
// and the tail that answers one count row. Text only, no binding of its own.
#pragma once

#define KR_DELALL_HEAD                                                                                 \
    "SET NOCOUNT ON\n"                                                                                 \
    "DECLARE @id int\nDECLARE @clientId int\nDECLARE @level int\nDECLARE @timeStamp int\n"             \
    "SET @id = %d\nSET @clientId = %d\nSET @level = %d\nSET @timeStamp = %d\n"

// The rows of APP_Application below the root: at level 2 the agent's rows
// (agent type @id on client @clientId), otherwise those whose level column
// (1 client, 3 instance, 4 backup set, 5 the application id itself) is @id;
// no row at any other level.
// The subtree's application-id rows, one branch per level so that each is
// found through the index of its column rather than by reading every row.
#define KR_DELALL_ROWS                                                                                 \
    "id IN (SELECT id FROM APP_Application WHERE @level = 1 AND clientId = @id"                        \
    " UNION ALL SELECT id FROM APP_Application WHERE @level = 2 AND clientId = @clientId"              \
    " AND appTypeId = @id"                                                                             \
    " UNION ALL SELECT id FROM APP_Application WHERE @level = 3 AND instance = @id"                    \
    " UNION ALL SELECT id FROM APP_Application WHERE @level = 4 AND backupSet = @id"                   \
    " UNION ALL SELECT id FROM APP_Application WHERE @level = 5 AND id = @id)"

#define KR_DELALL_TAIL "select @@rowcount\nSET NOCOUNT OFF"
