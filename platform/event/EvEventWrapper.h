// Stand-in for the event library's trace wrapper: traces under one source
// name at a level from 0 to 10, written only when the level setting admits it.
// Unlevelled traces count as level 1.
#pragma once
#include "util/Format.h"

#include <string>

class EvEventWrapper {
public:
    static constexpr int kUnlevelled = 1;
    explicit EvEventWrapper(const char* source) : m_source(source ? source : "") {}
    void Debug(int level, const char* format, ...) KR_PRINTF(3, 4);
    void Debug(const char* format, ...) KR_PRINTF(2, 3);
    void DebugLvl(int level, const char* format, ...) KR_PRINTF(3, 4);
    // One-shot forms for callers without a wrapper object.
    static void DebugLvl(const char* source, int level, const char* format, ...) KR_PRINTF(3, 4);
    static void DebugSrc(const char* source, const char* format, ...) KR_PRINTF(2, 3);

private:
    std::string m_source;
};
