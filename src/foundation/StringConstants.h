// All five groups of shared text constants, as every interface source file
// includes them. Files that need fewer groups include the group headers.
#pragma once
#include "foundation/CloudDbAndDrConstants.h"
#include "foundation/CloudPropertyConstants.h"
#include "foundation/FatalErrorConstants.h"
#include "foundation/JobManagerConstants.h"
#include "foundation/SubclientPropertyConstants.h"
