// Puts names beside the ids of an entity tree (a serialised tree of
// entities): one text in, the tree with names as one text out.
#pragma once
#include "foundation/KRDBBinding.h"

#define EntityIdToNameConverter_COLUMNS(COL) COL(output, s)

KRDB_PROCEDURE(EntityIdToNameConverter, "EntityIdToNameConverter", "00010054000200060000", "q")
