// The main facade's import of a virtual-server discovery: the discovery job
// writes one XML file per discovered item or group and a master list naming
// them; each file's XML goes to the add-or-update procedure of its kind, then
// the instance's entities this run did not refresh are retired, and the
// files are removed. Every procedure runs on no transaction.
//
// The files are the discovery job's, written into the master list's
// directory; a list line is a name inside that directory. A line that would
// lead elsewhere (an absolute name, a ".." component, a link resolving
// outside) is logged and skipped: never read, never removed. Only regular
// files inside the directory are removed; the master list itself is the
// caller's and is always removed. Paths of 1024 characters or more are
// refused whole, never cut.
#include "catalog/AdaptersInterfaceDB.h"
#include "entities/appids/AppIdInterfaceDB.h"
#include "foundation/OperationFrame.h"

#include "foundation/AppConstants.h"
#include "applib/ApplicationId.h"
#include "applib/Instance.h"
#include "applib/InstanceTypeVirtualServer.h"
#include "util/CZuFile.h"
#include "util/CZuUTFOSAPI.h"
#include "util/FXFile.h"

#include "Db/Proc/VMP_AddUpdateDataCenter.h"
#include "Db/Proc/VMP_AddUpdateVM.h"
#include "Db/Proc/VMP_AddUpdateVSHost.h"
#include "Db/Proc/VMP_AddUpdateVSInstanceTypes.h"
#include "Db/Proc/VMP_LogicalDeleteEntity.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

// The longest master-file name or file path taken (the platform's buffers
// hold 1024 bytes with the terminating zero).
constexpr size_t kMaxPath = 1023;
// A master-list line is read in pieces of at most this many characters; a
// line that needs more than one piece is too long to name a file.
constexpr int kLineBuffer = 1024;
// The result when no procedure row was fetched at all.
constexpr int kNoRowFetched = DB_NO_DATA;

enum class FileKind { None, DataCenters, Hosts, VirtualMachines, InstanceTypes };

// The kind of a listed file, by a part of its line, the first match deciding.
const struct {
    const char* marker;
    FileKind kind;
    int hostKind;  // the host procedure's discovery kind
} kFileKinds[] = {
    {"_vcDiscovery_", FileKind::DataCenters, 0},
    {"_hostNetworkDiscovery_", FileKind::Hosts, 1},
    {"_hostBasicInfoDiscovery_", FileKind::Hosts, 2},
    {"_hostDiscovery_", FileKind::Hosts, 0},
    {"_vmDiscovery_", FileKind::VirtualMachines, 0},
    {"_InstanceTypesDiscovery_", FileKind::InstanceTypes, 0},
};

FileKind kindOf(const std::string& line, int& hostKind) {
    hostKind = 0;
    for (const auto& k : kFileKinds) {
        if (line.find(k.marker) != std::string::npos) {
            hostKind = k.hostKind;
            return k.kind;
        }
    }
    return FileKind::None;
}

// The flags' logical-delete mask; false when the run deletes nothing.
bool deleteMask(int flags, int& mask) {
    switch (flags) {
        case 0: mask = 15; return true;
        case 1: return false;
        case 2: mask = 30; return true;
        case 3: mask = 14; return true;
        default: mask = 0; return true;
    }
}

// Instance types that need the instance's own data-center record first.
bool needsDataCenterRecord(int instanceType) { return instanceType >= 401 && instanceType <= 403; }

// The one directory the listed files must lie in: the master list's.
class DiscoveryDirectory {
public:
    // prefix: the master list's name up to and with its last '/', or empty
    // for the current directory.
    explicit DiscoveryDirectory(const std::string& prefix) : m_prefix(prefix) {
        char resolved[PATH_MAX];
        if (::realpath(prefix.empty() ? "." : prefix.c_str(), resolved)) m_real = resolved;
    }
    const std::string& prefix() const { return m_prefix; }

    // Why a listed name (a line with its trailing non-letters cut) may not
    // be used; empty when it may.
    std::string refusal(const std::string& name) const {
        if (name.empty()) return "names no file";
        if (name[0] == '/') return "is an absolute path";
        size_t start = 0;
        for (;;) {
            const size_t slash = name.find('/', start);
            if (name.compare(start, slash == std::string::npos ? std::string::npos : slash - start, "..") == 0)
                return "leads out of the list's directory";
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        if (m_prefix.size() + name.size() > kMaxPath) return "makes a path of 1024 characters or more";
        return std::string();
    }

    // The path with every link resolved, when it exists and lies inside the
    // directory: 1; it does not exist (or cannot be resolved): 0; it lies
    // outside: -1.
    int resolveInside(const std::string& path, std::string& resolved) const {
        char buf[PATH_MAX];
        if (m_real.empty() || !::realpath(path.c_str(), buf)) return 0;
        resolved = buf;
        const std::string inside = m_real == "/" ? m_real : m_real + "/";
        return resolved.compare(0, inside.size(), inside) == 0 && resolved.size() > inside.size() ? 1 : -1;
    }

    // Removes a listed file when it is still a regular file inside the
    // directory (it may have changed since it was read).
    void removeListed(const std::string& path) const {
        struct stat st;
        std::string resolved;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        if (resolveInside(path, resolved) != 1) return;
        FXFile::RemoveFile(resolved.c_str());
    }

private:
    std::string m_prefix;
    std::string m_real;
};

// Whether an add-or-update answer is good: a first column of 0 or more and
// the text exactly "Success".
bool good(int id, const char* text) { return id >= 0 && std::string(text) == "Success"; }

// The next line of the list, without its line end, into line: false at the
// end of the list. A line longer than one buffer is read to its end (so that
// no piece of it is taken for a line of its own) and reported too long, with
// its whole length in length.
bool nextLine(FILE* list, std::string& line, size_t& length, bool& tooLong) {
    char piece[kLineBuffer];
    line.clear();
    length = 0;
    bool any = false;
    while (std::fgets(piece, sizeof piece, list)) {
        any = true;
        size_t n = std::strlen(piece);
        const bool end = n > 0 && piece[n - 1] == '\n';
        if (end) --n;
        length += n;
        // Past the limit only the end of the line is looked for.
        if (line.size() <= kMaxPath) line.append(piece, n);
        if (end) break;
    }
    if (length > 0 && line.size() == length && line.back() == '\r') {
        line.pop_back();
        --length;
    }
    tooLong = length > kMaxPath;
    return any;
}

// Frees the content of the file read last.
struct Content {
    char* text = nullptr;
    size_t size = 0;
    ~Content() { delete[] text; }
    void reset() {
        delete[] text;
        text = nullptr;
        size = 0;
    }
};

}  // namespace

int AdaptersInterfaceDB::pushVSData(unsigned long clientId, unsigned long instanceId, unsigned long appId,
                                    unsigned long jobId, const std::string& masterFileName, int flags,
                                    void* /*tran*/) {
    std::string unused;
    OperationFrame f("AdaptersInterfaceDB::pushVSData", nullptr, unused,
                     FrameOptions().noGuard().trace(FrameTrace::DebugUnlevelled).success(nullptr).noErrorText());
    const int a = static_cast<int>(appId);
    const int j = static_cast<int>(jobId);
    int lastFetch = kNoRowFetched;
    bool failed = false;

    if (masterFileName.size() > kMaxPath) {
        f.trace("Master discovery list file name of %zu characters is too long; nothing imported.",
                masterFileName.size());
        return lastFetch;
    }

    VMP_AddUpdateDataCenter dataCenters(nullptr);  // kept for the whole call
    if (instanceId == 0) {
        ApplicationId owner(std::to_string(2) + KR_STRING_APPLICATIONID_DELIMITER + std::to_string(appId));
        if (owner.getApplicationId(nullptr) == 0) {
            if (Instance* inst = owner.getInstance(nullptr)) instanceId = inst->getInstanceId();
        }
    }
    App::VirtualServerInstanceType type = App::VirtualServerInstanceType_UNKNOWN;
    InstanceTypeVirtualServer(instanceId).getInstanceType(type, nullptr);

    const size_t slash = masterFileName.rfind('/');
    const DiscoveryDirectory dir(slash == std::string::npos ? std::string() : masterFileName.substr(0, slash + 1));

    f.trace(" Input client Id [%lu], instance Id [%lu], appId [%lu], jobId [%lu], masterFileName [%s], flags [%d] ",
            clientId, instanceId, appId, jobId, masterFileName.c_str(), flags);

    // Taken before the first procedure runs: everything this run writes,
    // the instance's own data-center record included, is not older.
    const time_t start = time(nullptr);
    const int i = static_cast<int>(instanceId);

    if (needsDataCenterRecord(static_cast<int>(type))) {
        dataCenters.setValues("", a, i, j);
        lastFetch = f.getOneRow(dataCenters, [](const VMP_AddUpdateDataCenter_t&) {});
        if (lastFetch != DB_SUCCESS)
            f.trace("Error Fetching VMP_AddUpdateDataCenter SP row!! ErrorCode [%d] ErrorString [%s]", lastFetch,
                    dataCenters.getErrorStr(lastFetch));
        const VMP_AddUpdateDataCenter_t& r = *dataCenters.getDataPtr();
        if (lastFetch != DB_SUCCESS || !good(r.o_vDataCenterId, r.o_errorString)) {
            f.trace(" Error [%s] from the SP VMP_AddUpdateDataCenter SP for Azure instanceType", r.o_errorString);
            failed = true;
        } else {
            f.traceVia(FrameTrace::Debug, 2, "Craeted/Updated Data center(s) id [%d]", r.o_vDataCenterId);
        }
    }

    std::list<std::string> toRemove{masterFileName};
    bool listRead = false;
    if (FILE* list = CZuUTFOSAPI::fopen(masterFileName.c_str(), "r")) {
        listRead = true;
        Content content;
        std::string text;
        size_t length = 0;
        bool tooLong = false;
        while (nextLine(list, text, length, tooLong)) {
            const char* line = text.c_str();
            VMP_AddUpdateVSHost hosts(nullptr);
            VMP_AddUpdateVM vms(nullptr);
            VMP_AddUpdateVSInstanceTypes instanceTypes(nullptr);
            if (tooLong) {
                f.trace("Listed file [%.200s...] of %zu characters is too long; skipped", line, length);
                continue;
            }

            // Every trailing character that is not a letter goes (digits,
            // dots, blanks): the name of the file the line stands for.
            std::string name = text;
            while (!name.empty() && !std::isalpha(static_cast<unsigned char>(name.back()))) name.pop_back();
            const std::string path = dir.prefix() + name;
            const std::string refused = dir.refusal(name);
            if (!refused.empty()) {
                f.trace("Listed file [%s] %s; skipped", line, refused.c_str());
                continue;
            }
            std::string resolved;
            const int where = dir.resolveInside(path, resolved);
            if (where < 0) {
                f.trace("Listed file [%s] leads out of the list's directory; skipped", path.c_str());
                continue;
            }
            f.traceVia(FrameTrace::Debug, 2, "Processing %s", path.c_str());
            toRemove.push_back(path);

            content.reset();
            if (where == 0 || CZuFile::ReadWholeFile(resolved.c_str(), content.text, content.size).IsError()) {
                f.trace("Unable to read %s ; proceeding", path.c_str());
                continue;
            }
            f.traceVia(FrameTrace::Debug, 2, "Processing XML contents %s", content.text);

            int hostKind = 0;
            switch (kindOf(text, hostKind)) {
                case FileKind::DataCenters: {
                    dataCenters.setValues(content.text, a, i, j);
                    lastFetch = f.getOneRow(dataCenters, [](const VMP_AddUpdateDataCenter_t&) {});
                    const VMP_AddUpdateDataCenter_t& r = *dataCenters.getDataPtr();
                    if (lastFetch != DB_SUCCESS) {
                        // A data center left unrefreshed must not be retired
                        // as if the discovery no longer saw it.
                        f.trace("Error Fetching VMP_AddUpdateDataCenter SP row!! ErrorCode [%d] ErrorString [%s], "
                                "continuing  ",
                                lastFetch, dataCenters.getErrorStr(lastFetch));
                        failed = true;
                    } else if (!good(r.o_vDataCenterId, r.o_errorString)) {
                        f.trace(" Error [%s] from the SP VMP_AddUpdateDataCenter SP for [%s], continuing  ",
                                r.o_errorString, line);
                        failed = true;
                    } else {
                        f.traceVia(FrameTrace::Debug, 2, "Craeted/Updated Data center id [%d]", r.o_vDataCenterId);
                    }
                    break;
                }
                case FileKind::Hosts: {
                    hosts.setValues(content.text, a, i, j, hostKind);
                    lastFetch = f.getOneRow(hosts, [](const VMP_AddUpdateVSHost_t&) {});
                    const VMP_AddUpdateVSHost_t& r = *hosts.getDataPtr();
                    if (lastFetch != DB_SUCCESS) {
                        f.trace("Error Fetching VMP_AddUpdateVSHost SP row!! Error Code [%d] Error String [%s], "
                                "continuing  ",
                                lastFetch, hosts.getErrorStr(lastFetch));
                        failed = true;
                    } else if (!good(r.o_vHostId, r.o_errorString)) {
                        f.trace(" ErrorString [%s] from the SP VMP_AddUpdateVSHost SP for [%s] , continuing ",
                                r.o_errorString, line);
                        failed = true;
                    } else {
                        f.traceVia(FrameTrace::Debug, 2, "Craeted/Updated VS Host id [%d]", r.o_vHostId);
                    }
                    break;
                }
                case FileKind::VirtualMachines: {
                    // A machine that fails is only logged: the import goes on.
                    vms.setValues(content.text, a, i, j);
                    lastFetch = f.getOneRow(vms, [](const VMP_AddUpdateVM_t&) {});
                    const VMP_AddUpdateVM_t& r = *vms.getDataPtr();
                    if (lastFetch != DB_SUCCESS)
                        f.trace("Error Fetching VMP_AddUpdateVM SP row!! Error Code [%d] Error String [%s], "
                                "continuing  ",
                                lastFetch, vms.getErrorStr(lastFetch));
                    else if (!good(r.o_vmId, r.o_errorString))
                        f.traceVia(FrameTrace::Debug, 2,
                                   " ErrorString [%s] from the SP VMP_AddUpdateVM SP for [%s], continuing  ",
                                   r.o_errorString, line);
                    else
                        f.traceVia(FrameTrace::Debug, 2, "Craeted/Updated VM id [%d]", r.o_vmId);
                    break;
                }
                case FileKind::InstanceTypes: {
                    instanceTypes.setValues(content.text, a, i, j);
                    lastFetch = f.getOneRow(instanceTypes, [](const VMP_AddUpdateVSInstanceTypes_t&) {});
                    const VMP_AddUpdateVSInstanceTypes_t& r = *instanceTypes.getDataPtr();
                    if (lastFetch != DB_SUCCESS) {
                        f.trace("Error Fetching VMP_AddUpdateVSInstanceTypes SP row!! Error Code [%d] Error String "
                                "[%s], continuing  ",
                                lastFetch, instanceTypes.getErrorStr(lastFetch));
                        failed = true;
                    } else if (!good(r.o_errorCode, r.o_errorString)) {
                        f.trace(" ErrorString [%s] from the SP VMP_AddUpdateVSInstanceTypes SP for [%s] , continuing ",
                                r.o_errorString, line);
                        failed = true;
                    } else {
                        f.traceVia(FrameTrace::Debug, 2, "Updated instanceTypes for the instanceId: [%d]", i);
                    }
                    break;
                }
                case FileKind::None:
                    break;
            }
        }
        std::fclose(list);
    } else {
        f.trace("Could not open master discovery list file %s.", masterFileName.c_str());
    }

    if (listRead) {
        unsigned long deleteFor = instanceId;
        if (appId != 0 && deleteFor == 0) {
            AppIdInfo info;
            info.orvaneId = 2;
            info.appId = appId;
            std::string ignored;
            AppIdInterfaceDB().getApplicationId(info, ignored, nullptr);
            deleteFor = static_cast<unsigned long>(info.instanceId);
        }
        int mask = 0;
        if (!failed && deleteMask(flags, mask)) {
            if (deleteFor == 0) {
                // Without an instance the delete would retire nothing of any
                // instance, or the wrong one's.
                f.trace("No instance for appId [%lu]; no entity is logically deleted.", appId);
            } else {
                VMP_LogicalDeleteEntity retire(nullptr);
                retire.setValues(static_cast<int>(start), -1, static_cast<int>(deleteFor), j, "", mask);
                lastFetch = f.getOneRow(retire, [](const VMP_LogicalDeleteEntity_t&) {});
                if (lastFetch != DB_SUCCESS)
                    f.trace("Error Fetching VMP_LogicalDeleteEntity SP row!! ErrorCode [%d] ErrorString [%s].",
                            lastFetch, retire.getErrorStr(lastFetch));
                else if (std::string(retire.getDataPtr()->o_errorString) != "Success")
                    f.trace(" ErrorStirng [%s] from the SP VMP_LogicalDeleteEntity SP ",
                            retire.getDataPtr()->o_errorString);
                else
                    f.traceVia(FrameTrace::Debug, 2,
                               "Logically deleted all dataCenters, hosts and VMs for instanceId %d not updated "
                               "between time %d and now.",
                               static_cast<int>(deleteFor), static_cast<int>(start));
            }
        }
    }

    // The master list first, as given; then the listed files that are still
    // regular files inside its directory. Failures are of no consequence.
    bool first = true;
    for (const std::string& path : toRemove) {
        if (first)
            FXFile::RemoveFile(path.c_str());
        else
            dir.removeListed(path);
        first = false;
    }
    return lastFetch;
}
