// scanf/printf bodies of BasicConversion. Formatting goes through a 32-byte
// stack buffer; only a "%f" text longer than that takes a heap buffer.
#include "foundation/BasicConversion.h"

#include "util/Format.h"

#include <cstdio>

namespace {

// Assigns only when a value was read, so on empty or unreadable text the caller's value stays and
// can serve as a default. Leading blanks are skipped and trailing text is ignored: "12abc" gives
// 12, "abc" changes nothing. The format must match T exactly, since sscanf writes through the
// pointer by the format alone.
template <typename T>
void scanInto(T& out, const std::string& text, const char* format) {
    T value{};
    if (std::sscanf(text.c_str(), format, &value) == 1) out = value;
}

void formatInto(std::string& out, const char* format, ...) KR_PRINTF(2, 3);
void formatInto(std::string& out, const char* format, ...) {
    char buffer[32];
    va_list ap;
    va_start(ap, format);
    va_list again;
    // The first vsnprintf uses up ap, so the copy for a possible second pass must be taken before
    // it.
    va_copy(again, ap);
    int n = std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    // n is the full length without the terminator, so 31 characters still fit and 32 do not. 1e30
    // as "%f" has 31 digits, a point and 6 decimals, 38 in all, and is formatted again.
    if (n >= static_cast<int>(sizeof buffer)) {
        // Only large floating values get here: keep the whole text, never a cut one.
        out = platform::vformat(format, again);
    } else {
        // A formatting error (negative n) gives an empty text. So does a zero character under
        // "%c": n is 1, but the string ends at the terminator.
        out = n > 0 ? std::string(buffer) : std::string();
    }
    va_end(again);
}

}  // namespace

// Unlike the number readers, this one always assigns. Only the first character is tested for '0',
// so "01" and "0.5" are false, while "no", "False" and " 0" are true.
void BasicConversion::fromString(bool& out, const std::string& text) {
    out = !(text.empty() || text[0] == '0' || text == "false");
}
// Takes the character itself, not a number: "7" gives '7', and empty text gives 0.
void BasicConversion::fromString(char& out, const std::string& text) {
    out = text.empty() ? 0 : text[0];
}
void BasicConversion::fromString(unsigned char& out, const std::string& text) {
    out = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
}
void BasicConversion::fromString(short& out, const std::string& text) { scanInto(out, text, "%hd"); }
void BasicConversion::fromString(unsigned short& out, const std::string& text) { scanInto(out, text, "%hu"); }
// "%d" reads decimal only: "010" gives 10, and "0x1F" gives 0 because reading stops at the x.
void BasicConversion::fromString(int& out, const std::string& text) { scanInto(out, text, "%d"); }
// A minus sign is accepted and wraps: "-1" gives 4294967295.
void BasicConversion::fromString(unsigned int& out, const std::string& text) { scanInto(out, text, "%u"); }
void BasicConversion::fromString(long& out, const std::string& text) { scanInto(out, text, "%ld"); }
void BasicConversion::fromString(unsigned long& out, const std::string& text) { scanInto(out, text, "%lu"); }
void BasicConversion::fromString(long long& out, const std::string& text) { scanInto(out, text, "%lld"); }
void BasicConversion::fromString(unsigned long long& out, const std::string& text) {
    scanInto(out, text, "%llu");
}
void BasicConversion::fromString(float& out, const std::string& text) { scanInto(out, text, "%f"); }
// scanf needs "%lf" for a double, where printf takes "%f" for both floating types.
void BasicConversion::fromString(double& out, const std::string& text) { scanInto(out, text, "%lf"); }

// The "0x" prefix is optional for the hexadecimal readers, so "0x1f" and "1f" both give 31 and the
// toHexString texts read back.
void BasicConversion::fromHexString(unsigned short& out, const std::string& text) { scanInto(out, text, "%hx"); }
void BasicConversion::fromHexString(unsigned int& out, const std::string& text) { scanInto(out, text, "%x"); }
void BasicConversion::fromHexString(unsigned long& out, const std::string& text) { scanInto(out, text, "%lx"); }
// "%llx" stores an unsigned value, so the text is read into one and then cast: sixteen f digits
// give -1.
void BasicConversion::fromHexString(long long& out, const std::string& text) {
    unsigned long long value = 0;
    if (std::sscanf(text.c_str(), "%llx", &value) == 1) out = static_cast<long long>(value);
}
void BasicConversion::fromHexString(unsigned long long& out, const std::string& text) {
    scanInto(out, text, "%llx");
}

void BasicConversion::toString(bool value, std::string& out) { out = value ? "1" : "0"; }
void BasicConversion::toString(char value, std::string& out) { formatInto(out, "%c", value); }
void BasicConversion::toString(unsigned char value, std::string& out) { formatInto(out, "%c", value); }
void BasicConversion::toString(short value, std::string& out) { formatInto(out, "%hd", value); }
void BasicConversion::toString(unsigned short value, std::string& out) { formatInto(out, "%hu", value); }
void BasicConversion::toString(int value, std::string& out) { formatInto(out, "%d", value); }
void BasicConversion::toString(unsigned int value, std::string& out) { formatInto(out, "%u", value); }
void BasicConversion::toString(long value, std::string& out) { formatInto(out, "%ld", value); }
void BasicConversion::toString(unsigned long value, std::string& out) { formatInto(out, "%lu", value); }
void BasicConversion::toString(long long value, std::string& out) { formatInto(out, "%lld", value); }
void BasicConversion::toString(unsigned long long value, std::string& out) { formatInto(out, "%llu", value); }
// "%f" keeps six decimals, so 0.5 becomes "0.500000" and 0.0000001 becomes "0.000000"; small
// values do not survive a round trip.
void BasicConversion::toString(float value, std::string& out) {
    formatInto(out, "%f", static_cast<double>(value));
}
void BasicConversion::toString(double value, std::string& out) { formatInto(out, "%f", value); }

// The prefix is part of the format, so zero has it too: "0x0". Digits are lower case and not
// padded: 255 gives "0xff".
void BasicConversion::toHexString(unsigned short value, std::string& out) { formatInto(out, "0x%hx", value); }
void BasicConversion::toHexString(unsigned int value, std::string& out) { formatInto(out, "0x%x", value); }
void BasicConversion::toHexString(unsigned long value, std::string& out) { formatInto(out, "0x%lx", value); }
// A negative value is written as its two's-complement bits: -1 gives "0x" and sixteen f digits,
// which fromHexString turns back into -1.
void BasicConversion::toHexString(long long value, std::string& out) {
    formatInto(out, "0x%llx", static_cast<unsigned long long>(value));
}
void BasicConversion::toHexString(unsigned long long value, std::string& out) {
    formatInto(out, "0x%llx", value);
}
