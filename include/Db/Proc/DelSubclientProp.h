// Removes the properties named in APP_SubClientPropTemp from a subclient
// (subclient id, preservePIT, time) and empties the staging table; answers
// an XML text when something was removed.
#pragma once
#include "foundation/KRDBBinding.h"

#define DelSubclientProp_COLUMNS(COL)

KRDB_PROCEDURE(DelSubclientProp, "DelSubclientProp", "", "iii")
