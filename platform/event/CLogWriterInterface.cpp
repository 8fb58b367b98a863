#include "event/CLogWriterInterface.h"

#include "event/EvLog.h"

namespace {
CLogWriterInterface s_writer;
}  // namespace

CLogWriterInterface* g_ptrLogWriter = &s_writer;

int CLogWriterInterface::getLevel() const {
    const int own = m_level.load();
    return own == kFollowDebugLevel ? platform::EvLog::level() : own;
}

void CLogWriterInterface::write(int level, const char* source, const std::string& text) {
    if (!admits(level)) return;
    // The line keeps its level where the debug log admits it; a writer set
    // above the debug log's level still has its lines written.
    const bool keepLevel = level >= 0 && platform::EvLog::admits(level);
    platform::EvLog::write(keepLevel ? level : platform::EvLog::kAlways, source, text);
}

void CLogWriterInterface::log(int level, const char* source, const char* format, ...) {
    if (!admits(level)) return;
    va_list ap;
    va_start(ap, format);
    std::string text = platform::vformat(format, ap);
    va_end(ap);
    write(level, source, text);
}
