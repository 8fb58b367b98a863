// Stand-in for the platform's instance focus: the name of the installation
// instance whose configuration a process reads. The stand-in has one
// configuration, so the focus only names it (default "Instance001").
#pragma once
#include <string>

class KRPI_Focus {
public:
    // The process's focus: [Base] sInstanceFocus when set, else "Instance001".
    static std::string getFocus();
    // Makes `focus` the one the platform's readers use next; the stand-in has
    // one configuration, so this only checks the name: non-zero unless empty.
    static int setFocus(const std::string& focus);
};
