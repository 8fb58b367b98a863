// The properties of a subclient as of a time (0: the current ones).
#pragma once
#include "foundation/KRDBBinding.h"

#define APPGetSubclientProp_COLUMNS(COL) \
    COL(o_id, i) COL(o_attrName, s2049) COL(o_attrType, i) COL(o_modified, i) COL(o_created, i) COL(o_attrVal, s)

KRDB_PROCEDURE(APPGetSubclientProp, "APPGetSubclientProp", "", "ii")
