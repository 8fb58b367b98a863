// Abstract interface of log-monitoring policies and requests: what a host sees of the
// object that getLibraryInterface(13) returns; the host
// deletes it through this base.
#pragma once

class LogMonitorInterface {
public:
    virtual ~LogMonitorInterface() {}
};
