#include "logmonitor/LogMonitorInterfaceDB.h"
#include "foundation/StringConstants.h"

LogMonitorInterfaceDB::LogMonitorInterfaceDB() {}

LogMonitorInterfaceDB::~LogMonitorInterfaceDB() {}
