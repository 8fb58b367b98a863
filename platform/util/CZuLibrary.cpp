// The library loader behind CZuLibrary; see CZuLibrary.h.
#include "util/CZuLibrary.h"

#include "event/EvDebug.h"
#include "util/FileTrust.h"
#include "util/SettingsCatalog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

// A failure: errno is left at the (non-zero) number, the code is its negation.
CZuError failure(int number, const std::string& text) {
    if (number == 0) number = ELIBBAD;
    CZuError e(-number, text);
    errno = number;  // set last, after everything that might allocate
    return e;
}

bool resolve(const std::string& path, std::string& out, int& number) {
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf)) {
        number = errno;
        return false;
    }
    out = buf;
    return true;
}

// A library not loaded: written to the debug log whatever the caller does
// with the error, so that every refusal has its line.
CZuError notLoaded(int number, const std::string& text) {
    EvDebug::Error("CZuLibrary::Load", "%s", text.c_str());
    return failure(number, text);
}

std::string directoryOfThisLibrary() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&CZuLibrary::GetLibraryNameForName), &info) || !info.dli_fname)
        return std::string();
    std::string file = info.dli_fname;
    size_t slash = file.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : file.substr(0, slash);
}

}  // namespace

CZuLibrary::CZuLibrary(bool unloadOnDestroy) : m_unloadOnDestroy(unloadOnDestroy) {}

CZuLibrary::~CZuLibrary() {
    if (m_unloadOnDestroy) Unload();
}

std::string CZuLibrary::GetLibraryNameForName(const std::string& logicalName) {
    return "lib" + logicalName + ".so";
}

std::string CZuLibrary::GetLibraryDirectory() {
    std::string dir = platform::Settings::text(platform::settings::kLibraryDir);
    return dir.empty() ? directoryOfThisLibrary() : dir;
}

CZuError CZuLibrary::Load(const std::string& fileName, bool bindNow) {
    if (m_handle && m_unloadOnDestroy) Unload();
    m_handle = nullptr;
    m_path.clear();

    if (fileName.empty() || fileName.find_first_of("/\\") != std::string::npos ||
        fileName.find("..") != std::string::npos)
        return notLoaded(EINVAL, "Library name [" + fileName +
                                     "] refused: a library is named without a path, '/', '\\' or '..'");
    std::string dir = GetLibraryDirectory();
    if (dir.empty()) return notLoaded(ENOENT, "No library directory: [Base] sLibraryDir is not set");
    // A relative directory would be taken from wherever the process happens to run.
    if (dir[0] != '/')
        return notLoaded(EINVAL, "Library directory [" + dir +
                                     "] refused: the library directory ([Base] sLibraryDir) must be an absolute path");
    std::string realDir, realFile;
    int number = 0;
    if (!resolve(dir, realDir, number))
        return notLoaded(number, "Library directory [" + dir + "] cannot be used: " + std::strerror(number));
    if (!resolve(dir + "/" + fileName, realFile, number))
        return notLoaded(number, "Library [" + fileName + "] not found in [" + dir + "]: " + std::strerror(number));
    std::string prefix = realDir == "/" ? realDir : realDir + "/";
    if (realFile.compare(0, prefix.size(), prefix) != 0)
        return notLoaded(EACCES, "Library [" + fileName + "] refused: it leads to [" + realFile +
                                     "], outside the library directory [" + realDir + "]");
    // The file and every directory from it up to the library directory:
    // whoever may change one of them may run code in this process.
    for (std::string path = realFile;;) {
        std::string why = platform::writableByOthers(path);
        if (!why.empty())
            return notLoaded(EACCES, "Library [" + fileName + "] refused: [" + path +
                                         "] may be changed by another user: " + why);
        if (path.size() <= realDir.size()) break;
        size_t slash = path.rfind('/');
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
    }

    dlerror();  // forget an earlier failure text
    errno = 0;
    void* handle = dlopen(realFile.c_str(), (bindNow ? RTLD_NOW : RTLD_LAZY) | RTLD_LOCAL);
    if (!handle) {
        int saved = errno;
        const char* why = dlerror();
        return notLoaded(saved, "Library [" + realFile + "] could not be loaded: " +
                                    (why ? why : "the dynamic loader gave no reason"));
    }
    m_handle = handle;
    m_path = realFile;
    return CZuError(0);
}

CZuError CZuLibrary::GetAddress(const std::string& symbol, void*& address) {
    address = nullptr;
    if (!m_handle) return failure(EBADF, "No library loaded to look up [" + symbol + "] in");
    dlerror();
    void* found = dlsym(m_handle, symbol.c_str());
    if (const char* why = dlerror())
        return failure(ENOENT, "Entry point [" + symbol + "] not found in [" + m_path + "]: " + why);
    address = found;
    return CZuError(0);
}

void CZuLibrary::Unload() {
    if (m_handle) dlclose(m_handle);
    m_handle = nullptr;
    m_path.clear();
}
