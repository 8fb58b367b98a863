#include "entities/ClientGroupInterfacedb.h"

ClientGroupInterfaceDB::ClientGroupInterfaceDB() {}

ClientGroupInterfaceDB::~ClientGroupInterfaceDB() {}
