// Field splitting behind StringParser.
#include "foundation/StringParser.h"

StringParser::StringParser(const std::string& text, char delimiter)
    : m_text(text), m_delimiter(delimiter) {}

StringParser::~StringParser() = default;

std::vector<std::string>& StringParser::getComponents(int minimum) {
    int found = 0;
    if (!m_text.empty()) {
        size_t start = 0;
        for (;;) {
            size_t end = m_text.find(m_delimiter, start);
            ++found;
            if (end == std::string::npos) {
                m_components.push_back(m_text.substr(start));
                break;
            }
            m_components.push_back(m_text.substr(start, end - start));
            start = end + 1;
        }
    }
    for (int k = found; k < minimum; ++k) m_components.emplace_back();
    return m_components;
}
