// The monitoring policies associated with a cloud client, for a request
// text, answered whole as one XML text.
#pragma once
#include "foundation/KRDBBinding.h"

#define GetLMGetListOfPolicyAssociatedToCloudClient_COLUMNS(COL)

KRDB_PROCEDURE(GetLMGetListOfPolicyAssociatedToCloudClient, "GetLMGetListOfPolicyAssociatedToCloudClient",
               "00010004006000080000", "q")
