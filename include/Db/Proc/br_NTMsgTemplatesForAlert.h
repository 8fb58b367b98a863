// Default notification messages of an alert type for a locale: alert type, locale, a request field and the request text; one XML text.
#pragma once
#include "foundation/KRDBBinding.h"

#define Br_NTMsgTemplatesForAlert_COLUMNS(COL)

KRDB_PROCEDURE(Br_NTMsgTemplatesForAlert, "br_NTMsgTemplatesForAlert", "00010009007000020000", "iiiq")
