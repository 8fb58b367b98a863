// The SQL Server authentication recorded for an instance (instance id, a
// flag, two reserved inputs). The password comes back as stored.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetSqlAuth_COLUMNS(COL) \
    COL(oInstanceId, i) COL(authType, i) COL(userName, s2049) COL(userPassword, s2049, secret) COL(level, i)

KRDB_PROCEDURE(AppGetSqlAuth, "AppGetSqlAuth", "00010002029400160000", "iiii")
