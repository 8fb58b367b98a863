// Removes the subclient's entries of one type whose paths are staged in
// APP_ScFilterFileTemp (subclient id, content type, preservePIT, time) and
// empties the staging table; answers an XML text when something was removed.
#pragma once
#include "foundation/KRDBBinding.h"

#define DelSubclientContent_COLUMNS(COL)

KRDB_PROCEDURE(DelSubclientContent, "DelSubclientContent", "", "iiii")
