#include "agents/WlaBackupInterfaceDB.h"

WlaBackupInterfaceDB::WlaBackupInterfaceDB() {}

WlaBackupInterfaceDB::~WlaBackupInterfaceDB() {}
