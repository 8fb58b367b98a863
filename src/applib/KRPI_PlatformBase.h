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

    // Selects the instance focus the object answers for; non-zero unless
    // the focus is empty. The stand-in has one configuration.
    int setFocus(const std::string& focus) {
        m_focus = focus;
        return focus.empty() ? 0 : 1;
    }
    const std::string& getFocus() const { return m_focus; }
    // The central server's host name: [Base] sVeverozrHostName, else this
    // machine's host name. The text belongs to the object as above.
    const char* getVeverozrHostName();
    // The installation's base directory: [Base] sTessarDirectory, else the
    // empty text. The text belongs to the object as above.
    const char* getTessarDirectory();

private:
    std::string m_logFilesDirectory;
    std::string m_focus;
    std::string m_hostName;
    std::string m_tessarDirectory;
};
