// Records the archive-check manager's call (see ArchBaseError.h).
#include "applib/ArchiveCheckManager.h"

int ArchiveCheckManager::SelectJobForArchiveCheck(long jobId, long orvaneId, long arg3, DBtran* tran) {
    return record("SelectJobForArchiveCheck", {jobId, orvaneId, arg3}, tran);
}
