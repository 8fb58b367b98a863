/*
 * Gives the class its constructor and destructor; neither does any work.
 */
#include "entities/appids/AppIdInterfaceDB.h"
#include "foundation/StringConstants.h"

AppIdInterfaceDB::AppIdInterfaceDB() {}

AppIdInterfaceDB::~AppIdInterfaceDB() {}
