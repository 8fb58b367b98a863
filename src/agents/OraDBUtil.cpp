// The Oracle object library's operations: the library is opened by its
// logical name through the loader on every request (nothing is cached), its
// entry point looked up and called with the agent's request message, which
// it fills in. Also the configuration keys an agent may read from the
// central server's settings.
#include "agents/DBUtil.h"

#include "applib/KRPlatformInfo.h"
#include "event/EvDebug.h"
#include "event/EvEvent.h"
#include "foundation/OperationFrame.h"
#include "util/CZuLibrary.h"
#include "util/SettingsCatalog.h"
#include "util/WinCompat.h"
#include "xmlmsg/Messages.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

int GetSymAddress(const char* tag, EvEvent& /*event*/, const char* libraryName, const char* symbol,
                  void*& address) {
    address = nullptr;
    CZuLibrary library(false);  // entry points are called after the loader object is gone
    const std::string file = CZuLibrary::GetLibraryNameForName(libraryName);
    EvDebug::DebugLvl(tag, 5, "Before Loading [%s]", file.c_str());
    CZuError e = library.Load(file, false);
    if (e.IsError()) {
        const int saved = errno;  // the callers report the loader's errno
        EvDebug::DebugLvl(tag, -1, "Failed to load library [%s] error [%s]", file.c_str(), e.AsString().c_str());
        errno = saved;
        return -2;
    }
    e = library.GetAddress(symbol, address);
    if (e.IsError()) {
        const int saved = errno;
        EvDebug::DebugLvl(tag, -1, "Could not get address for symbol [%s] in library [%s] error [%s]", symbol,
                          file.c_str(), e.AsString().c_str());
        errno = saved;
        return -1;
    }
    return 0;
}

namespace {

const uint32_t kRegKeys = xmlmsg::nameHash24("regKeys");
const uint32_t kKeyName = xmlmsg::nameHash24("keyName");
const uint32_t kValue = xmlmsg::nameHash24("value");
constexpr const char* kCentralSection = "Veveroz";

// One library operation: look the entry point up, call it with the message.
template <class M>
int callEntryPoint(const char* tag, const char* symbol, M& message, bool listLines = false) {
    std::string err;
    OperationFrame f(tag, nullptr, err, FrameOptions().noGuard().trace(FrameTrace::EvDebugLvl).success(nullptr));
    EvEvent event;
    void* address = nullptr;
    if (int rc = GetSymAddress(tag, event, kOracleObjectLibrary, symbol, address)) return rc;
    if (!address) return 0;
    if (listLines) f.traceAt(5, "Calling %s API", symbol);
    if (reinterpret_cast<int (*)(M*)>(address)(&message) != 0) {
        const int code = static_cast<int>(GetLastError());
        f.traceAt(-1, "Function call %s failed with an errorCode = [%d]", symbol, code);
        return -1;
    }
    if (listLines) f.traceAt(5, "%s API done", symbol);
    return 0;
}

// The keys [DatabaseAgents] sReadableKeys lists (blanks around a name ignored).
std::vector<std::string> readableKeys() {
    std::vector<std::string> keys;
    const std::string text = platform::Settings::text(platform::settings::kAgentReadableKeys);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const size_t b = text.find_first_not_of(" \t", start);
        if (b != std::string::npos && b < end) {
            const size_t e = text.find_last_not_of(" \t", end - 1);
            keys.push_back(text.substr(b, e - b + 1));
        }
        start = end + 1;
    }
    return keys;
}

bool listed(const std::vector<std::string>& keys, const std::string& name) {
    for (const std::string& k : keys)
        if (_stricmp(k.c_str(), name.c_str()) == 0) return true;
    return false;
}

}  // namespace

int OraDBUtil::UpdateRepository(Wla::OraDatabase& request) {
    return callEntryPoint("OraDBUtil::UpdateRepository", "UpdateRepository", request);
}

int OraDBUtil::GetObjectList(Wla::OraObjectList& request) {
    return callEntryPoint("OraDBUtil::GetObjectList", "GetObjectList", request, true);
}

int OraDBUtil::GetDatabaseContent(Wla::OraDatabaseContent& request) {
    return callEntryPoint("OraDBUtil::GetDatabaseContent", "GetDatabaseContent", request);
}

int OraDBUtil::CheckBkpPhaseSkip(Wla::OraBkpPhaseCheck& request) {
    return callEntryPoint("OraDBUtil::CheckBkpPhaseSkip", "CheckBkpPhaseSkip", request);
}

int OraDBUtil::GetDataSize(Wla::OraDataSize& request) {
    return callEntryPoint("OraDBUtil::getDataSize", "GetDataSize", request);
}

int OraDBUtil::SetBrowseError(Wla::OraBrowseError& request) {
    return callEntryPoint("OraDBUtil::SetBrowseError", "SetBrowseError", request);
}

// The central server's settings hold passwords and keys as well: an agent
// gets only the keys the administrator listed as readable. Any other key is
// answered as not found, its stored value never read.
int OraDBUtil::FetchRegKeys(Wla::RegKeyList& request) {
    constexpr const char* kTag = "OraDBUtil::FetchRegKeys";
    std::string err;
    OperationFrame f(kTag, nullptr, err, FrameOptions().noGuard().trace(FrameTrace::EvDebugLvl).success(nullptr));
    EvEvent event;
    KRPlatformInfo info;
    const unsigned long cls = request.getTagID();
    if (!request.isSet(1, cls, kRegKeys)) return 0;
    const std::vector<std::string> readable = readableKeys();
    for (CNMessageBase& key : request.getlistobject(1, 1, cls, kRegKeys, true)) {
        const unsigned long kcls = key.getTagID();
        const std::string name = key.getstring(1, 1, kcls, kKeyName);
        std::string value;
        if (listed(readable, name) && info.getString(kCentralSection, name.c_str(), &value) != 0) {
            key.setstring(2, 2, value, kcls, kValue);
            f.traceAt(6, "fetching key [%s] value [%s]", name.c_str(), value.c_str());
        } else {
            f.traceAt(6, "key [%s]  not found", name.c_str());
        }
    }
    return 0;
}
