#include "entities/AppIdInterfaceDB.h"

AppIdInterfaceDB::AppIdInterfaceDB() {}

AppIdInterfaceDB::~AppIdInterfaceDB() {}
