#include "entities/InstInterfaceDB.h"

InstInterfaceDB::InstInterfaceDB() : m_remoteClientId(2), m_remoteConnectionStr() {}

InstInterfaceDB::~InstInterfaceDB() {}
