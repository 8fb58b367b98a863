#include "entities/OrvaneInterfaceDB.h"

OrvaneInterfaceDB::OrvaneInterfaceDB() {}

OrvaneInterfaceDB::~OrvaneInterfaceDB() {}
