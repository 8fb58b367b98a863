// Stand-in for the application library's client-property class: the
// properties of one client, read from the configuration database.
#pragma once
#include <string>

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

    unsigned long getClientId() const { return m_clientId; }

private:
    unsigned long m_clientId;
};
