// Stand-in for the application library's client class: facts about one
// client read from the configuration database. lookup reads the client's
// row; the getters without a transaction answer from that row (a getter
// called before lookup looks the client up first, on no transaction).
// A client is a NAS client when
// its operating system (simOperatingSystem) is of Type "NAS", and a non-NDMP
// client when that operating system's SubType is "NonNDMP" (case ignored).
#pragma once
#include <string>

// How a client is named when it is built from a text: 0 by its network host
// name (the other values are the platform's and not used here).
enum KRNameType { KR_NAME_NETWORK_HOST = 0 };

class KRClient {
public:
    // Status bit of a client that is deleted or uninstalled (the bit the
    // client lists leave out unless asked to show every client).
    static constexpr unsigned long kDeletedBit = 0x2;

    explicit KRClient(unsigned long clientId) : m_clientId(clientId) {}
    // A client of the Orvane (the platform passes 2) known by its id.
    KRClient(int /*orvane*/, unsigned long clientId) : m_clientId(clientId) {}
    // A client known by its network host name (compared as the server
    // compares names: case and trailing blanks ignored); its id is looked up
    // by getClientId(id, tran). The number and the transaction are the
    // platform's and are not used here.
    KRClient(const std::string& hostName, KRNameType, int, void* /*tran*/)
        : m_clientId(0), m_name(hostName), m_byHostName(true) {}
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

    // 0 and the client's daemon port (its stored 32 bits, zero-extended);
    // 100 when no client has the id; otherwise the database layer's code.
    int getKRDPort(unsigned long& port, void* tran);
    // 0 and the client's name; 100 when no client has the id (`name`
    // unchanged); otherwise the database layer's code.
    int getName(std::string& name, void* tran);
    // 0 and the client's network host name in the form the platform hands to
    // resolvers (here: as stored); 100 when no client has the id; otherwise
    // the database layer's code.
    int getNetworkHostnameMangled(std::string& hostname, void* tran);

    unsigned long getClientId() const { return m_clientId; }
    // The id of the client with this object's name (compared as the server
    // compares names: case and trailing blanks ignored), or of a client known
    // by its id once its row is read: 0 with `id` set; 100 when no client has
    // the name or id (`id` unchanged); otherwise the database layer's code.
    // `tran` is a DBtran* and may be null.
    int getClientId(unsigned long& id, void* tran);
    // 0 and the client's (short) name; 100 when there is no such client
    // (`name` unchanged); otherwise the database layer's code. A client
    // known by a name is looked up by it first.
    int getShortName(std::string& name, void* tran);
    // 0 and whether the client is deleted or uninstalled (kDeletedBit); 100
    // when there is no such client; otherwise the database layer's code.
    int isDeleted(bool& deleted, void* tran);
    // 0 and the client's clock skew in seconds (its stored clientSkewTime);
    // 100 when no client has the id, with `skew` set to 0; otherwise the
    // database layer's code (`skew` unchanged). `tran` is a DBtran*, may be null.
    int getClientSkewTime(long& skew, void* tran = nullptr);
    // 0 and whether the client is an Oracle RAC pseudo client (its current
    // client property ClientProperties::kRacPseudoClientProperty is "1"); a
    // client known by a name is looked up by it first (100 when no client
    // has it); otherwise the database layer's code.
    int isRacClient(bool& isRac, void* tran);
    // The text of a code one of the calls above returned.
    std::string getErrorString(int code) const;

    // The release the next update writes: 0, or 100 when the client has not
    // been looked up (there is no record to change yet).
    int setReleaseId(unsigned long releaseId);
    // Writes the client's record as set since lookup (its release id) into
    // APP_Client on `tran` (a DBtran*, may be null): 0, 100 when the row is
    // gone, otherwise the database layer's code.
    int update(void* tran = nullptr);

private:
    // 0 with the client's operating-system Type and SubType (empty when it has none).
    int readOperatingSystem(std::string& type, std::string& subType, void* tran);

    int ensureLookedUp();

    unsigned long m_clientId;
    bool m_lookedUp = false;
    unsigned long m_status = 0;
    unsigned long m_releaseId = 0;
    int m_osId = 0;
    unsigned long m_krdPort = 0;
    long m_skewTime = 0;
    std::string m_hostname;
    std::string m_shortName;
    std::string m_name;
    bool m_byHostName = false;
    std::string m_lastError;
};
