// Stand-in for the application library's application-id object: one node of
// the entity tree named by its text "<orvane><delimiter><id>" (the id of its
// APP_Application row). getApplicationId resolves it; the agent-type and
// subclient objects it hands out belong to it and live as long as it does.
#pragma once
#include <memory>
#include <string>

class KRApplicationType;
class SubclientConf;

class ApplicationId {
public:
    explicit ApplicationId(const std::string& appIdText);
    virtual ~ApplicationId();

    // 0 with the row read; 100 when the text names no application id (or is
    // not of the form above); otherwise the database layer's code.
    int getApplicationId(void* tran);
    // The agent type of the resolved row (null before a successful
    // getApplicationId).
    KRApplicationType* getApplicationType(void* tran);
    // The subclient configuration of the resolved row, made on first use (null
    // before a successful getApplicationId).
    SubclientConf* getSubclient(void* tran);
    // 0 with the numeric id once the row is confirmed to exist (counted
    // afresh); 100 when it is gone; otherwise the database layer's code
    // (appId then 0).
    int getAppId(unsigned long& appId, void* tran);

    ApplicationId(const ApplicationId&) = delete;
    ApplicationId& operator=(const ApplicationId&) = delete;

private:
    unsigned long m_id = 0;
    bool m_resolved = false;
    std::unique_ptr<KRApplicationType> m_type;
    std::unique_ptr<SubclientConf> m_subclient;
};
