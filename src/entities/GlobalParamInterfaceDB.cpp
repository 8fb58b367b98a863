#include "entities/GlobalParamInterfaceDB.h"
#include "foundation/StringConstants.h"

GlobalParamInterfaceDB::GlobalParamInterfaceDB() {}

GlobalParamInterfaceDB::~GlobalParamInterfaceDB() {}
