#include "entities/SCInterfaceDB.h"

SCInterfaceDB::SCInterfaceDB() : m_remoteClientId(2), m_remoteConnectionStr() {}

SCInterfaceDB::~SCInterfaceDB() {}
