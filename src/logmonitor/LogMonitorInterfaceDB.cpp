#include "logmonitor/LogMonitorInterfaceDB.h"
#include "logmonitor/LogMonitorPropertyNames.h"

LogMonitorInterfaceDB::LogMonitorInterfaceDB() {}

LogMonitorInterfaceDB::~LogMonitorInterfaceDB() {}
