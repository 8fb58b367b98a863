// Debug-log sink behind the event stand-in; see EvLog.h.
#include "event/EvLog.h"

#include "util/SettingsCatalog.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform {
namespace {

std::mutex g_mutex;
// Read on every trace call of every thread: an atomic, so that asking whether
// a line is written takes no lock.
std::atomic<int> g_levelOverride{-2};
bool g_capturing = false;
std::vector<EvLogLine> g_captured;
FILE* g_file = nullptr;
std::string g_filePath;

FILE* sinkLocked() {
    std::string path = Settings::text(settings::kDebugLogFile);
    if (path.empty()) return stderr;
    if (g_file && path == g_filePath) return g_file;
    if (g_file) fclose(g_file);
    g_file = nullptr;
    // A new log is readable by its owner only, whatever the umask; an
    // existing one keeps the mode its owner gave it.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        fchmod(fd, 0600);
    else if (errno == EEXIST)
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
        g_file = fdopen(fd, "a");
        if (!g_file) close(fd);
    }
    g_filePath = path;
    return g_file ? g_file : stderr;
}

// The level this thread last read from the settings, and after which change
// (the count + 1; 0: never read). Every trace call asks whether its line is
// written, nearly always to hear no: the setting is read again only after a
// change. Plain data, so a thread reaches it without a guard.
struct LevelSeen {
    uint64_t changes;
    int level;
};
thread_local LevelSeen t_levelSeen{};

int settingLevel() {
    LevelSeen& seen = t_levelSeen;
    // The count is read before the setting: a change in between only makes
    // the next call read the setting again.
    const uint64_t now = Settings::changeCount() + 1;
    if (seen.changes != now) {
        seen.level = static_cast<int>(Settings::number(settings::kDebugLevel));
        seen.changes = now;
    }
    return seen.level;
}

}  // namespace

int EvLog::level() {
    int override = g_levelOverride.load(std::memory_order_relaxed);
    return override != -2 ? override : settingLevel();
}

void EvLog::setLevel(int level) { g_levelOverride = level; }

bool EvLog::admits(int lvl) { return lvl == kAlways || lvl <= level(); }

std::string EvLog::escapeControls(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\t' || (c >= 0x20 && c != 0x7f)) {
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void EvLog::write(int lvl, const char* source, const std::string& rawText) {
    if (!admits(lvl)) return;
    // One call, one line: a line break or other control character inside a
    // value must not start a line of its own in the log.
    const std::string text = escapeControls(rawText);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_capturing) {
        g_captured.push_back({lvl, source ? source : "", text});
        if (!std::getenv("APPMGR_LOG_ECHO")) return;
    }
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tmv;
    localtime_r(&tv.tv_sec, &tmv);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%m/%d %H:%M:%S", &tmv);
    FILE* f = sinkLocked();
    fprintf(f, "%d %lx %s.%03ld %s%s%s\n", static_cast<int>(getpid()),
            static_cast<unsigned long>(pthread_self()), stamp,
            static_cast<long>(tv.tv_usec / 1000), source && *source ? source : "",
            source && *source ? " " : "", text.c_str());
    fflush(f);
}

EvLogCapture::EvLogCapture(int level) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_capturing = true;
    g_captured.clear();
    g_levelOverride = level;
}

EvLogCapture::~EvLogCapture() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_capturing = false;
    g_captured.clear();
    g_levelOverride = -2;
}

std::vector<EvLogLine> EvLogCapture::lines() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_captured;
}

bool EvLogCapture::contains(const std::string& needle, const char* source) const {
    for (const auto& l : lines())
        if (l.text.find(needle) != std::string::npos && (!source || l.source == source)) return true;
    return false;
}

size_t EvLogCapture::count(const std::string& needle) const {
    size_t n = 0;
    for (const auto& l : lines())
        if (l.text.find(needle) != std::string::npos) ++n;
    return n;
}

void EvLogCapture::clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_captured.clear();
}

}  // namespace platform
