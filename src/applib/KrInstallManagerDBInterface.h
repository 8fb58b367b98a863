// Stand-in for the base of the platform's install-manager database readers:
// a name and a trace object under that name, both released by its destructor.
#pragma once
#include "event/EvEventWrapper.h"

#include <string>

class KrInstallManagerDBInterface {
public:
    explicit KrInstallManagerDBInterface(const std::string& name = "") : m_name(name), m_log(m_name.c_str()) {}
    virtual ~KrInstallManagerDBInterface() = default;
    const std::string& getName() const { return m_name; }

protected:
    std::string m_name;
    EvEventWrapper m_log;
};
