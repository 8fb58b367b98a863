#include "entities/BSInterfaceDB.h"

BSInterfaceDB::BSInterfaceDB() : m_remoteClientId(2), m_remoteConnectionStr() {}

BSInterfaceDB::~BSInterfaceDB() {}
