#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/StringConstants.h"

AdaptersInterfaceDB::AdaptersInterfaceDB() : m_remoteClientId(2), m_remoteConnectionStr() {}

AdaptersInterfaceDB::~AdaptersInterfaceDB() {}
