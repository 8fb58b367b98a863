#include "entities/ClientGroupInterfacedb.h"
#include "foundation/StringConstants.h"

ClientGroupInterfaceDB::ClientGroupInterfaceDB() {}

ClientGroupInterfaceDB::~ClientGroupInterfaceDB() {}
