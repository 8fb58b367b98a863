// Deletes a client's older "Client Geo Location" versions beyond the number
// it is given (client id, versions to keep); the current row is always kept.
// Answers an XML text (possibly empty). No declared result column.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppPruneGeoLocations_COLUMNS(COL)

KRDB_PROCEDURE(AppPruneGeoLocations, "AppPruneGeoLocations", "", "ii")
