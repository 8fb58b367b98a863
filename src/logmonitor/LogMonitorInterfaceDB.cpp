#include "logmonitor/LogMonitorInterfaceDB.h"

LogMonitorInterfaceDB::LogMonitorInterfaceDB() {}

LogMonitorInterfaceDB::~LogMonitorInterfaceDB() {}
