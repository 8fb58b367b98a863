// Stand-in for the application library's helper that reads the storage
// policy of a client's file-system default subclient, through the main
// facade's question of the same name.
#pragma once
#include "applib/AdaptersBase.h"

class GetFileSystemDefaultSCArchGrpId : public AdaptersBase {
public:
    GetFileSystemDefaultSCArchGrpId() = default;
    ~GetFileSystemDefaultSCArchGrpId() override = default;

    // 0 with the data storage policy of the client's file-system default
    // subclient; 100 when it has none; otherwise the facade's code.
    // `tran` is a DBtran* or null.
    int getFileSystemDefaultSCArchGrpId(unsigned long clientId, unsigned long& storagePolicyId, void* tran);
};
