#include "entities/BSInterfaceDB.h"
#include "foundation/StringConstants.h"

BSInterfaceDB::BSInterfaceDB() : m_remoteClientId(2), m_remoteConnectionStr() {}

BSInterfaceDB::~BSInterfaceDB() {}
