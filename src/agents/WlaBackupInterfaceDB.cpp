#include "agents/WlaBackupInterfaceDB.h"
#include "foundation/StringConstants.h"

WlaBackupInterfaceDB::WlaBackupInterfaceDB() {}

WlaBackupInterfaceDB::~WlaBackupInterfaceDB() {}
