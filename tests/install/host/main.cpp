// A host of the installed library: opens libAppMgrDB.so by name as the
// application manager does, takes every interface object from the factory
// and releases it, then runs a global-parameter write and read inside a
// transaction it made itself through the platform library, and rolls it back.
#include "agents/WlaBackupInterface.h"
#include "catalog/AdaptersInterface.h"
#include "entities/appids/AppIdInterface.h"
#include "entities/appids/AppTypeInterface.h"
#include "entities/appids/BSInterface.h"
#include "entities/clients/CACertificateInterface.h"
#include "entities/clients/CertificateInterface.h"
#include "entities/clients/ClientGroupInterface.h"
#include "entities/clients/ClientInterface.h"
#include "entities/clients/GlobalParamInterface.h"
#include "entities/instances/InstInterface.h"
#include "entities/clients/OrvaneInterface.h"
#include "entities/instances/SCInterface.h"
#include "logmonitor/LogMonitorInterface.h"
#include "server/MailBoxDelegateInterface.h"
#include "server/SnapInterface.h"

#include "applib/ApplProperty.h"
#include "db/layer/DBtran.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

using Factory = void* (*)(int);

int fail(const char* what, const std::string& detail = std::string()) {
    std::fprintf(stderr, "installed host: %s %s\n", what, detail.c_str());
    return 1;
}

void release(int code, void* p) {
    switch (code) {
        case 1: delete static_cast<AdaptersInterface*>(p); break;
        case 2: delete static_cast<AppIdInterface*>(p); break;
        case 3: delete static_cast<OrvaneInterface*>(p); break;
        case 4: delete static_cast<ClientInterface*>(p); break;
        case 5: delete static_cast<AppTypeInterface*>(p); break;
        case 6: delete static_cast<InstInterface*>(p); break;
        case 7: delete static_cast<BSInterface*>(p); break;
        case 8: delete static_cast<SCInterface*>(p); break;
        case 9: delete static_cast<GlobalParamInterface*>(p); break;
        case 10: delete static_cast<ClientGroupInterface*>(p); break;
        case 11: delete static_cast<SnapInterface*>(p); break;
        case 12: delete static_cast<MailBoxDelegateInterface*>(p); break;
        case 13: delete static_cast<LogMonitorInterface*>(p); break;
        case 14: delete static_cast<WlaBackupInterface*>(p); break;
        case 15: delete static_cast<CACertificateInterface*>(p); break;
        case 16: delete static_cast<CertificateInterface*>(p); break;
    }
}

}  // namespace

int main() {
    void* library = dlopen("libAppMgrDB.so", RTLD_NOW);
    if (!library) return fail("cannot load libAppMgrDB.so:", dlerror());
    auto factory = reinterpret_cast<Factory>(dlsym(library, "getLibraryInterface"));
    if (!factory) return fail("no getLibraryInterface");
    for (int code = 1; code <= 16; ++code) {
        void* object = factory(code);
        if (!object) return fail("no object for code", std::to_string(code));
        release(code, object);
    }
    if (factory(17) != nullptr) return fail("an object for code 17");

    auto* params = static_cast<GlobalParamInterface*>(factory(9));
    std::string err, value;
    {
        DBtran tran;
        if (tran.startTran() != 0) return fail("cannot start the host's transaction");
        if (params->setProperty(ApplProperty("Installed Host Check", 1, "inside", 0), err, false, &tran) != 0)
            return fail("setProperty in the host's transaction:", err);
        if (params->getProperty("Installed Host Check", value, err, 0, &tran) != 0 || value != "inside")
            return fail("the write is not seen in the host's transaction:", value);
        if (tran.rollbackTran() != 0) return fail("cannot roll back the host's transaction");
    }
    value.clear();
    unsigned rc = params->getProperty("Installed Host Check", value, err, 0, nullptr);
    if (rc != 100 || !value.empty()) return fail("the rolled-back write is still there:", value);
    delete params;
    std::printf("installed host: 16 objects, a write in the host's transaction rolled back\n");
    return 0;
}
