#include "entities/InstInterfaceDB.h"
#include "foundation/StringConstants.h"

InstInterfaceDB::InstInterfaceDB() : m_remoteClientId(2), m_remoteConnectionStr() {}

InstInterfaceDB::~InstInterfaceDB() {}
