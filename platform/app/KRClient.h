// Stand-in for the application library's client class: facts about one
// client read from the configuration database. A client is a NAS client when
// its operating system (simOperatingSystem) is of Type "NAS", and a non-NDMP
// client when that operating system's SubType is "NonNDMP" (case ignored).
#pragma once
#include <string>

class KRClient {
public:
    explicit KRClient(unsigned long clientId) : m_clientId(clientId) {}
    virtual ~KRClient() = default;

    // 0 with the flag set or cleared; 100 when the client does not exist;
    // otherwise the database layer's code. A client without an operating
    // system row is neither. `tran` is a DBtran* and may be null.
    int isNASClient(bool& isNAS, void* tran);
    int isNonNDMPClient(bool& isNonNDMP, void* tran);

    unsigned long getClientId() const { return m_clientId; }

private:
    // 0 with the client's operating-system Type and SubType (empty when it has none).
    int readOperatingSystem(std::string& type, std::string& subType, void* tran);

    unsigned long m_clientId;
};
