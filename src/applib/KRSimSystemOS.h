// Stand-in for the application library's system operating-system facts: the
// kind of operating system a client runs, read from the client's
// simOperatingSystem row (its Type text, case ignored).
#pragma once

class KRSimSystemOS {
public:
    // The kinds getClientOS answers.
    static constexpr int kUnknown = 0;  // no such client, no operating-system row, or a failed read
    static constexpr int kWindows = 1;  // Type "Windows"
    static constexpr int kUnix = 2;     // Type "Unix"
    static constexpr int kOther = 3;    // any other Type (NAS, NetWare, ...)

    // The kind of the client's operating system. `tran` is a DBtran* and may
    // be null (then the read sees committed data only).
    static int getClientOS(unsigned long clientId, void* tran = nullptr);
};
