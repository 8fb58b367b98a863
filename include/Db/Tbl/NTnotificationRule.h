// Notification rules: the alerts the console defines. A rule's name is taken
// while its status is not 2; xmlEntityList holds the serialised tree of the
// entities the alert applies to.
#pragma once
#include "foundation/KRDBBinding.h"

#define NTnotificationRule_COLUMNS(COL)                                                                      \
    COL(id, i) COL(categoryId, i) COL(alertTypeId, i) COL(notificationName, s257) COL(revision, i)            \
    COL(lastModified, i) COL(description, s2049) COL(notifType, i) COL(notifOwner, i) COL(locale, i)          \
    COL(status, i) COL(ruleState, i) COL(ruleState2, i) COL(lastTimeTriggered, t) COL(lastTimeTriggered2, t)  \
    COL(lastTimeChecked, t) COL(hasAttachments, i) COL(hasAttachments2, i) COL(xmlEntityList, s)              \
    COL(origOVId, i) COL(GUID, s65)
#define NTnotificationRule_KEYS(K) K("id")
#define NTnotificationRule_FKEYS(F) \
    F("NTcategory", "categoryId", "id") F("NTAlertType", "alertTypeId", "id") F("UMUsers", "notifOwner", "id")

KRDB_TABLE(NTnotificationRule, "NTnotificationRule", "1.12.210.3", "id", "id")
