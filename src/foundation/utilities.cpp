// Bodies of the agent, version and platform utilities declared in utilities.h.
#include "foundation/utilities.h"

#include "applib/ClientProperties.h"
#include "applib/CloudAppsInstance.h"
#include "applib/DistributedClusterInstance.h"
#include "applib/KRClient.h"
#include "applib/KRPI_Focus.h"
#include "applib/KRPlatformInfo.h"
#include "util/SettingsCatalog.h"
#include "db/KRDBDataTypeBase.h"
#include "event/EvDebug.h"
#include "event/EvEvent.h"
#include "foundation/CloudPropertyConstants.h"
#include "foundation/FatalErrorConstants.h"
#include "foundation/StringTransform.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

template <size_t N>
bool inList(unsigned long value, const unsigned long (&list)[N]) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

const unsigned long kUnixFsTypes[] = {13, 17, 18, 19, 20, 21, 29, 36, 38, 40, 48, 63, 64, 66, 74, 75, 88};
const unsigned long kScpCategory1[] = {1, 93};
const unsigned long kScpCategory2[] = {11, 33, 34, 42, 43, 91};
const unsigned long kScpCategory3[] = {17, 18, 19, 20, 21, 29, 36, 38, 63, 74};
const unsigned long kScpCategory4[] = {12, 86};
const unsigned long kCaseSensitiveBackupSets[] = {4, 16, 70};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Collects the decimal digits at `pos`, advancing it; false when there are none.
// A value too large for an int reads as INT_MAX.
bool readNumber(const std::string& text, size_t& pos, int& value) {
    size_t start = pos;
    while (pos < text.size() && isDigit(text[pos])) ++pos;
    if (pos == start) return false;
    long long v = 0;
    for (size_t i = start; i < pos && v <= INT_MAX; ++i) v = v * 10 + (text[i] - '0');
    value = v > INT_MAX ? INT_MAX : static_cast<int>(v);
    return true;
}

}  // namespace

bool IsUnixTypeFS(unsigned long appType) {
    return inList(appType, kUnixFsTypes);
}

int GetSCPwLAType(unsigned long appType) {
    if (inList(appType, kScpCategory1)) return 1;
    if (inList(appType, kScpCategory2)) return 2;
    if (inList(appType, kScpCategory3)) return 3;
    if (inList(appType, kScpCategory4)) return 4;
    return 0;
}

bool IsBackupSetCaseSensitive(unsigned long appType) {
    return inList(appType, kCaseSensitiveBackupSets);
}

void ParseSPVersionInfo(std::string version, int& servicePack, int& minor) {
    servicePack = 0;
    minor = 0;
    trimWhiteSpace(version);
    if (version.empty()) return;

    size_t pos = 0;
    size_t sp = version.find("SP");
    if (sp != std::string::npos) {
        pos = sp + 2;
    } else {
        size_t dot = version.find('.');
        if (dot != std::string::npos) pos = dot + 1;
    }
    if (pos == 0 || pos >= version.size()) return;

    readNumber(version, pos, servicePack);
    if (pos >= version.size()) return;

    size_t hpk = version.find("HPK");
    if (hpk != std::string::npos) {
        pos = hpk + 3;
    } else {
        size_t dot = version.find('.', pos);
        if (dot != std::string::npos) pos = dot + 1;
    }
    readNumber(version, pos, minor);
    // A letter after the number counts as a minor level: 'a' is 1, 'b' is 2.
    if (pos < version.size() && version[pos] != '+' && version[pos] != '-')
        minor = static_cast<unsigned char>(version[pos]) - 96;
}

time_t AppTimeStampTotime_t(const TIMESTAMP_STRUCT* date) {
    struct tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_year = date->year - 1900;
    t.tm_mon = date->month - 1;
    t.tm_mday = date->day;
    t.tm_isdst = -1;  // let the time functions decide daylight saving
    return mktime(&t);
}

void GetProcessNameAndID(char* out) {
    std::memcpy(out, "AppMgrNet", 10);
}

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
    if (appType >= 0 && inList(static_cast<unsigned long>(appType), kVersionDependentTypes))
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
