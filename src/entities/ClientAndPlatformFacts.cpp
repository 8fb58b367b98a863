// The utilities of foundation/utilities.h that ask the application-library
// stand-ins (a client's version and kind, an instance's cluster or cloud type,
// the platform information): they stand above the foundation, so their bodies
// live here and utilities.h, which hosts include, keeps their declarations.
#include "foundation/utilities.h"

#include "applib/ClientProperties.h"
#include "applib/CloudAppsInstance.h"
#include "applib/DistributedClusterInstance.h"
#include "applib/KRClient.h"
#include "applib/KRPI_Focus.h"
#include "applib/KRPlatformInfo.h"
#include "event/EvDebug.h"
#include "event/EvEvent.h"
#include "util/SettingsCatalog.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

bool isCloudLaptopPlatform() {
    static const char* kSource = "::isCloudLaptopPlatform";
    EvEvent event;
    KRPlatformInfo info;
    info.setFocus(KRPI_Focus::getFocus());
    const int laptop = info.IsCloudLaptopClient();
    using platform::settings::kDisableCloudCaching;
    unsigned int disabled = static_cast<unsigned int>(kDisableCloudCaching.defaultNumber());
    info.getNumber(kDisableCloudCaching.section, kDisableCloudCaching.name, &disabled);
    if (disabled != 0) {
        EvDebug::DebugLvl(kSource, 6,
                          "AppMgr Cloud caching is disabled. Not using AppMgrCloud. Will route requests to AppMgrNet");
        return false;
    }
    if (laptop != 0)
        EvDebug::DebugLvl(kSource, 6,
                          "This is a cloud laptop client. AppMgrCloud will be loaded and client caching will be used.");
    return laptop != 0;
}

bool readClientRelease(unsigned long clientId, void* tran, int& release, int& servicePack) {
    release = servicePack = 0;
    std::string version;
    if (ClientProperties(clientId).getVersionInfo(version, tran) != 0) return false;
    int minor = 0;
    release = std::atoi(version.substr(0, 2).c_str());
    ParseSPVersionInfo(version, servicePack, minor);
    return true;
}

namespace {
const unsigned long kVersionDependentTypes[] = {1, 11, 17, 18, 19, 20, 21, 29, 33, 34, 36, 38, 42, 43, 63, 74};

int streamsByClientVersion(int appType, int clientId, void* tran) {
    if (clientId <= 0 || appType == 38) return 4;
    const unsigned long client = static_cast<unsigned long>(clientId);
    int major = 0, sp = 0;
    readClientRelease(client, tran, major, sp);
    if (major != 0 && major <= 10) return 4;
    if (major == 11 && sp > 21) return 0;
    KRClient krClient(client);
    bool nas = false;
    if (krClient.isNASClient(nas, nullptr) == 0 && nas) return 0;
    bool nonNdmp = false;
    if ((krClient.isNonNDMPClient(nonNdmp, nullptr) == 0 && nonNdmp) || major > 11) return 0;
    return 4;
}
}  // namespace

int getDefaultNumberofBackupStreams(int appType, int clientId, int instanceId, void* tran) {
    if (appType >= 0 && std::find(std::begin(kVersionDependentTypes), std::end(kVersionDependentTypes),
                                 static_cast<unsigned long>(appType)) != std::end(kVersionDependentTypes))
        return streamsByClientVersion(appType, clientId, tran);
    switch (appType) {
        case 64: {
            if (instanceId <= 0) return 4;
            App::DistributedClusterType type = App::DistributedClusterType_UNKNOWN;
            DistributedClusterInstance(static_cast<unsigned long>(instanceId)).getClusterType(type, tran);
            return type == 1 || type == 15 ? 4 : 0;
        }
        case 106:
            return 5;
        case 12:
            return 2;
        case 134: {
            if (instanceId <= 0) return -1;
            App::CloudAppsInstanceType type = App::CloudAppsInstanceType_UNKNOWN;
            CloudAppsInstance(static_cast<unsigned long>(instanceId)).getInstanceType(type, tran);
            return type == 33 || type == 34 ? 0 : -1;
        }
        default:
            return -1;
    }
}
