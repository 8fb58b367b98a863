#include "server/SnapInterfaceDB.h"
#include "foundation/StringConstants.h"

SnapInterfaceDB::SnapInterfaceDB() {}

SnapInterfaceDB::~SnapInterfaceDB() {}
