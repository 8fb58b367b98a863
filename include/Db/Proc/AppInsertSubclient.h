// Creates a subclient (its APP_Application row, the new application id).
// Inputs: name, client id, agent type, instance id, backup-set id, data and
// log archive groups, creation time, status, ccpId, ccpTime. One row: the
// new id, and errCode/errString (0 and "" on success).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppInsertSubclient_COLUMNS(COL) COL(componentId, i) COL(errCode, i) COL(errString, s2049)

KRDB_PROCEDURE(AppInsertSubclient, "AppInsertSubclient", "00010011005600020000", "Niiiiiiiiii")
