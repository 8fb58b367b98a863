// Job links of virtual-server backups: a parent job and its child jobs with
// the application ids on both sides (job ids in 32-bit columns).
#pragma once
#include "foundation/KRDBBinding.h"

#define JMVSAAppJobLink_COLUMNS(COL)                                                                  \
    COL(parentJobId, i) COL(childJobId, i) COL(orvaneId, i) COL(parentAppId, i) COL(childAppId, i) \
    COL(flags, i) COL(workFlowJobId, i)
#define JMVSAAppJobLink_KEYS(K) K("parentJobId") K("childJobId") K("orvaneId")
#define JMVSAAppJobLink_FKEYS(F) F("JMJobStats", "childJobId, orvaneId", "jobId, orvaneId")

KRDB_TABLE(JMVSAAppJobLink, "JMVSAAppJobLink", "1.2.56.2", "parentJobId, childJobId, orvaneId", "")
