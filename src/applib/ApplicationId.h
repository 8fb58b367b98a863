// Stand-in for the application library's application-id object: one node of
// the entity tree (instance, backup set and subclient of a client's agent).
// It is named either by its text "<orvane><delimiter><id>" (the id of its
// APP_Application row), which getApplicationId resolves, or by a record
// loaded with setAppIdInfo, which createApplicationId creates where missing.
// The application library creates application ids through this library's
// application-id resolution; the stand-in does the same, so a new id gets the
// rows and defaults any other new id gets. The agent-type, instance and
// subclient objects it hands out belong to it and live until it is resolved,
// created or loaded anew. One object is used by one thread at a time.
#pragma once
#include "catalog/AppIdInfo.h"

#include <memory>
#include <string>

class BackupSet;
class Instance;
class KRApplicationType;
class KRClient;
class SubclientConf;

class ApplicationId {
public:
    // The agent type whose entity objects are the SQL Server ones.
    static constexpr uint64_t kSqlServerAgentType = 81;

    ApplicationId();
    explicit ApplicationId(const std::string& appIdText);
    // The application id of an Orvane known by its number.
    ApplicationId(int orvaneId, unsigned long appId);
    virtual ~ApplicationId();

    // 0 with the row read; 100 when the text names no application id (or is
    // not of the form above); otherwise the database layer's code. A record
    // loaded by setAppIdInfo (without an application id) is resolved by its
    // names and ids instead, creating nothing: 0 with its ids filled in, or
    // the resolution's code with its text in getErrorString().
    int getApplicationId(void* tran);

    // Loads the record to work on (by names: Orvane, client, agent type and
    // the three names) and forgets the objects of the previous one. Returns 0.
    int setAppIdInfo(const AppIdInfo& info);
    // The record: as loaded, with its ids filled in once created or resolved.
    const AppIdInfo& getAppIdInfo() const { return m_info; }
    // Creates the missing instance, backup set and subclient of the record
    // (finding the ones that exist; when none is missing the record is the
    // existing one) on `tran` (a DBtran* or null; null works inside the
    // thread's open transaction, if any). 0 with the record's ids filled in,
    // or the resolution's code with its text in getErrorString().
    int createApplicationId(void* tran);
    const std::string& getErrorString() const { return m_err; }
    // The code of the last resolution or creation that failed (0 when none did).
    int getLastError() const { return m_lastError; }

    // The agent type of the resolved or created row (null before).
    KRApplicationType* getApplicationType(void* tran);
    // The instance and the subclient configuration of the resolved or
    // created row, made on first use (null before): an MsSqlInstance /
    // MsSqlSubclient for the SQL Server agent type, else an Instance / a
    // Windows file-system subclient configuration.
    Instance* getInstance(void* tran);
    SubclientConf* getSubclient(void* tran);
    // The client and the backup set of the resolved or created row, made on
    // first use (null before).
    KRClient* getClient(void* tran);
    BackupSet* getBackupSet(void* tran);
    // 0 with the numeric id once the row is confirmed to exist (counted
    // afresh); 100 when it is gone; otherwise the database layer's code
    // (appId then 0).
    int getAppId(unsigned long& appId, void* tran);

    // 0 and the row's data archive group (its storage policy), read afresh
    // on `tran` (a DBtran* or null); 100 when the row is gone; otherwise the
    // database layer's code.
    int getDataArchiveGroup(unsigned long& archGroupId, void* tran);
    // Removes the resolved (else first resolved) application id through the
    // library's removal, on `tran` (a DBtran* or null): its subclient's rows,
    // then its backup set and instance once nothing else uses them. 0, the
    // resolution's code, or the removal's code with its text in
    // getErrorString().
    int removeApplicationId(void* tran);

    // Stores the data and log archive groups of the row on `tran` (a DBtran*
    // or null). 0, 100 when the row is gone, or the database layer's code.
    int updateArchiveGroups(unsigned long dataArchGroup, unsigned long logArchGroup, void* tran, void* reserved);

    // The archive groups of the resolved or created row: KR_DATA_ARCHIVE_GROUP
    // its data group, KR_INDEX_ARCHIVE_GROUP its log group. The two numbers
    // are the platform's selectors and are not used here. 0 with `id` set;
    // 100 before the row is known or for another kind (`id` untouched).
    int getArchiveGroup(unsigned long& id, unsigned long, unsigned long, int kind, void* tran);

    ApplicationId(const ApplicationId&) = delete;
    ApplicationId& operator=(const ApplicationId&) = delete;

private:
    // The row is known: its objects are made afresh on first use.
    void resolved();

    unsigned long m_id = 0;
    bool m_resolved = false;
    AppIdInfo m_info;
    std::string m_err;
    int m_lastError = 0;
    std::unique_ptr<KRApplicationType> m_type;
    std::unique_ptr<Instance> m_instance;
    std::unique_ptr<SubclientConf> m_subclient;
    std::unique_ptr<KRClient> m_client;
    std::unique_ptr<BackupSet> m_backupSet;
};
