// Stand-in for the application library's configuration of a Windows
// file-system subclient: a subclient configuration (property and content
// caches as virtual bases, in that order) that also answers whether the
// subclient backs up its OCS data.
#pragma once
#include "applib/SubclientConf.h"

class Win2KFsSubclientConfiguration : public SubclientConf {
public:
    explicit Win2KFsSubclientConfiguration(unsigned long subclientId) : SubclientConf(subclientId) {}
    ~Win2KFsSubclientConfiguration() override = default;

    // 0 and whether the subclient's current KR_PROP_OCS_ENABLED property holds
    // a non-zero number (false without the property or with a value that is
    // not a number); otherwise the database layer's code and false. `tran` is
    // a DBtran* and may be null.
    int isOCSEnabled(bool& enabled, void* tran);
};
