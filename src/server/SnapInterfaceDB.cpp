#include "server/SnapInterfaceDB.h"

SnapInterfaceDB::SnapInterfaceDB() {}

SnapInterfaceDB::~SnapInterfaceDB() {}
