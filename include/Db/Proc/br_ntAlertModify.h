// Changes an alert: user, local id, the request without its entity list, the entity tree; answers a generic reply.
#pragma once
#include "foundation/KRDBBinding.h"

#define Br_ntAlertModify_COLUMNS(COL)

KRDB_PROCEDURE(Br_ntAlertModify, "br_ntAlertModify", "00010072001200210000", "iiNN")
