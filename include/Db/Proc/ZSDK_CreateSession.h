// Makes a console session for a user and answers its GUID (guidOut, at most
// 255 characters). Parameters: a text, the user id, the central server's
// host name, the session kind and its sub-kind, two wide texts, a flag.
// errorCode is the procedure's own result.
#pragma once
#include "foundation/KRDBBinding.h"

#define ZSDK_CreateSession_COLUMNS(COL) COL(errorCode, i) COL(guidOut, s256)

KRDB_PROCEDURE(ZSDK_CreateSession, "ZSDK_CreateSession", "00d:0000000000000000", "qiqiiNNi")
