// Stand-in for the application library's list of application ids below an
// entity: the subclients of one backup set, as application-id texts
// "<orvane><KR_STRING_APPLICATIONID_DELIMITER><id>". Holds no state.
#pragma once
#include <list>
#include <string>

class ClientApplicationList {
public:
    ClientApplicationList() = default;
    virtual ~ClientApplicationList() = default;

    // Appends the texts of every subclient (deleted ones too) of the backup
    // set named by the chain orvane, client, agent type, instance, backup
    // set, in id order. The flag is the platform's and is not used. 0, or
    // the database layer's code. `tran` is a DBtran* and may be null.
    int getApplications(std::list<std::string>& appIds, unsigned long orvaneId, unsigned long clientId,
                        unsigned long appTypeId, unsigned long instanceId, unsigned long backupSetId, void* tran,
                        bool);
};
