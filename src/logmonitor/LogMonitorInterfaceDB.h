// Implementation of LogMonitorInterface (log-monitoring policies and requests) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "logmonitor/LogMonitorInterface.h"

class LogMonitorInterfaceDB : public LogMonitorInterface {
public:
    LogMonitorInterfaceDB();
    ~LogMonitorInterfaceDB() override;
};
