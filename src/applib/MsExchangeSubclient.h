// Stand-in for the application library's Exchange subclient: a subclient
// whose block-level settings the subclient stand-in keeps. The flag of the
// constructor is the platform's; nothing here depends on it.
#pragma once
#include "applib/Subclient.h"

class MsExchangeSubclient : public Subclient {
public:
    MsExchangeSubclient(unsigned long subclientId, bool /*flag*/) : Subclient(subclientId) {}
    ~MsExchangeSubclient() override = default;
};
