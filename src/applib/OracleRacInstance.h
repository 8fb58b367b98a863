// Stand-in for the application library's Oracle RAC instance helper: the
// node records of a RAC instance (APP_OracleRacInstance) through the main
// facade, with their passwords in clear in memory.
#pragma once
#include "applib/AdaptersBase.h"
#include "catalog/OracleRacInstanceInfo.h"

#include <list>

class OracleRacInstance : public AdaptersBase {
public:
    OracleRacInstance() = default;
    ~OracleRacInstance() override = default;

    // Appends the node records of the instance. The facade hands their two
    // passwords (InstanceOraPasswd, ntPassword) in the stored strong form;
    // here they are decrypted, so a caller that puts them into a message's
    // password field has them encrypted once when the message is written. A
    // password that cannot be decrypted is handed on empty. 0, or the
    // facade's code. `tran` is a DBtran* or null.
    int getRacInstanceList(unsigned long instanceId, std::list<OracleRacInstanceInfo>& records, void* tran);
};
