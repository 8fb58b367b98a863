#include "entities/GlobalParamInterfaceDB.h"

GlobalParamInterfaceDB::GlobalParamInterfaceDB() {}

GlobalParamInterfaceDB::~GlobalParamInterfaceDB() {}
