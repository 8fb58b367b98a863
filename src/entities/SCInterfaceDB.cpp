#include "entities/SCInterfaceDB.h"
#include "foundation/StringConstants.h"

SCInterfaceDB::SCInterfaceDB() : m_remoteClientId(2), m_remoteConnectionStr() {}

SCInterfaceDB::~SCInterfaceDB() {}
