#include "entities/AppTypeInterfaceDB.h"
#include "foundation/StringConstants.h"

AppTypeInterfaceDB::AppTypeInterfaceDB() : m_remoteClientId(2), m_remoteConnectionStr() {}

AppTypeInterfaceDB::~AppTypeInterfaceDB() {}
