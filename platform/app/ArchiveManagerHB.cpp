// The archive manager stand-in's record of requests (see the header).
#include "app/ArchiveManagerHB.h"

#include "app/ArchBaseError.h"

namespace {
std::mutex s_lock;
std::vector<CreateArchConfigArgs_t>& requests() {
    static std::vector<CreateArchConfigArgs_t> list;
    return list;
}
}  // namespace

int ArchiveManagerHB::createArchConfig(CreateArchConfigArgs_t* args, CreateArchConfigRet_t* /*ret*/) {
    (void)m_session;
    if (!args) return 0;
    std::lock_guard<std::mutex> hold(s_lock);
    requests().push_back(*args);
    return 0;
}

std::vector<CreateArchConfigArgs_t> ArchiveManagerHB::recordedRequests() {
    std::lock_guard<std::mutex> hold(s_lock);
    return requests();
}

void ArchiveManagerHB::clearRecordedRequests() {
    std::lock_guard<std::mutex> hold(s_lock);
    requests().clear();
}

int ArchiveManagerHB::createJobDataStats(CreateJobDataStatsArgs_t* args, CreateJobDataStatsRet_t* /*ret*/) {
    if (!args) return ArchBaseError::record("createJobDataStats", {}, nullptr);
    return ArchBaseError::record("createJobDataStats", {args->jobId, args->orvaneId, args->third, args->fourth},
                                 args->tran);
}
