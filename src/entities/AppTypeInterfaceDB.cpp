#include "entities/AppTypeInterfaceDB.h"

AppTypeInterfaceDB::AppTypeInterfaceDB() : m_remoteClientId(2), m_remoteConnectionStr() {}

AppTypeInterfaceDB::~AppTypeInterfaceDB() {}
