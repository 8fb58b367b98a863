// Removes one content entry of a subclient (path, subclient id, content
// type, preservePIT, time); answers one row, errorCode.
#pragma once
#include "foundation/KRDBBinding.h"

#define DelSubclientContentByFilePath_COLUMNS(COL) COL(errorCode, i)

KRDB_PROCEDURE(DelSubclientContentByFilePath, "DelSubclientContentByFilePath", "", "Niiii")
