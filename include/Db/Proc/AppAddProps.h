// Applies the properties staged in APP_SubClientPropTemp to a subclient
// (subclient id, preservePIT, time) and empties the staging table; answers
// an XML text when something changed.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppAddProps_COLUMNS(COL)

KRDB_PROCEDURE(AppAddProps, "AppAddProps", "", "iii")
