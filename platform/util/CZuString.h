// Stand-in for the platform's string class, as far as the library uses it: a
// text held in an optional buffer. c_str never returns null: a string
// without a buffer reads as "".
#pragma once
#include <memory>
#include <string>

class CZuString {
public:
    CZuString() = default;
    explicit CZuString(const std::string& text) : m_buffer(new std::string(text)) {}
    const char* c_str() const { return m_buffer ? m_buffer->c_str() : ""; }
    bool hasBuffer() const { return m_buffer != nullptr; }

private:
    std::shared_ptr<std::string> m_buffer;
};
