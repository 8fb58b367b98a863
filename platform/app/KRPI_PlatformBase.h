// Stand-in for the platform's base of its per-machine information objects:
// facts about one installation read from the local settings. One object per
// caller; no lock.
#pragma once
#include <string>

class KRPI_PlatformBase {
public:
    KRPI_PlatformBase() = default;
    virtual ~KRPI_PlatformBase() = default;

    // The installation's log-file directory ([Base] sLogFilesDirectory), or
    // null when it is not set. The text belongs to the object and stays
    // valid until the next call or the object's end.
    const char* getLogFilesDirectory();

private:
    std::string m_logFilesDirectory;
};
