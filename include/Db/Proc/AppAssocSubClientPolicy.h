// Associates a backup set with a subclient policy: its earlier association
// is retired and the current backup-set property "Associated subclient
// Policy" = the policy id written. Inputs: backup-set id, policy id, time stamp.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppAssocSubClientPolicy_COLUMNS(COL) COL(rc, i)

KRDB_PROCEDURE(AppAssocSubClientPolicy, "AppAssocSubClientPolicy", "00010005008800110000", "iii")
