// Stand-in for the application library's lists of a client's applications:
// the application ids below a backup set (read from APP_Application), and
// the instances of an agent type, the backup sets of an instance and the
// subclients of a backup set (answered through the library's main facade
// list operations, as the application library asks the database library),
// and the network host names of all clients (the facade's list too). Holds
// no state. `tran` is a DBtran* and may be null.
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
    // the database layer's code.
    int getApplications(std::list<std::string>& appIds, unsigned long orvaneId, unsigned long clientId,
                        unsigned long appTypeId, unsigned long instanceId, unsigned long backupSetId, void* tran,
                        bool);

    // The agent types installed on the client (codes and names, through the
    // facade's list of the same name): replaces the lists (emptied first);
    // `hide` is the facade's hide mask. 0, or the facade's code.
    int getApplicationTypes(std::list<unsigned long>& typeIds, std::list<std::string>& typeNames,
                            unsigned long clientId, void* tran, int hide);
    // Each replaces the lists it is given (they are emptied first, so a
    // failing call leaves them empty); `hide` is the facade's hide mask (1:
    // hidden entities left out). 0, or the facade's code.
    int getInstanceList(unsigned long clientId, unsigned long appTypeId, std::list<unsigned long>& ids,
                        std::list<std::string>& names, void* tran, int hide);
    // The same list in the argument order of the Orvane-wide form; the
    // Orvane id is the platform's (one Orvane here) and not used.
    int getInstanceList(std::list<unsigned long>& ids, std::list<std::string>& names, unsigned long orvaneId,
                        unsigned long clientId, unsigned long appTypeId, void* tran, int hide);
    // numbers: the backup sets' status values.
    int getBackupSetList(std::list<unsigned long>& ids, std::list<std::string>& names, std::list<int>& numbers,
                         unsigned long clientId, unsigned long appTypeId, unsigned long instanceId, void* tran,
                         int hide);
    int getSubclientList(std::list<unsigned long>& ids, std::list<std::string>& names, unsigned long appTypeId,
                         unsigned long backupSetId, void* tran, int hide);

    // Appends the id and the network host name of every client (the
    // Orvane's own entries, ids 0 and 1, left out) to the two parallel lists,
    // through the facade's list of the same name. 0, or the facade's code
    // with its text in err and the lists filled as far as they were read.
    static int getAllClientNetHostName(int orvane, std::list<unsigned long>& clientIds,
                                       std::list<std::string>& netHostNames, std::string& err, void* tran);
};
