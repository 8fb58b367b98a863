// Message formats of the notification rules: one row per rule, message type
// (512 delivery to a directory, 1024 RSS feed, 65536 an entity) and
// escalation level. A type-512 row holds the target directory and the
// credentials for it (the password stored encrypted, never traced); a
// type-1024 row the RSS channel it publishes to.
#pragma once
#include "foundation/KRDBBinding.h"

#define NTmessageFormat_COLUMNS(COL)                                                                         \
    COL(NTnotificationID, i) COL(messageType, i) COL(escalationLevel, i) COL(formatString, s)                \
    COL(formattedMessage, s) COL(SubjFieldStart, i) COL(SubjFieldLen, i) COL(MsgBodyStart, i)               \
    COL(MsgBodyLen, i) COL(mfOptions, i) COL(baseDir, s) COL(userName, s) COL(password, s, secret)          \
    COL(rssID, i) COL(messageFormatType, i) COL(formatStringHtml, s) COL(attachmentPath, s)                 \
    COL(attachmentName, s)
#define NTmessageFormat_KEYS(K) K("NTnotificationID") K("messageType") K("escalationLevel")
#define NTmessageFormat_FKEYS(F) F("NTnotificationRule", "NTnotificationID", "id")

KRDB_TABLE(NTmessageFormat, "NTmessageFormat", "1.14.202.2", "NTnotificationID, messageType, escalationLevel", "")
