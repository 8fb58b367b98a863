// Removes the job-option rows of owners that no longer exist; answers an
// XML text (possibly empty). No declared result column.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppPruneJobOptions_COLUMNS(COL)

KRDB_PROCEDURE(AppPruneJobOptions, "AppPruneJobOptions", "00010018003600040000", "")
