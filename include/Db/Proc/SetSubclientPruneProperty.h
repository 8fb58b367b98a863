// Sets the pruning options of a subclient. Inputs: a text (a plain literal),
// the option and the subclient id. Returns no row.
#pragma once
#include "foundation/KRDBBinding.h"

#define SetSubclientPruneProperty_COLUMNS(COL)

KRDB_PROCEDURE(SetSubclientPruneProperty, "SetSubclientPruneProperty", "00010001000200020000", "qii")
