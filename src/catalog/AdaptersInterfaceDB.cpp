#include "catalog/AdaptersInterfaceDB.h"

AdaptersInterfaceDB::AdaptersInterfaceDB() : m_remoteClientId(2), m_remoteConnectionStr() {}

AdaptersInterfaceDB::~AdaptersInterfaceDB() {}
