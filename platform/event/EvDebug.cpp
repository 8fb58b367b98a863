#include "event/EvDebug.h"

#include "event/EvEventWrapper.h"
#include "event/EvLog.h"

using platform::EvLog;

void EvDebug::Debug(const char* source, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    EvLog::write(EvLog::kAlways, source, platform::vformat(format, ap));
    va_end(ap);
}

void EvDebug::debug(const char* text) { EvLog::write(EvLog::kAlways, nullptr, text ? text : ""); }

void EvDebug::Error(const char* source, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    EvLog::write(EvLog::kAlways, source, "ERROR: " + platform::vformat(format, ap));
    va_end(ap);
}

void EvDebug::error(const char* text) {
    EvLog::write(EvLog::kAlways, nullptr, std::string("ERROR: ") + (text ? text : ""));
}

void EvDebug::DebugLvl(const char* source, int level, const char* format, ...) {
    if (!EvLog::admits(level)) return;
    va_list ap;
    va_start(ap, format);
    EvLog::write(level, source, platform::vformat(format, ap));
    va_end(ap);
}

void EvEventWrapper::Debug(int level, const char* format, ...) {
    if (!EvLog::admits(level)) return;
    va_list ap;
    va_start(ap, format);
    EvLog::write(level, m_source.c_str(), platform::vformat(format, ap));
    va_end(ap);
}

void EvEventWrapper::Debug(const char* format, ...) {
    if (!EvLog::admits(kUnlevelled)) return;
    va_list ap;
    va_start(ap, format);
    EvLog::write(kUnlevelled, m_source.c_str(), platform::vformat(format, ap));
    va_end(ap);
}

void EvEventWrapper::DebugLvl(int level, const char* format, ...) {
    if (!EvLog::admits(level)) return;
    va_list ap;
    va_start(ap, format);
    EvLog::write(level, m_source.c_str(), platform::vformat(format, ap));
    va_end(ap);
}

void EvEventWrapper::DebugLvl(const char* source, int level, const char* format, ...) {
    if (!EvLog::admits(level)) return;
    va_list ap;
    va_start(ap, format);
    EvLog::write(level, source, platform::vformat(format, ap));
    va_end(ap);
}

void EvEventWrapper::DebugSrc(const char* source, const char* format, ...) {
    if (!EvLog::admits(kUnlevelled)) return;
    va_list ap;
    va_start(ap, format);
    EvLog::write(kUnlevelled, source, platform::vformat(format, ap));
    va_end(ap);
}
