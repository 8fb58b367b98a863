#include "entities/OrvaneInterfaceDB.h"
#include "foundation/StringConstants.h"

OrvaneInterfaceDB::OrvaneInterfaceDB() {}

OrvaneInterfaceDB::~OrvaneInterfaceDB() {}
