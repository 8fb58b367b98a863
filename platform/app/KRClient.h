// Stand-in for the application library's client class: facts about one
// client read from the configuration database. lookup reads the client's
// row; the getters without a transaction answer from that row (a getter
// called before lookup looks the client up first, on no transaction).
// A client is a NAS client when
// its operating system (simOperatingSystem) is of Type "NAS", and a non-NDMP
// client when that operating system's SubType is "NonNDMP" (case ignored).
#pragma once
#include <string>

class KRClient {
public:
    explicit KRClient(unsigned long clientId) : m_clientId(clientId) {}
    // A client known by its name; its id is looked up by getClientId(id, tran).
    // The flag and the number are the platform's and are not used here.
    KRClient(const std::string& clientName, bool, int) : m_clientId(0), m_name(clientName) {}
    virtual ~KRClient() = default;

    // 0 with the flag set or cleared; 100 when the client does not exist;
    // otherwise the database layer's code. A client without an operating
    // system row is neither. `tran` is a DBtran* and may be null.
    int isNASClient(bool& isNAS, void* tran);
    int isNonNDMPClient(bool& isNonNDMP, void* tran);

    // 0 with the row read; 100 when no client has the id; otherwise the
    // database layer's code. `tran` is a DBtran* and may be null.
    int lookup(void* tran = nullptr);
    // The status bits (the stored 32 bits, zero-extended), the release and
    // the operating-system id of the client: 0, or lookup's failure.
    int getStatus(unsigned long& status);
    int getReleaseId(unsigned long& releaseId);
    int getOperatingSystemId(int& osId);
    // The same read on `tran` (a DBtran*, may be null) when the client has not
    // been looked up yet.
    int getReleaseId(unsigned long& releaseId, void* tran);
    int getOperatingSystemId(int& osId, void* tran);
    // 0 and the client's network host name; 100 when no client has the id;
    // otherwise the database layer's code.
    int getNetworkHostname(std::string& hostname, void* tran);

    unsigned long getClientId() const { return m_clientId; }
    // The id of the client with this object's name (compared as the server
    // compares names: case and trailing blanks ignored): 0 with `id` set; 100
    // when no client has the name (`id` unchanged); otherwise the database
    // layer's code. `tran` is a DBtran* and may be null.
    int getClientId(unsigned long& id, void* tran);

private:
    // 0 with the client's operating-system Type and SubType (empty when it has none).
    int readOperatingSystem(std::string& type, std::string& subType, void* tran);

    int ensureLookedUp();

    unsigned long m_clientId;
    bool m_lookedUp = false;
    unsigned long m_status = 0;
    unsigned long m_releaseId = 0;
    int m_osId = 0;
    std::string m_hostname;
    std::string m_name;
};
