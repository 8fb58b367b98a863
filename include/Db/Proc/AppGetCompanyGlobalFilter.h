// The global filters the company of a subclient's client defines for an
// agent type (subclient id, entity type 7, agent type): one row with the
// filters in one text, or an error code and message.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetCompanyGlobalFilter_COLUMNS(COL) \
    COL(o_filterStr, s) COL(o_filterXml, s) COL(o_errorCode, i) COL(o_errorMessage, s)

KRDB_PROCEDURE(AppGetCompanyGlobalFilter, "AppGetCompanyGlobalFilter", "", "iii")
