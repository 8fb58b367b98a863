// Adds the paths staged in APP_ScFilterFileTemp as entries of one type of a
// subclient (subclient id, content type, time) and empties the staging
// table; answers an XML text when something was added.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppAddContent_COLUMNS(COL)

KRDB_PROCEDURE(AppAddContent, "AppAddContent", "", "iii")
