// Settings-backed bodies of the per-machine information stand-in.
#include "applib/KRPI_PlatformBase.h"

#include "util/SettingsCatalog.h"

#include <unistd.h>

const char* KRPI_PlatformBase::getLogFilesDirectory() {
    if (!platform::Settings::getString(platform::settings::kLogFilesDirectory, m_logFilesDirectory)) return nullptr;
    // The pointer refers to the member's own buffer, so a later call that changes the member
    // invalidates it.
    return m_logFilesDirectory.c_str();
}

const char* KRPI_PlatformBase::getVeverozrHostName() {
    // A setting that is present but empty is treated like a missing one.
    if (!platform::Settings::getString(platform::settings::kCentralHostName, m_hostName) || m_hostName.empty()) {
        char name[256] = {0};
        // Passing one byte less than the array keeps the last zero as terminator even if a long
        // name is cut. A failed call gives empty text, not null.
        m_hostName = gethostname(name, sizeof name - 1) == 0 ? name : "";
    }
    return m_hostName.c_str();
}

const char* KRPI_PlatformBase::getTessarDirectory() {
    if (!platform::Settings::getString(platform::settings::kInstallDirectory, m_tessarDirectory)) m_tessarDirectory.clear();
    return m_tessarDirectory.c_str();
}
