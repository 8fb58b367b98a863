// The library's entry: the exported factory of interface objects. Code 1 to
// 16 selects the class; any other code yields null. Holds no state, takes no
// lock and logs nothing; the caller owns and deletes what it returns.
#include "foundation/Export.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "entities/appids/AppIdInterfaceDB.h"
#include "entities/clients/OrvaneInterfaceDB.h"
#include "entities/clients/clientinterfacedb.h"
#include "entities/appids/AppTypeInterfaceDB.h"
#include "entities/instances/InstInterfaceDB.h"
#include "entities/appids/BSInterfaceDB.h"
#include "entities/instances/SCInterfaceDB.h"
#include "entities/clients/GlobalParamInterfaceDB.h"
#include "entities/clients/ClientGroupInterfacedb.h"
#include "server/SnapInterfaceDB.h"
#include "server/MailBoxDelegateInterfaceDB.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "agents/WlaBackupInterfaceDB.h"
#include "entities/clients/CACertificateInterfaceDB.h"
#include "entities/clients/CertificateInterfaceDB.h"

#include "foundation/CloudPropertyConstants.h"
#include "foundation/FatalErrorConstants.h"
#include "foundation/JobManagerConstants.h"
#include "foundation/SubclientPropertyConstants.h"

#include <string>

// Turns a number into a newly built object behind an unmangled C name, so a caller needs neither
// the class's constructor nor a mangled symbol to get one. The void pointer carries no type: the
// caller must cast it back to exactly the class its code selects, before any call and before
// delete. The numbers are therefore a contract with callers, and renumbering a case would make
// their casts wrong without a compile error.
extern "C" APPMGR_EXPORT void* getLibraryInterface(int code) {
    switch (static_cast<unsigned>(code)) {
        case 1: return new AdaptersInterfaceDB();
        case 2: return new AppIdInterfaceDB();
        case 3: return new OrvaneInterfaceDB();
        // The one class here built with arguments; both are fixed, so a caller cannot choose them
        // through this entry.
        case 4: return new ClientInterfaceDB(2, std::string());
        case 5: return new AppTypeInterfaceDB();
        case 6: return new InstInterfaceDB();
        case 7: return new BSInterfaceDB();
        case 8: return new SCInterfaceDB();
        case 9: return new GlobalParamInterfaceDB();
        case 10: return new ClientGroupInterfaceDB();
        case 11: return new SnapInterfaceDB();
        case 12: return new MailBoxDelegateInterfaceDB();
        case 13: return new LogMonitorInterfaceDB();
        case 14: return new WlaBackupInterfaceDB();
        case 15: return new CACertificateInterfaceDB();
        case 16: return new CertificateInterfaceDB();
        // Codes 0 and 17 end here, and so does -1, which the unsigned cast turns into a very large
        // value. Callers must test for null before using the result.
        default: return nullptr;
    }
}
