// Deletes an alert: user, alert id, local id; answers a generic reply.
#pragma once
#include "foundation/KRDBBinding.h"

#define Br_NTAlertDelete_COLUMNS(COL)

KRDB_PROCEDURE(Br_NTAlertDelete, "br_NTAlertDelete", "00010022003200070000", "iii")
