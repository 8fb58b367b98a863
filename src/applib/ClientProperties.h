// Stand-in for the application library's client-property class: the
// properties of one client, read from the configuration database.
#pragma once
#include <string>

class PropertiesList;

class ClientProperties {
public:
    // The client property that holds the client's version text, such as "11.0.0 SP22".
    static constexpr const char* kVersionProperty = "Client Version";

    explicit ClientProperties(unsigned long clientId) : m_clientId(clientId) {}
    virtual ~ClientProperties() = default;

    // 0 and the client's current version text; 100 when the client has no
    // current version property; otherwise the database layer's code. `tran`
    // is the caller's transaction (a DBtran*, may be null).
    int getVersionInfo(std::string& version, void* tran);
    // Writes into `flag` whether the entity ignores the Orvane's
    // operation-window rules (its current "Ignore Orvane Operation Rules" property is 1); an
    // absent property leaves `flag` false. 0, or the database layer's code
    // with `flag` untouched. `tran` is a DBtran* and may be null.
    int getIgnoreOrvaneOperationRules(bool& flag, void* tran);

    // Client properties read by the flags below (current rows, modified = 0).
    static constexpr const char* kPreviousReleaseProperty = "Previous Release Id";
    static constexpr const char* kIndexingV2Property = "IndexingV2";
    static constexpr const char* kSharePointFarmProperty = "SharePoint Farm Client";
    static constexpr const char* kExchangeQuorrelProperty = "Exchange Quorrel Client";
    // A virtual client names its active physical node.
    static constexpr const char* kPhysicalNodeProperty = "Active Physical Node";

    // Each fills its output and answers 0, or the database layer's code. A
    // fact not recorded reads as 0 or false; a flag property is on when its
    // value is "1". `tran` is a DBtran* and may be null.
    int getPreviousReleaseId(unsigned long& releaseId, void* tran = nullptr);
    int getUseIndexingV2(bool& on, void* tran = nullptr);
    int isSharePointFarmClient(bool& on, void* tran = nullptr);
    int isVirtualClient(bool& on, void* tran = nullptr);
    int isExhcangeQuorrelClient(bool& on, void* tran = nullptr);
    // Whether the client encrypts its data (its flag property below).
    static constexpr const char* kEncryptionProperty = "Client Encryption Enabled";
    int getClientEncryption(bool& on, void* tran = nullptr);

    // A client that stands for an Oracle RAC cluster carries this property as "1".
    static constexpr const char* kRacPseudoClientProperty = "Oracle RAC Pseudo Client";
    // The plan a client is protected by (a plan id).
    static constexpr const char* kPlanProperty = "Associated Plan Id";
    int isRacPseudoClient(bool& on, void* tran = nullptr);
    // 0 and the company the client belongs to (APP_CompanyClientAssoc); a
    // client of no company leaves `companyId` as it was (callers preset -1).
    // Otherwise the database layer's code.
    int getAssociatedCompanyId(long& companyId, void* tran);
    // 0 and the client's plan (kPlanProperty; a client without one leaves
    // `planId` as it was, callers preset 0), or the database layer's code.
    int getPlanID(int& planId, void* tran);

    unsigned long getClientId() const { return m_clientId; }
    // Makes the object stand for another client.
    void setClientId(unsigned long clientId) { m_clientId = clientId; }

    // Deletes the client's current row (modified = 0) of each property of
    // the list, by name; the types and values of the list are not compared,
    // and a name the client does not have is no error. 0, or the database
    // layer's code with its text in *err (when given); the names before the
    // failing one stay deleted within `tran` (a DBtran*, may be null: then
    // each delete stands on its own).
    int removeProperties(const PropertiesList& properties, void* tran, std::string* err);

    // The client property that holds the name of the client's build.
    static constexpr const char* kBuildProperty = "Tessar Build";
    // Stores the build name as the client's current kBuildProperty (the
    // previous value kept as history) on `tran` (a DBtran*, may be null): 0,
    // the write's own refusal code (a client that does not exist), or the
    // database layer's code.
    int setTessarBuild(const std::string& buildName, void* tran);
    // The text of a code setTessarBuild returned ("" for 0).
    std::string getErrorString(int code) const;

private:
    // 0 and the current value (found = false and an empty value when there is
    // none), or the database layer's code.
    int readCurrent(const char* name, std::string& value, bool& found, void* tran);
    int readFlag(const char* name, bool& on, void* tran);

    unsigned long m_clientId;
    std::string m_lastError;
};
