// Stand-in for the platform's shared log writer (g_ptrLogWriter): lines
// carry a level and their source, the full signature of the operation that
// writes them. A line of level -1 is always written; any other only when it
// is at most the writer's current level. Admitted lines go to the one debug
// log (EvLog) with their level. Thread-safe: the level is an atomic and the
// debug log has its own lock.
#pragma once
#include "util/Format.h"

#include <atomic>
#include <string>

class CLogWriterInterface {
public:
    // Follows the debug log's level ([Logging] dDebugLevel) until setLevel.
    static constexpr int kFollowDebugLevel = -2;

    CLogWriterInterface() = default;
    virtual ~CLogWriterInterface() = default;

    // The writer's current level: its own, or the debug log's while it follows it.
    int getLevel() const;
    // A level of its own; kFollowDebugLevel returns to the debug log's.
    void setLevel(int level) { m_level.store(level); }
    // Whether a line of this level would be written.
    bool admits(int level) const { return level == -1 || level <= getLevel(); }
    // One finished line (never used as a format).
    void write(int level, const char* source, const std::string& text);
    void log(int level, const char* source, const char* format, ...) KR_PRINTF(4, 5);

    CLogWriterInterface(const CLogWriterInterface&) = delete;
    CLogWriterInterface& operator=(const CLogWriterInterface&) = delete;

private:
    std::atomic<int> m_level{kFollowDebugLevel};
};

// The process's writer; never null.
extern CLogWriterInterface* g_ptrLogWriter;
