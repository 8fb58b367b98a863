// The archive manager stand-in: requests go to the installed observer (see the header).
#include "app/ArchiveManagerHB.h"

#include "app/ArchBaseError.h"

#include <atomic>

namespace {
std::atomic<ArchiveRequestObserver*> s_observer{nullptr};
}  // namespace

int ArchiveManagerHB::createArchConfig(CreateArchConfigArgs_t* args, CreateArchConfigRet_t* /*ret*/) {
    (void)m_session;
    if (!args) return 0;
    if (ArchiveRequestObserver* observer = s_observer.load()) observer->onCreateArchConfig(*args);
    return 0;
}

void ArchiveManagerHB::setRequestObserver(ArchiveRequestObserver* observer) {
    s_observer.store(observer);
}

int ArchiveManagerHB::createJobDataStats(CreateJobDataStatsArgs_t* args, CreateJobDataStatsRet_t* /*ret*/) {
    if (!args) return ArchBaseError::record("createJobDataStats", {}, nullptr);
    return ArchBaseError::record("createJobDataStats", {args->jobId, args->orvaneId, args->third, args->fourth},
                                 args->tran);
}
