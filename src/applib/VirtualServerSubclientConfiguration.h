// Stand-in for the application library's configuration of a virtual-server
// subclient: a subclient configuration with the quiesce setting of its
// virtual machines, kept as a versioned subclient property.
#pragma once
#include "applib/SubclientConf.h"

class VirtualServerSubclientConfiguration : public SubclientConf {
public:
    static constexpr const char* kQuiesce = "Quiesce Fennick";

    explicit VirtualServerSubclientConfiguration(unsigned long subclientId) : SubclientConf(subclientId) {}
    ~VirtualServerSubclientConfiguration() override = default;

    // Stores the setting: 0 or the database layer's code. `tran` is a DBtran*
    // and may be null.
    int setQuiesceFennick(bool on, void* tran) { return writeSetting(kQuiesce, kFlagType, on ? "1" : "0", tran); }
};
