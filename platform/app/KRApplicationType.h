// Stand-in for the application library's agent-type class on one client: an
// agent type is configured on a client when the client has a live (not
// deleted) agent row of that type in APP_WLAName.
#pragma once

class KRApplicationType {
public:
    static constexpr int kDeletedBit = 0x2;

    KRApplicationType(unsigned long clientId, unsigned long appType) : m_clientId(clientId), m_appType(appType) {}
    virtual ~KRApplicationType() = default;

    // 0 and whether the agent type is configured on the client (false when
    // the client has no live agent of it); otherwise the database layer's
    // code. `tran` is a DBtran* and may be null.
    int isPseudoAppTypeConfigured(bool& configured, void* tran = nullptr);
    // The agent type number.
    unsigned long getAppTypeId() const { return m_appType; }

private:
    unsigned long m_clientId;
    unsigned long m_appType;
};
