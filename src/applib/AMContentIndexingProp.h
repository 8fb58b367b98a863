// Stand-in for the archive library's content-indexing properties: its job
// pick is recorded by ArchBaseError and answers the code a test set (0 by
// default). The transaction it is made on is kept and not used.
#pragma once
#include "applib/ArchBaseError.h"

class AMContentIndexingProp {
public:
    explicit AMContentIndexingProp(DBtran* tran) : m_tran(tran) {}

    // Picks a new job for content indexing.
    int pickNewJob(int jobId, int appId, int arg3, long arg4, int arg5, int arg6, DBtran* tran);

private:
    DBtran* m_tran;
};
