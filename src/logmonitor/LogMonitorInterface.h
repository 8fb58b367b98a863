// Abstract interface of log-monitoring policies and requests: what a host sees of the
// object that getLibraryInterface(13) returns. Operations are added by the
// subsystem that owns them; the host deletes the object through this base.
#pragma once

class LogMonitorInterface {
public:
    virtual ~LogMonitorInterface() {}
};
