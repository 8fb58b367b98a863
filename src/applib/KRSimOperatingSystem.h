// Stand-in for the application library's operating-system facts: an
// operating system (a simOperatingSystem row) is a NAS system when its Type
// is "NAS" (case ignored), as KRClient::isNASClient decides for a client,
// and a Unix system when its Type is "Unix" (case ignored).
#pragma once

class KRSimOperatingSystem {
public:
    // Facts read on `tran` (a DBtran*, may be null).
    explicit KRSimOperatingSystem(void* tran = nullptr) : m_tran(tran) {}
    virtual ~KRSimOperatingSystem() = default;

    // 0 with the flag set or cleared; 100 when there is no such operating
    // system; otherwise the database layer's code.
    int IsUnix(unsigned long osId, bool& isUnix);

    // 0 with the flag set or cleared; 100 when there is no such operating
    // system; otherwise the database layer's code. Read on no transaction.
    static int IsNAS(unsigned long osId, bool& isNAS);

private:
    void* m_tran;
};
