// The status of log-monitoring jobs: one row per job, policy, client, Orvane
// and report type. JobStatus 3 is running; quitFlag not 0 tells the job to
// stop; xmlString holds the report's job-info list as XML.
#pragma once
#include "foundation/KRDBBinding.h"

#define LMCurrentStatus_COLUMNS(COL)                                                                 \
    COL(Id, i) COL(orvaneId, i) COL(jobId, i) COL(type, i) COL(monitorPolicyId, i) COL(criteriaId, i) \
    COL(clientId, i) COL(clientFileId, i) COL(JobStatus, i) COL(Reason, i) COL(NoOfLineMatched, i)   \
    COL(quitFlag, i) COL(created, x) COL(modified, x) COL(xmlString, u)
#define LMCurrentStatus_KEYS(K)
#define LMCurrentStatus_FKEYS(F)

KRDB_TABLE(LMCurrentStatus, "LMCurrentStatus", "1.2.88.1", "Id", "Id")
