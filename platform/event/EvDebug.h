// Stand-in for the event library's debug writer. All members are static and
// write one line each through EvLog. Debug/debug/Error/error are written
// whatever the level; DebugLvl only when the level setting admits it.
#pragma once
#include "event/EvEvent.h"
#include "util/Format.h"

class EvDebug {
public:
    EvDebug() = default;
    explicit EvDebug(EvEvent&) {}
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
};
