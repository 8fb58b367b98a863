// Records the auxiliary-copy manager's calls (see ArchBaseError.h).
#include "applib/AuxCopyPruneManager.h"

// Neither call does any copy work: each packs its numbers, in declaration order, into a list and
// returns what the inherited record answers for the call's name, that list and the transaction.
int AuxCopyPruneManager::createJobCopyInfo(int jobId, int appId, int arg3, int archGroupId, long time, int arg6,
                                           int arg7, DBtran* tran) {
    return record("createJobCopyInfo", {jobId, appId, arg3, archGroupId, time, arg6, arg7}, tran);
}

int AuxCopyPruneManager::selectJobForAuxCopy(int jobId, int appId, int arg3, int arg4, int arg5, int arg6,
                                             DBtran* tran) {
    return record("selectJobForAuxCopy", {jobId, appId, arg3, arg4, arg5, arg6}, tran);
}
