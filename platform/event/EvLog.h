// Stand-in for the platform's event and logging library: the debug-log sink.
// Lines go to the file named by setting [Logging] sDebugLogFile (default:
// stderr), and traces are gated by [Logging] dDebugLevel (0-10, default 1).
// Lines "written whatever the level" use kAlways. Tests switch on an
// in-memory capture (EvLogCapture) to assert what was logged.
// Thread-safe: one mutex around the sink.
#pragma once
#include <string>
#include <vector>

namespace platform {

struct EvLogLine {
    int level;           // trace level, or EvLog::kAlways
    std::string source;  // qualified operation name, may be empty
    std::string text;    // the finished text
};

class EvLog {
public:
    static constexpr int kAlways = -1;
    // Writes one finished line if the level admits it. The text is never a
    // format; its control characters other than tab are escaped (\n, \r,
    // \xHH) so that it stays one line. A log file the sink creates is
    // readable and writable by its owner only.
    static void write(int level, const char* source, const std::string& text);
    // The text with every control character other than tab escaped as above.
    static std::string escapeControls(const std::string& text);
    // True when a trace at this level would be written.
    static bool admits(int level);
    // The effective debug level (setting, or the override of a capture).
    static int level();
    static void setLevel(int level);  // override the setting; -2 returns to the setting
};

// Captures every line written while it lives (the file/stderr still get them
// only if APPMGR_LOG_ECHO is set). One capture at a time; not nestable.
class EvLogCapture {
public:
    explicit EvLogCapture(int level = 10);
    ~EvLogCapture();
    std::vector<EvLogLine> lines() const;
    // True when some captured line's text contains the needle (and the source matches, if given).
    bool contains(const std::string& needle, const char* source = nullptr) const;
    size_t count(const std::string& needle) const;
    void clear();
    EvLogCapture(const EvLogCapture&) = delete;
    EvLogCapture& operator=(const EvLogCapture&) = delete;
};

}  // namespace platform
