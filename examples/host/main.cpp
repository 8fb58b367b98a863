// Example host: loads the library with dlopen, as the application manager
// does, asks its factory for every interface object, checks that unknown
// codes yield null, and deletes each object through its abstract base.
#include "agents/WlaBackupInterface.h"
#include "catalog/AdaptersInterface.h"
#include "entities/AppIdInterface.h"
#include "entities/AppTypeInterface.h"
#include "entities/BSInterface.h"
#include "entities/CACertificateInterface.h"
#include "entities/CertificateInterface.h"
#include "entities/ClientGroupInterface.h"
#include "entities/ClientInterface.h"
#include "entities/GlobalParamInterface.h"
#include "entities/InstInterface.h"
#include "entities/OrvaneInterface.h"
#include "entities/SCInterface.h"
#include "logmonitor/LogMonitorInterface.h"
#include "server/MailBoxDelegateInterface.h"
#include "server/SnapInterface.h"

#include <dlfcn.h>

#include <cstdio>
#include <initializer_list>

namespace {

using Factory = void* (*)(int);

// Deletes the object of a factory code through the abstract base of that code.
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

int main(int argc, char** argv) {
    const char* lib = argc > 1 ? argv[1] : "./libAppMgrDB.so";
    void* h = dlopen(lib, RTLD_NOW);
    if (!h) {
        std::fprintf(stderr, "cannot load %s: %s\n", lib, dlerror());
        return 1;
    }
    Factory factory = reinterpret_cast<Factory>(dlsym(h, "getLibraryInterface"));
    if (!factory) {
        std::fprintf(stderr, "getLibraryInterface not exported: %s\n", dlerror());
        return 1;
    }
    int failures = 0;
    for (int code = 1; code <= 16; ++code) {
        void* obj = factory(code);
        std::printf("code %2d -> %s\n", code, obj ? "object" : "null");
        if (!obj) ++failures;
        release(code, obj);
    }
    for (int code : {0, 17, -1, 1000}) {
        void* obj = factory(code);
        std::printf("code %d -> %s\n", code, obj ? "object" : "null");
        if (obj) ++failures;
    }
    std::printf("%s\n", failures ? "FAILED" : "all interface objects obtained and released");
    return failures ? 1 : 0;
}
