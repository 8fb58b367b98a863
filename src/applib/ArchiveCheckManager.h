// Stand-in for the archive library's archive-check manager: its call is
// recorded by ArchBaseError and answers the code a test set (0 by default).
#pragma once
#include "applib/ArchBaseError.h"

#include <cstdio>

class ArchiveCheckManager : public ArchBaseError {
public:
    ArchiveCheckManager() { std::snprintf(m_name, sizeof m_name, "%s", "ArchiveCheckManager"); }
    ~ArchiveCheckManager() override = default;

    // Selects a job for the archive check: job, Orvane and one further number.
    int SelectJobForArchiveCheck(long jobId, long orvaneId, long arg3, DBtran* tran);

    const char* name() const { return m_name; }

private:
    char m_name[64];
};
