// Stand-in for the platform's instance focus: the name of the installation
// instance whose configuration a process reads. The stand-in has one
// configuration, so the focus only names it (default "Instance001").
#pragma once
#include <string>

class KRPI_Focus {
public:
    // The process's focus: [Base] sInstanceFocus when set, else "Instance001".
    static std::string getFocus();
};
