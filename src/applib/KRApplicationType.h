// Stand-in for the application library's agent-type class on one client: an
// agent type is configured on a client when the client has a live (not
// deleted) agent row of that type in APP_WLAName. Its settings are the
// current rows of APP_WLAProp of that agent row.
#pragma once
#include <string>

class KRApplicationType {
public:
    static constexpr int kDeletedBit = 0x2;

    KRApplicationType(unsigned long clientId, unsigned long appType) : m_clientId(clientId), m_appType(appType) {}
    virtual ~KRApplicationType() = default;

    // 0 and whether the agent type is configured on the client (false when
    // the client has no live agent of it); otherwise the database layer's
    // code. `tran` is a DBtran* and may be null.
    int isPseudoAppTypeConfigured(bool& configured, void* tran = nullptr);
    // Writes into `flag` whether the entity ignores the Orvane's
    // operation-window rules (its current "Ignore Orvane Operation Rules" property is 1); an
    // absent property leaves `flag` false. 0, or the database layer's code
    // with `flag` untouched. `tran` is a DBtran* and may be null.
    int getIgnoreOrvaneOperationRules(bool& flag, void* tran);
    // 0 and the agent type's name (APP_wLAType); 100 when the type has no
    // row; otherwise the database layer's code. `tran` may be null.
    int getAppTypeName(std::string& name, void* tran) const;
    // The agent type number.
    unsigned long getAppTypeId() const { return m_appType; }

protected:
    // 0 and the current value of the agent's property `name` (APP_WLAProp of
    // the client's agent row of this type; found false and the value empty
    // when it has none); else the database code.
    int readCurrentProperty(const char* name, std::string& value, bool& found, void* tran) const;

private:
    unsigned long m_clientId;
    unsigned long m_appType;
};
