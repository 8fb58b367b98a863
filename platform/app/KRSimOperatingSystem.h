// Stand-in for the application library's operating-system facts: an
// operating system (a simOperatingSystem row) is a NAS system when its Type
// is "NAS" (case ignored), as KRClient::isNASClient decides for a client.
#pragma once

class KRSimOperatingSystem {
public:
    // 0 with the flag set or cleared; 100 when there is no such operating
    // system; otherwise the database layer's code. Read on no transaction.
    static int IsNAS(unsigned long osId, bool& isNAS);
};
