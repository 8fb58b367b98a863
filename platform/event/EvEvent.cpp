#include "event/EvEvent.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {
std::mutex g_infoMutex;
std::vector<EvEvent::SentInfoEvent>& infoOutbox() {
    static std::vector<EvEvent::SentInfoEvent> sent;
    return sent;
}
}  // namespace

void ArgumentInfo::AddArgument(const void* value, int kind) {
    Argument a;
    a.kind = kind;
    if (kind == kText && value) a.text = static_cast<const char*>(value);
    m_args.push_back(a);
}

void EvEvent::evPrintf(char* buffer, size_t size, unsigned long eventCode) {
    if (!buffer || size == 0) return;
    const char* text = nullptr;
    switch (eventCode) {
        case kGeneralFailure:
            text = "The operation failed. See the server's log files for details.";
            break;
        case kDatabaseRequestFailed:
            text = "The database could not complete the request. See the server's log files for details.";
            break;
        case kNoMonitoringPolicy:
            text = "The monitoring policy does not exist.";
            break;
        case kMissingRights:
            text = "The user does not have the rights required for this operation.";
            break;
        default:
            break;
    }
    if (text)
        std::snprintf(buffer, size, "%s", text);
    else
        std::snprintf(buffer, size, "Event 0x%08lx.", eventCode);
}

int EvEvent::InfoEvent(int eventCode, long long jobId, int flags) {
    SentInfoEvent e{eventCode, jobId, flags, {}};
    for (const ArgumentInfo::Argument& a : m_args.arguments()) e.texts.push_back(a.text);
    std::lock_guard<std::mutex> hold(g_infoMutex);
    infoOutbox().push_back(std::move(e));
    return 0;
}

std::vector<EvEvent::SentInfoEvent> EvEvent::sentInfoEvents() {
    std::lock_guard<std::mutex> hold(g_infoMutex);
    return infoOutbox();
}

void EvEvent::clearSentInfoEvents() {
    std::lock_guard<std::mutex> hold(g_infoMutex);
    infoOutbox().clear();
}
