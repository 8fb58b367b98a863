// Stand-in for the platform's error object: a signed code (negative means an
// error) and details shared between copies rather than copied.
#pragma once
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

struct CZuErrorDetails {
    std::string message;
};

class CZuError {
public:
    CZuError() : m_code(0) {}
    explicit CZuError(int32_t code, const std::string& message = std::string())
        : m_code(code), m_details(new CZuErrorDetails{message}) {}
    CZuError(const CZuError& other) = default;
    // Copies the code and shares the other object's details.
    CZuError& operator=(const CZuError& other) {
        m_code = other.m_code;
        m_details = other.m_details;
        return *this;
    }

    bool IsError() const { return m_code < 0; }
    int32_t GetErrorCode() const { return m_code; }
    std::string GetMessage() const { return m_details ? m_details->message : std::string(); }
    // The text callers log: the details' message, or "error <code>" when an
    // error carries none, or "" for success without details.
    std::string AsString() const {
        std::string m = GetMessage();
        if (m.empty() && IsError()) m = "error " + std::to_string(m_code);
        return m;
    }
    const boost::shared_ptr<CZuErrorDetails>& details() const { return m_details; }

private:
    int32_t m_code;
    boost::shared_ptr<CZuErrorDetails> m_details;
};
