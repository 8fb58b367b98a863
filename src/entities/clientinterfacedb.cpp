/*
 * Keeps the requester's id and connection text for the client operations of its base class.
 */
#include "entities/clientinterfacedb.h"
#include "foundation/StringConstants.h"

ClientInterfaceDB::ClientInterfaceDB(unsigned long remoteClientId, const std::string& remoteConnectionStr)
    : m_remoteClientId(remoteClientId), m_remoteConnectionStr(remoteConnectionStr) {}

ClientInterfaceDB::~ClientInterfaceDB() {}
