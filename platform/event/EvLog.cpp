// Debug-log sink behind the event stand-in; see EvLog.h.
#include "event/EvLog.h"

#include "util/Settings.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform {
namespace {

std::mutex g_mutex;
int g_levelOverride = -2;
bool g_capturing = false;
std::vector<EvLogLine> g_captured;
FILE* g_file = nullptr;
std::string g_filePath;

FILE* sinkLocked() {
    std::string path = Settings::text("Logging", "sDebugLogFile", "");
    if (path.empty()) return stderr;
    if (g_file && path == g_filePath) return g_file;
    if (g_file) fclose(g_file);
    g_file = fopen(path.c_str(), "a");
    g_filePath = path;
    return g_file ? g_file : stderr;
}

int settingLevel() {
    return static_cast<int>(Settings::number("Logging", "dDebugLevel", 1));
}

}  // namespace

int EvLog::level() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_levelOverride != -2) return g_levelOverride;
    }
    return settingLevel();
}

void EvLog::setLevel(int level) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_levelOverride = level;
}

bool EvLog::admits(int lvl) { return lvl == kAlways || lvl <= level(); }

void EvLog::write(int lvl, const char* source, const std::string& text) {
    if (!admits(lvl)) return;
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
