// Stand-in for the application library's SQL Server subclient: a subclient
// configuration whose block-level settings the subclient stand-in keeps.
#pragma once
#include "app/SubclientConf.h"

class MsSqlSubclient : public SubclientConf {
public:
    explicit MsSqlSubclient(unsigned long subclientId) : SubclientConf(subclientId) {}
    ~MsSqlSubclient() override = default;
};
