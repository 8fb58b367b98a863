#include "server/MailBoxDelegateInterfaceDB.h"

MailBoxDelegateInterfaceDB::MailBoxDelegateInterfaceDB() {}

MailBoxDelegateInterfaceDB::~MailBoxDelegateInterfaceDB() {}
