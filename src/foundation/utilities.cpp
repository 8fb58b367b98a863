// Bodies of the agent, version and platform utilities declared in utilities.h;
// those that ask the application-library stand-ins are in
// src/entities/ClientAndPlatformFacts.cpp.
#include "foundation/utilities.h"

#include "util/SettingsCatalog.h"
#include "db/layer/KRDBDataTypeBase.h"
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
