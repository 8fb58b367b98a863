// Removes every security association of one entity (entity type, entity id;
// the eight further inputs are reserved and passed as 0). Answers no rows.
// The binding class is Sec_deleteSecurityAssociationsForEntity; the database
// names the procedure sec_deleteSecurityAssociationsForEntity.
#pragma once
#include "foundation/KRDBBinding.h"

#define Sec_deleteSecurityAssociationsForEntity_COLUMNS(COL)

KRDB_PROCEDURE(Sec_deleteSecurityAssociationsForEntity, "sec_deleteSecurityAssociationsForEntity",
               "00d:0000000000000000", "iiiiiiiiii")
