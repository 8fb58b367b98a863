// Stores a new alert: owner, local id, the request without its entity list, the entity tree; answers the new id or a refusal.
#pragma once
#include "foundation/KRDBBinding.h"

#define Br_NTAlertCreate_COLUMNS(COL)

KRDB_PROCEDURE(Br_NTAlertCreate, "br_NTAlertCreate", "00010070001200190000", "iiNN")
