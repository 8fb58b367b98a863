// Records the status of an uploaded log file, by the upload request's id
// (parameter 6) and its status (parameter 9); the other inputs are passed as
// the callers give them. o_errorCode is the procedure's own result.
#pragma once
#include "foundation/KRDBBinding.h"

#define APPLMUploadInfo_COLUMNS(COL) COL(o_errorCode, i)

KRDB_PROCEDURE(APPLMUploadInfo, "APPLMUploadInfo", "00010004006600010000", "iiiiiNNiiiN")
