// The archive stand-ins' record of calls (see the header).
#include "applib/ArchBaseError.h"

#include <map>
#include <utility>

namespace {
// One lock guards a process-wide call list and a table of preset codes; a call is appended first
// and then answered from the table by its name, with 0 for a name not set.
std::mutex s_lock;
std::vector<ArchCall>& calls() {
    static std::vector<ArchCall> list;
    return list;
}
std::map<std::string, int>& results() {
    static std::map<std::string, int> codes;
    return codes;
}
}  // namespace

std::vector<ArchCall> ArchBaseError::recordedCalls() {
    std::lock_guard<std::mutex> hold(s_lock);
    // The list is copied while the lock is held, so later calls do not alter the result.
    return calls();
}

void ArchBaseError::clearRecordedCalls() {
    std::lock_guard<std::mutex> hold(s_lock);
    calls().clear();
    results().clear();
}

void ArchBaseError::setCallResult(const std::string& call, int code) {
    std::lock_guard<std::mutex> hold(s_lock);
    results()[call] = code;
}

int ArchBaseError::record(const char* call, std::vector<long long> args, DBtran* tran) {
    std::lock_guard<std::mutex> hold(s_lock);
    calls().push_back(ArchCall{call, std::move(args), tran});
    auto it = results().find(call);
    return it == results().end() ? 0 : it->second;
}
