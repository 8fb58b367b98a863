// INI-file settings behind platform::Settings; see Settings.h.
#include "util/Settings.h"
#include "util/SettingsFile.h"
#include "util/FileTrust.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace platform {
namespace {

struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};
using Key = std::pair<std::string, std::string>;
struct KeyLess {
    bool operator()(const Key& a, const Key& b) const {
        NoCaseLess l;
        if (l(a.first, b.first)) return true;
        if (l(b.first, a.first)) return false;
        return l(a.second, b.second);
    }
};

std::mutex g_mutex;
// Counts changes (set, unset, clearOverrides, reload), bumped under g_mutex
// after the change: a thread that sees a count has seen the values before it.
std::atomic<uint64_t> g_changes{0};
bool g_loaded = false;
std::map<Key, std::string, KeyLess> g_file;
std::map<Key, std::string, KeyLess> g_overrides;
// Why the file APPMGR_SETTINGS names was not read (settingsFileRefused).
std::string g_refused;

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The text of the settings file at path, or false with why it is refused:
// it cannot be opened, it is no regular file, or another user may change it
// (its group or anyone may write it, or it belongs to neither root nor this
// process's user; or the same holds for a directory it lies in, up to the
// root, where a directory with the sticky bit is trusted: whoever may write
// such a directory may put another file in its place): the file names the
// library directory and the password key file, so whoever may write it
// decides what the process loads and which key it uses.
bool readSettingsFile(const char* path, std::string& text, std::string& why) {
    const std::string named = std::string("the settings file [") + path + "] named by " + Settings::kEnvVar;
    // Opened without waiting: a FIFO planted there must not block.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = named + " cannot be opened: " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        why = named + " is not a regular file";
        return false;
    }
    if ((st.st_uid != 0 && st.st_uid != geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(fd);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        why = named + " may be changed by another user (mode " + mode + ", owner " + std::to_string(st.st_uid) +
              "); it must belong to root or this process's user and be writable by its owner only";
        return false;
    }
    const std::string directory = directoriesWritableByOthers(path);
    if (!directory.empty()) {
        close(fd);
        why = named + " lies in a directory another user may change: " + directory +
              "; every directory above it must belong to root or this process's user and be writable by its owner"
              " only (or have the sticky bit)";
        return false;
    }
    char buf[4096];
    for (;;) {
        const ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = named + " cannot be read: " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) break;
        text.append(buf, static_cast<size_t>(got));
    }
    close(fd);
    return true;
}

void loadLocked() {
    if (g_loaded) return;
    g_loaded = true;
    g_file.clear();
    g_refused.clear();
    const char* path = std::getenv(Settings::kEnvVar);
    if (!path || !*path) return;
    std::string text;
    if (!readSettingsFile(path, text, g_refused)) return;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        std::string t = trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t.front() == '[' && t.back() == ']') {
            section = trim(t.substr(1, t.size() - 2));
            continue;
        }
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        g_file[{section, trim(t.substr(0, eq))}] = trim(t.substr(eq + 1));
    }
}

// What this thread last read of a listed setting, and at which change count.
struct Remembered {
    uint64_t changes = 0;
    bool read = false;
    bool isSet = false;
    std::string text;
    bool isNumber = false;
    int64_t number = 0;
    int64_t numberOrDefault = 0;  // what Settings::number answers
};

// The settings this thread read last, in front of its map: the log level is
// asked on every trace call, and finding it in the map cost more than the
// rest of the check. Plain data, so a thread reaches it without a guard.
struct Front {
    const Setting* key[8];
    Remembered* value[8];
};
thread_local Front t_front{};

const Remembered& remembered(const Setting& s) {
    const uint64_t now = g_changes.load(std::memory_order_acquire);
    Front& front = t_front;
    const size_t slot = (reinterpret_cast<uintptr_t>(&s) / sizeof(Setting)) % 8;
    Remembered* r = front.key[slot] == &s ? front.value[slot] : nullptr;
    if (!r) {
        // Entries of the map keep their address: the front may point at them.
        thread_local std::unordered_map<const Setting*, Remembered> known;
        r = &known[&s];
        front.key[slot] = &s;
        front.value[slot] = r;
    }
    if (!r->read || r->changes != now) {
        r->read = true;
        r->changes = now;
        r->isSet = Settings::getString(s.section, s.name, r->text);
        char* end = nullptr;
        r->number = r->isSet ? std::strtoll(r->text.c_str(), &end, 0) : 0;
        r->isNumber = r->isSet && end != r->text.c_str();
        r->numberOrDefault = r->isNumber ? r->number : s.defaultNumber();
    }
    return *r;
}

}  // namespace

bool Settings::getString(const Setting& s, std::string& out) {
    const Remembered& r = remembered(s);
    if (r.isSet) out = r.text;
    return r.isSet;
}

std::string Settings::text(const Setting& s) {
    const Remembered& r = remembered(s);
    return r.isSet ? r.text : std::string(s.dflt ? s.dflt : "");
}

int64_t Settings::number(const Setting& s) { return remembered(s).numberOrDefault; }

uint64_t Settings::changeCount() { return g_changes.load(std::memory_order_acquire); }

int64_t Setting::defaultNumber() const {
    return dflt ? std::strtoll(dflt, nullptr, 0) : 0;
}

bool Settings::getString(const std::string& section, const std::string& name, std::string& out) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto o = g_overrides.find({section, name});
    if (o != g_overrides.end()) {
        out = o->second;
        return true;
    }
    loadLocked();
    auto f = g_file.find({section, name});
    if (f == g_file.end()) return false;
    out = f->second;
    return true;
}

bool Settings::getNumber(const std::string& section, const std::string& name, int64_t& out) {
    std::string text;
    if (!getString(section, name, text)) return false;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (end == text.c_str()) return false;
    out = v;
    return true;
}

std::string Settings::text(const std::string& section, const std::string& name,
                           const std::string& dflt) {
    std::string v;
    return getString(section, name, v) ? v : dflt;
}

int64_t Settings::number(const std::string& section, const std::string& name, int64_t dflt) {
    int64_t v = 0;
    return getNumber(section, name, v) ? v : dflt;
}

void Settings::set(const std::string& section, const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_overrides[{section, name}] = value;
    g_changes.fetch_add(1, std::memory_order_release);
}

void Settings::unset(const std::string& section, const std::string& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_overrides.erase({section, name});
    g_changes.fetch_add(1, std::memory_order_release);
}

void Settings::clearOverrides() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_overrides.clear();
    g_changes.fetch_add(1, std::memory_order_release);
}

std::string settingsFileRefused() {
    std::lock_guard<std::mutex> lock(g_mutex);
    loadLocked();
    return g_refused;
}

void Settings::reload() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_loaded = false;
    g_changes.fetch_add(1, std::memory_order_release);
}

}  // namespace platform
