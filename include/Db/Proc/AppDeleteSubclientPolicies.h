// Deletes a subclient policy: the policy row, its properties and its
// subclients with their content, properties and pipeline settings; the
// associations that name the policy or its subclients are retired.
// Inputs: policy id, time stamp, a text (unused; callers pass an empty one).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppDeleteSubclientPolicies_COLUMNS(COL) COL(exitCode, i)

KRDB_PROCEDURE(AppDeleteSubclientPolicies, "AppDeleteSubclientPolicies", "00010001000200050000", "iiq")
