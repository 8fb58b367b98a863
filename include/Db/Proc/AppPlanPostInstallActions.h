// Stores the post-install settings of a client (user id, client id, the
// settings as XML, a number, a text): one row, errorCode and errorString.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppPlanPostInstallActions_COLUMNS(COL) COL(errorCode, i) COL(errorString, s)

KRDB_PROCEDURE(AppPlanPostInstallActions, "AppPlanPostInstallActions", "", "iiqiq")
