// Staging rows of the bulk subclient-property procedures (AppAddProps,
// DelSubclientProp): one row per property, inserted in the transaction that
// then runs the procedure, which consumes them and leaves the table empty.
// The rows carry no subclient id: the procedure's inputs name the subclient.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_SubClientPropTemp_COLUMNS(COL) COL(id, i) COL(attrName, s2049) COL(attrType, i) COL(attrVal, s2049)
#define APP_SubClientPropTemp_KEYS(K) K("id")
#define APP_SubClientPropTemp_FKEYS(F)

// Its ids only order the rows of one use: one that is given again after the
// table was emptied orders them just as well, and saves every staged row the
// update of the highest id ever given.
KRDB_TABLE_EX(APP_SubClientPropTemp, "APP_SubClientPropTemp", "", "id", "id",
              (::krdb::TableOptions{true, "", "", true}))
