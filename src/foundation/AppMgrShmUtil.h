// Hands a request id from one call to a later call on the same thread of the
// same process through a 4-byte System V segment named after the process and
// thread; plus the in-process counterparts, which keep nothing.
#pragma once
#include "foundation/Export.h"
#include "util/KRSharedMemUtil.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

// The content of the segment.
struct AppMgrShmWrapper {
    AppMgrShmWrapper() : requestId(0) {}
    uint32_t requestId;
};

class APPMGR_EXPORT AppMgrShmUtil : public KRSharedMemUtil {
public:
    AppMgrShmUtil() : m_segment(nullptr), m_handle(0), m_key(-1) {}

    // Stores the low 32 bits of the id in this thread's segment (created, or
    // the existing one overwritten). False, with a debug-log line, on failure.
    bool setAPIRequest(unsigned long requestId);
    // Reads this thread's id once, then removes the segment and its key file.
    // 0 when there is none (logged).
    unsigned long getAPIRequest();

    // The key file of the calling thread's segment, in the configured
    // temporary directory ([Base] dTESSARTEMPDIR) or else the system one.
    static std::string keyFilePath();

private:
    void* m_segment;
    int m_handle;
    key_t m_key;
};

// In-process counterparts: keep nothing.
APPMGR_EXPORT int setAppMgrCloudReqID(unsigned long requestId);
APPMGR_EXPORT unsigned long getAppMgrCloudReqID();
