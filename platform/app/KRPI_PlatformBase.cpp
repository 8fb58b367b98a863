// Settings-backed bodies of the per-machine information stand-in.
#include "app/KRPI_PlatformBase.h"

#include "util/Settings.h"

const char* KRPI_PlatformBase::getLogFilesDirectory() {
    if (!platform::Settings::getString("Base", "sLogFilesDirectory", m_logFilesDirectory)) return nullptr;
    return m_logFilesDirectory.c_str();
}
