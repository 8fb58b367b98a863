// Conversions between texts and numbers. A "from" conversion scans the text
// (leading white space skipped, trailing rest ignored) and leaves its output
// unchanged when no number of the expected form is there; a "to" conversion
// replaces the output text.
#pragma once
#include "foundation/Export.h"
#include <string>

class APPMGR_EXPORT BasicConversion {
public:
    BasicConversion() = delete;

    // False for an empty text, a text beginning with '0' or exactly "false"; true otherwise.
    static void fromString(bool& out, const std::string& text);
    // The first character; 0 for an empty text.
    static void fromString(char& out, const std::string& text);
    static void fromString(unsigned char& out, const std::string& text);
    static void fromString(short& out, const std::string& text);
    static void fromString(unsigned short& out, const std::string& text);
    static void fromString(int& out, const std::string& text);
    static void fromString(unsigned int& out, const std::string& text);
    static void fromString(long& out, const std::string& text);
    static void fromString(unsigned long& out, const std::string& text);
    static void fromString(long long& out, const std::string& text);
    static void fromString(unsigned long long& out, const std::string& text);
    static void fromString(float& out, const std::string& text);
    static void fromString(double& out, const std::string& text);

    // Hexadecimal, with or without a 0x prefix.
    static void fromHexString(unsigned short& out, const std::string& text);
    static void fromHexString(unsigned int& out, const std::string& text);
    static void fromHexString(unsigned long& out, const std::string& text);
    static void fromHexString(long long& out, const std::string& text);
    static void fromHexString(unsigned long long& out, const std::string& text);

    // "1" or "0".
    static void toString(bool value, std::string& out);
    // The character itself; the char 0 gives the empty text.
    static void toString(char value, std::string& out);
    static void toString(unsigned char value, std::string& out);
    static void toString(short value, std::string& out);
    static void toString(unsigned short value, std::string& out);
    static void toString(int value, std::string& out);
    static void toString(unsigned int value, std::string& out);
    static void toString(long value, std::string& out);
    static void toString(unsigned long value, std::string& out);
    static void toString(long long value, std::string& out);
    static void toString(unsigned long long value, std::string& out);
    // "%f": six decimals, the full text however large the value.
    static void toString(float value, std::string& out);
    static void toString(double value, std::string& out);

    // "0x" and lower-case hexadecimal digits.
    static void toHexString(unsigned short value, std::string& out);
    static void toHexString(unsigned int value, std::string& out);
    static void toHexString(unsigned long value, std::string& out);
    static void toHexString(long long value, std::string& out);
    static void toHexString(unsigned long long value, std::string& out);
};
