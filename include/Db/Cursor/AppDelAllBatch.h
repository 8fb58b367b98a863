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
// no row at any other level. KR_DELALL_SELECT(cols, cond) selects cols of
// those rows, cond (empty or " AND ...") narrowing them further: one branch
// per level, so that each is found through the index of its column rather
// than by reading every row, and the statements take the columns they need
// from the branches themselves instead of looking the rows up again by id.
// Only the branch of @level selects anything and the id is the key, so the
// union holds no row twice.
#define KR_DELALL_SELECT(cols, cond)                                                                   \
    "SELECT " cols " FROM APP_Application WITH(NOLOCK) WHERE @level = 1 AND clientId = @id" cond       \
    " UNION ALL SELECT " cols " FROM APP_Application WITH(NOLOCK) WHERE @level = 2"                    \
    " AND clientId = @clientId AND appTypeId = @id" cond                                               \
    " UNION ALL SELECT " cols " FROM APP_Application WITH(NOLOCK) WHERE @level = 3 AND instance = @id" cond \
    " UNION ALL SELECT " cols " FROM APP_Application WITH(NOLOCK) WHERE @level = 4 AND backupSet = @id" cond \
    " UNION ALL SELECT " cols " FROM APP_Application WITH(NOLOCK) WHERE @level = 5 AND id = @id" cond

#define KR_DELALL_TAIL "select @@rowcount\nSET NOCOUNT OFF"
