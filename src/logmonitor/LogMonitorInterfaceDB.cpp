/*
 * Starts each object with client 2 as requester and no connection string.
 */
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "logmonitor/LogMonitorPropertyNames.h"

LogMonitorInterfaceDB::LogMonitorInterfaceDB() : m_remoteClientId(2), m_remoteConnectionStr() {}

LogMonitorInterfaceDB::~LogMonitorInterfaceDB() {}
