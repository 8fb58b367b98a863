// Sets an additional setting of an entity in APP_AdvanceSettings (entity id,
// entity type, key name, relative path, type, value, enabled, a comment that
// is not stored): the live row of the entity, key and path is updated, or a
// new one added. One row: errorCode (0 on success).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppSetAdditionalSettingsForEntity_COLUMNS(COL) COL(errorCode, i)

KRDB_PROCEDURE(AppSetAdditionalSettingsForEntity, "AppSetAdditionalSettingsForEntity", "", "iiNNNNiN")
