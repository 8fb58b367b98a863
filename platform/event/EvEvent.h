// Stand-in for the event library's event object and argument list. An EvEvent
// is made for one log line or message and carries text arguments (kind 11);
// evPrintf gives the catalogue text of an event code.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

class ArgumentInfo {
public:
    static constexpr int kText = 11;
    struct Argument {
        int kind;
        std::string text;
    };
    // Appends one argument; kind 11 is a zero-terminated text (null reads as empty).
    void AddArgument(const void* value, int kind);
    void Clear() { m_args.clear(); }
    ArgumentInfo& operator<<(const char* text) {
        AddArgument(text, kText);
        return *this;
    }
    const std::vector<Argument>& arguments() const { return m_args; }

private:
    std::vector<Argument> m_args;
};

class EvEvent {
public:
    EvEvent() = default;
    virtual ~EvEvent() = default;
    // Event codes whose catalogue texts callers show as error texts.
    static constexpr unsigned long kGeneralFailure = 0x23000507;
    static constexpr unsigned long kMissingRights = 0x230006ed;
    static constexpr unsigned long kDatabaseRequestFailed = 0x230006ec;
    static constexpr unsigned long kNoMonitoringPolicy = 0x230006eb;
    // Writes the catalogue text of an event code into buffer (at most size - 1
    // bytes and a terminating zero; nothing when size is 0). A code the
    // catalogue does not hold gives "Event 0x<code>.".
    static void evPrintf(char* buffer, size_t size, unsigned long eventCode);
    void addArgument(const void* value, int kind) { m_args.AddArgument(value, kind); }
    EvEvent& operator<<(const char* text) {
        addArgument(text, ArgumentInfo::kText);
        return *this;
    }
    const ArgumentInfo& arguments() const { return m_args; }

    // Raises an information event of the server's event log with this
    // record's text arguments. The stand-in files it in an in-memory outbox
    // (sentInfoEvents) that hosts and tests read. Returns 0.
    int InfoEvent(int eventCode, long long jobId, int flags);

    struct SentInfoEvent {
        int eventCode;
        long long jobId;
        int flags;
        std::vector<std::string> texts;
    };
    // The outbox, oldest first.
    static std::vector<SentInfoEvent> sentInfoEvents();
    static void clearSentInfoEvents();

private:
    ArgumentInfo m_args;
};
