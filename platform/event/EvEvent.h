// Stand-in for the event library's event object and argument list. An EvEvent
// is made for one log line or message and carries text arguments (kind 11).
#pragma once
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
    void addArgument(const void* value, int kind) { m_args.AddArgument(value, kind); }
    EvEvent& operator<<(const char* text) {
        addArgument(text, ArgumentInfo::kText);
        return *this;
    }
    const ArgumentInfo& arguments() const { return m_args; }

private:
    ArgumentInfo m_args;
};
