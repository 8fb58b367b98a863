// The application-id exceptions and their prefix texts (built at load time,
// the only objects this file builds then).
#include "entities/appids/DBException.h"

// Supplies the exception objects of the application-id layer, which combine a failed result code,
// a message, a class code and a prefix text. The subclasses differ only in the code and prefix
// that the macro binds into their constructors. The prefixes are ordinary load-time objects, so
// static initialisers elsewhere must not throw these exceptions, as the texts may not be built
// yet.
const std::string ScCreateException = "Subclient Create Exception:";
const std::string BsCreateException = "Backupset Create Exception:";
const std::string InstCreateException = "Instance Create Exception:";
const std::string AppIdCreateException = "ApplicationId Create Exception:";
const std::string ScFetchException = "Subclient Fetch Exception:";
const std::string BsFetchException = "Backupset Fetch Exception:";
const std::string InstFetchException = "Instance Fetch Exception:";
const std::string AppIdFetchException = "ApplicationId Fetch Exception:";
const std::string ScRenameException = "Subclient Rename Exception:";

// Both texts are copied into the object, so it stays valid after the thrower's error string is
// gone.
Exception::Exception(int errorCode_, const std::string& message_, int type_, const std::string& prefix_)
    : type(type_), errorCode(errorCode_), message(message_), prefix(prefix_) {}

Exception::~Exception() {}

// For example, a SubclientFetchException with the message "no row" gives "Subclient Fetch
// Exception:no row".
std::string Exception::toString() { return prefix + message; }

int Exception::getErrorCode() { return errorCode; }

int Exception::getType() { return type; }

#define KR_DEFINE_APPID_EXCEPTION_(Name, Code, Prefix)                                        \
    Name::Name(int errorCode_, const std::string& message_)                                  \
        : Exception(errorCode_, message_, Code, Prefix) {}                                   \
    Name::~Name() {}

// Name, code and prefix must belong together in each line: the compiler accepts a mismatched code
// or prefix, and getType or toString would then report another class.
KR_DEFINE_APPID_EXCEPTION_(SubclientCreateException, kSubclientCreateException, ScCreateException)
KR_DEFINE_APPID_EXCEPTION_(BackupsetCreateException, kBackupsetCreateException, BsCreateException)
KR_DEFINE_APPID_EXCEPTION_(InstanceCreateException, kInstanceCreateException, InstCreateException)
KR_DEFINE_APPID_EXCEPTION_(ApplicationIdCreateException, kApplicationIdCreateException, AppIdCreateException)
KR_DEFINE_APPID_EXCEPTION_(SubclientFetchException, kSubclientFetchException, ScFetchException)
KR_DEFINE_APPID_EXCEPTION_(BackupsetFetchException, kBackupsetFetchException, BsFetchException)
KR_DEFINE_APPID_EXCEPTION_(InstanceFetchException, kInstanceFetchException, InstFetchException)
KR_DEFINE_APPID_EXCEPTION_(ApplicationIdFetchException, kApplicationIdFetchException, AppIdFetchException)
KR_DEFINE_APPID_EXCEPTION_(SubclientRenameException, kSubclientRenameException, ScRenameException)
