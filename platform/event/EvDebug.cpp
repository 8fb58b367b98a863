#include "event/EvDebug.h"

#include "event/EvEventWrapper.h"
#include "event/EvLog.h"

using platform::EvLog;

namespace {
// The one path of every formatted line: gate by level, format, write.
void writeFormatted(int level, const char* source, const char* prefix, const char* format, va_list ap) {
    if (!EvLog::admits(level)) return;
    EvLog::write(level, source, std::string(prefix) + platform::vformat(format, ap));
}
}  // namespace

#define KR_WRITE_FORMATTED(level, source, prefix) \
    va_list ap;                                   \
    va_start(ap, format);                         \
    writeFormatted(level, source, prefix, format, ap); \
    va_end(ap)

void EvDebug::Debug(const char* source, const char* format, ...) { KR_WRITE_FORMATTED(EvLog::kAlways, source, ""); }

void EvDebug::debug(const char* text) { EvLog::write(EvLog::kAlways, nullptr, text ? text : ""); }

void EvDebug::Error(const char* source, const char* format, ...) {
    KR_WRITE_FORMATTED(EvLog::kAlways, source, "ERROR: ");
}

void EvDebug::error(const char* text) {
    EvLog::write(EvLog::kAlways, nullptr, std::string("ERROR: ") + (text ? text : ""));
}

void EvDebug::DebugLvl(const char* source, int level, const char* format, ...) {
    KR_WRITE_FORMATTED(level, source, "");
}

void EvDebug::DebugJob(const char* source, long long jobId, const char* format, ...) {
    const std::string prefix = "JobId [" + std::to_string(jobId) + "] ";
    KR_WRITE_FORMATTED(EvLog::kAlways, source, prefix.c_str());
}

void EvDebug::DebugJob(const char* source, int level, long long jobId, const char* format, ...) {
    const std::string prefix = "JobId [" + std::to_string(jobId) + "] ";
    KR_WRITE_FORMATTED(level, source, prefix.c_str());
}

void EvEventWrapper::Debug(int level, const char* format, ...) { KR_WRITE_FORMATTED(level, m_source.c_str(), ""); }

void EvEventWrapper::Debug(const char* format, ...) { KR_WRITE_FORMATTED(kUnlevelled, m_source.c_str(), ""); }

void EvEventWrapper::DebugLvl(int level, const char* format, ...) {
    KR_WRITE_FORMATTED(level, m_source.c_str(), "");
}

void EvEventWrapper::DebugLvl(const char* source, int level, const char* format, ...) {
    KR_WRITE_FORMATTED(level, source, "");
}

void EvEventWrapper::DebugSrc(const char* source, const char* format, ...) {
    KR_WRITE_FORMATTED(kUnlevelled, source, "");
}

int EvDebug::initialize(unsigned long module, long long, bool, const char*) {
    m_module = module;
    m_initializeCount.fetch_add(1);
    return 0;
}
