// Whether conflicting jobs of a client are queued, as its client groups
// decide: 1 enabled, any other value disabled. Input: the client id.
#pragma once
#include "foundation/KRDBBinding.h"

#define JMGetQueueConflictingJobsEnabledForCG_COLUMNS(COL) COL(queueConflictingJobsEnabledForCG, i)

KRDB_PROCEDURE(JMGetQueueConflictingJobsEnabledForCG, "JMGetQueueConflictingJobsEnabledForCG",
               "00d:0000000000000000", "i")
