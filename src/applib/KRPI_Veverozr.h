// Stand-in for the platform's information object of the central server's
// installation; everything it answers comes from its base.
#pragma once
#include "applib/KRPI_PlatformBase.h"

class KRPI_Veverozr : public KRPI_PlatformBase {
public:
    KRPI_Veverozr() = default;
};
