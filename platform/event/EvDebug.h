// Stand-in for the event library's debug writer. All members are static and
// write one line each through EvLog. Debug/debug/Error/error are written
// whatever the level; DebugLvl only when the level setting admits it.
#pragma once
#include "event/EvEvent.h"
#include "util/Format.h"

#include <atomic>
#include <string>

// The event library's debug-log file instance: where an EvDebug object built
// on it writes. Here every instance writes through the one debug log; its
// members only record the library's defaults.
class EvDebugFileInstance {
public:
    EvDebugFileInstance() = default;

private:
    int m_handle = -1;
    long long m_size = 0;
    long long m_maxSize = 0;
    int m_versions = 1;
    int m_flags = 1;
    long long m_opened = 0;
    std::string m_path;
    bool m_open = false;
    long long m_written = 0;
    std::string m_name;
    long long m_reserved = 0;
};

class EvDebug {
public:
    EvDebug() = default;
    explicit EvDebug(EvEvent&) {}
    explicit EvDebug(EvDebugFileInstance& file) : m_file(&file) {}

    // Prepares the object for a module (its number); the 64-bit value, the
    // flag and the file name are the event library's and select nothing
    // here: lines go to the one debug log. 0; the number of calls is kept.
    int initialize(unsigned long module, long long value, bool flag, const char* fileName);
    unsigned long module() const { return m_module; }
    int initializeCount() const { return m_initializeCount.load(); }

    // A line under a source name, whatever the level.
    static void Debug(const char* source, const char* format, ...) KR_PRINTF(2, 3);
    // A finished text without a source name. The text is written as it is: a
    // percent sign in it is never taken as a format.
    static void debug(const char* text);
    static void Error(const char* source, const char* format, ...) KR_PRINTF(2, 3);
    static void error(const char* text);
    static void DebugLvl(const char* source, int level, const char* format, ...) KR_PRINTF(3, 4);
    // A line under a job id ("JobId [<id>] " before the text): whatever the
    // level, or only when the level setting admits `level`.
    static void DebugJob(const char* source, long long jobId, const char* format, ...) KR_PRINTF(3, 4);
    static void DebugJob(const char* source, int level, long long jobId, const char* format, ...) KR_PRINTF(4, 5);

private:
    EvDebugFileInstance* m_file = nullptr;
    unsigned long m_module = 0;
    std::atomic<int> m_initializeCount{0};
};
