#include "event/EvEvent.h"

#include <cstdio>
#include <string>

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
