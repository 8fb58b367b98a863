// Records the content-indexing job pick (see ArchBaseError.h).
#include "applib/AMContentIndexingProp.h"

int AMContentIndexingProp::pickNewJob(int jobId, int appId, int arg3, long arg4, int arg5, int arg6, DBtran* tran) {
    (void)m_tran;
    return ArchBaseError::record("pickNewJob", {jobId, appId, arg3, arg4, arg5, arg6}, tran);
}
