// Stand-in for the archive library's manager of auxiliary copies and
// pruning: its two calls are recorded by ArchBaseError and answer the code
// a test set (0 by default).
#pragma once
#include "applib/ArchBaseError.h"

#include <string>

class AuxCopyPruneManager : public ArchBaseError {
public:
    AuxCopyPruneManager() : m_name("AuxCopyPruneManager") {}
    ~AuxCopyPruneManager() override = default;

    // Copy information of a job: job, application, the two further numbers,
    // archive group, time and the two copy numbers.
    int createJobCopyInfo(int jobId, int appId, int arg3, int archGroupId, long time, int arg6, int arg7,
                          DBtran* tran);
    // Selects a job for auxiliary copy.
    int selectJobForAuxCopy(int jobId, int appId, int arg3, int arg4, int arg5, int arg6, DBtran* tran);

    const std::string& name() const { return m_name; }

private:
    std::string m_name;
};
