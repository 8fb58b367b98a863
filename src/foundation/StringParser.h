// Splits a text at one delimiter character into its fields, keeping empty
// fields; used for property values that hold several fields in one text.
#pragma once
#include "foundation/Export.h"
#include <string>
#include <vector>

class APPMGR_EXPORT StringParser {
public:
    StringParser(const std::string& text, char delimiter);
    virtual ~StringParser();

    // Appends the fields of the text to the component list and returns it: a
    // text with d delimiters gives d + 1 fields, an empty text none. When
    // `minimum` is above the number found, empty fields pad the list up to it
    // (it never truncates). Each call appends to what earlier calls left.
    std::vector<std::string>& getComponents(int minimum = 0);

private:
    std::vector<std::string> m_components;
    std::string m_text;
    char m_delimiter;
};
