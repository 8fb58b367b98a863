#include "server/MailBoxDelegateInterfaceDB.h"
#include "foundation/StringConstants.h"

MailBoxDelegateInterfaceDB::MailBoxDelegateInterfaceDB() {}

MailBoxDelegateInterfaceDB::~MailBoxDelegateInterfaceDB() {}
