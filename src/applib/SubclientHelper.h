// Stand-in for the application library's subclient helper: subclient facts
// that need no subclient object. It holds no state of its own.
#pragma once
#include "applib/AdaptersBase.h"

class SubclientHelper : public AdaptersBase {
public:
    SubclientHelper() = default;
    ~SubclientHelper() override = default;

    // The time at which the subclient was deleted: its application-id row's
    // `modified` (0 for a live subclient). 0 with the time; 100 with time 0
    // when no application id has the id; otherwise the database layer's code
    // with time 0. `tran` is a DBtran* and may be null.
    int getDeletedTime(unsigned long subclientId, long& deletedTime, void* tran);
};
