// Stand-in for the platform's information object of the local Orvane: its
// id is the APP_Orvane row without a parent (parentId 0 or its own id; the
// smallest such id), read on a connection of its own; 0 when there is none.
#pragma once
#include <string>

class KRPI_Veverozr;

class KROrvaneInfo {
public:
    explicit KROrvaneInfo(KRPI_Veverozr& platform) : m_platform(platform) {}

    // Selects the instance focus; non-zero unless the focus is empty.
    int setFocus(const std::string& focus);
    // The local Orvane's id, 0 when none (or when it cannot be read).
    unsigned long id();

private:
    KRPI_Veverozr& m_platform;
    std::string m_focus;
};
