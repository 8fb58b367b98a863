// The server-side interface for operations that belong to no entity
// interface: job-control and table filters, content and client questions,
// replication sets made from a policy and client releases. Callers construct
// it themselves (the factory does not make it) and delete it through its
// virtual destructor. It holds no state; one object may serve any thread,
// each call on its own transaction or the caller's.
//
// Every operation returns 0 or a result code; those with an error text write
// it only on failure. The transaction (a DBtran*) may be null: the operation
// then runs in a transaction of its own, committed on success. A caller's
// transaction is never started, committed or rolled back here.
#pragma once
#include "foundation/Export.h"
#include "foundation/ResultCodes.h"
#include <list>
#include <string>

// One job-control (or table) filter as callers pass and receive it. Numbers
// are stored as their low 32 bits and read back sign-extended.
struct JobCtrlFilterInfo {
    long long id = 0;      // the filter's row id; 0 for a filter not yet stored
    long long userId = 0;  // the owning user
    long long opType = 0;
    long long flag = 0;
    std::string name;            // at most 2048 bytes are stored
    std::string entityAssocXML;  // XML of the entities the filter names, any length

    JobCtrlFilterInfo() = default;
    // Texts are taken up to their first zero byte, as the table keeps them.
    JobCtrlFilterInfo(const JobCtrlFilterInfo& o);
    JobCtrlFilterInfo& operator=(const JobCtrlFilterInfo& o);
};

class APPMGR_EXPORT ServerInterfaceDB {
public:
    ServerInterfaceDB();
    virtual ~ServerInterfaceDB();

    // Appends every stored filter to `list` (not cleared first).
    virtual unsigned int getJobCtrlFilterlList(std::list<JobCtrlFilterInfo>& list, std::string& error, void* tran);
    // Stores a new filter (id 0; newId receives its row's id) or changes the
    // name, entity XML, operation type and flag of a stored one (its owner is
    // kept; 100 when the id is not stored). A name longer than 2048 bytes is
    // refused (kRecordTextTooLong) before anything is written.
    virtual unsigned int setJobCtrlFilter(const JobCtrlFilterInfo& filter, std::string& error, int& newId,
                                          void* tran);
    // Removes the listed filters by id; ids 0 are skipped, ids not stored
    // count as removed. Their security associations are kept.
    virtual unsigned int removeJobCtrlFilterlList(const std::list<JobCtrlFilterInfo>& list, std::string& error,
                                                  void* tran);
    // Empties the content and property staging rows no write applied: 0, or
    // 0xFFFFFFFF with `error` left as it was.
    virtual unsigned int sanitizeSubclientContent(std::string& error, void* tran);
    // Appends the clients whose current "Active Physical Node" names the
    // physical client.
    virtual unsigned int getVirtualClientIds(unsigned long phyClientId, std::list<unsigned long>& virtualClientIds,
                                             std::string& error, void* tran);
    // Appends, per live Exchange archive backup set of the clients the user
    // (its low 32 bits) is associated with, one entry to each of the five
    // lists: the n-th entries describe the same backup set.
    virtual unsigned int getExchangeArchiveClients(unsigned long userId, std::list<unsigned long>& clientIds,
                                                   std::list<std::string>& clientNames,
                                                   std::list<unsigned long>& appTypeIds,
                                                   std::list<unsigned long>& instanceIds,
                                                   std::list<unsigned long>& backupSetIds, std::string& error,
                                                   void* tran);
    // Whether the backup set's content differs between the two times (each
    // argument's low 32 bits). True when the database cannot tell (no row).
    virtual unsigned int IsBackupsetContentMatches(unsigned long backupSetId, unsigned long time1,
                                                   unsigned long time2, bool& bContentChanged, std::string& error,
                                                   void* tran);

    // The table filters user `first` sees, of operation type `second` and
    // flag `third` (0: any), as one XML text into filtersXml.
    // kTableFilterProcedureFailed (error and filtersXml untouched) when the
    // procedure answers no row (a user id that names no user) or fails.
    unsigned int getTableFiltersList(int first, int second, int third, std::string& filtersXml, std::string& error,
                                     void* tran);
    // Removes a table filter and its security associations: 100 when the id
    // is not stored; kTableFilterProcedureFailed (error untouched, nothing
    // kept of an own transaction) when the associations cannot be removed.
    unsigned int removeTableFilter(int filterId, unsigned long unused, std::string& error, void* tran);
    // Makes a replication set for the client from the policy. Under agent
    // type 107 a client that has a backup set other than its default one is
    // refused (kRepsetAlreadyExists). isTypeId: the client's operating-system
    // kind (KRSimSystemOS, 2 Unix), or 0 to look it up. repsetId becomes the
    // new set's id (0 when the policy does not exist); destClientId is
    // written only when a set was made.
    unsigned int createRepsetFromPolicy(unsigned long& wbpId, unsigned long& clientId, unsigned long& appTypeId,
                                        std::string& newRepSetName, unsigned long& repsetId,
                                        unsigned long& destClientId, std::string& error, void* tran,
                                        unsigned long isTypeId);
    // Records a new release for the client: its release id, the build name
    // of that release and its refreshed version. Works on the caller's
    // transaction as passed (null: each step on its own) and commits nothing;
    // the steps done before a failure stay done. 0, or the failing step's code.
    unsigned int SetClientRelease(unsigned int clientId, unsigned int releaseId, void* tran);
};
