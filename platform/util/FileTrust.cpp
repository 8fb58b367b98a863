// Whether another user could change a file the process trusts; see FileTrust.h.
#include "util/FileTrust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

std::string writableByOthers(const std::string& path, bool stickyDirectoryTrusted) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::string("it cannot be examined: ") + std::strerror(errno);
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return "it belongs to user " + std::to_string(st.st_uid) + ", neither root nor this process's user";
    if (stickyDirectoryTrusted && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) return std::string();
    if (st.st_mode & S_IWOTH) return "anyone may write it";
    if (st.st_mode & S_IWGRP) return "its group may write it";
    return std::string();
}

namespace {

// The directories holding path, from its own up to the root.
std::vector<std::string> directoriesAbove(const std::string& path) {
    std::vector<std::string> out;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    for (;;) {
        const size_t slash = p.rfind('/');
        if (slash == std::string::npos) break;
        p = slash == 0 ? std::string("/") : p.substr(0, slash);
        out.push_back(p);
        if (p == "/") break;
    }
    return out;
}

}  // namespace

std::string directoriesWritableByOthers(const std::string& path) {
    std::string named = path;
    if (named.empty() || named[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return std::string("[.] the working directory cannot be examined: ") +
                                              std::strerror(errno);
        named = std::string(cwd) + "/" + named;
    }
    std::vector<std::string> dirs = directoriesAbove(named);
    char real[PATH_MAX];
    if (realpath(named.c_str(), real))
        for (std::string& d : directoriesAbove(real)) dirs.push_back(std::move(d));
    for (const std::string& d : dirs) {
        const std::string why = writableByOthers(d, true);
        if (!why.empty()) return "[" + d + "] " + why;
    }
    return std::string();
}

}  // namespace platform
