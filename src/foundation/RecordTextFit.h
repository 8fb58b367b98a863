// Texts of a record checked against the column buffers they are written
// through, before anything of a write is done: a longer text would be cut
// when it is read back (or already when it is inserted), so it is refused.
#pragma once
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>

struct RecordText {
    const char* field;         // the record's field name, as the error text shows it
    const std::string* text;
    size_t bufferSize;         // the column buffer in bytes, its terminating zero included
};

// True when every text fits its buffer. Otherwise the frame's error text
// names the first field that does not, the frame writes it as a failure
// line, and the caller returns kRecordTextTooLong.
inline bool recordTextsFit(OperationFrame& f, std::initializer_list<RecordText> texts) {
    for (const RecordText& t : texts) {
        if (t.text->size() < t.bufferSize) continue;
        f.err() = std::string("The text of [") + t.field + "] is longer than " + std::to_string(t.bufferSize - 1) +
                  " bytes; nothing was written.";
        f.error("%s", f.err().c_str());
        return false;
    }
    return true;
}

// Copies a text into a fixed row buffer of N bytes, the rest zeroed. A text
// longer than N - 1 bytes is cut there, or before, at the start of a UTF-8
// character, so no character is left half.
template <size_t N>
void copyText(char (&buffer)[N], const std::string& text) {
    krdb::noteCallersText(text);  // a NUL in it refuses the row's statement
    std::memset(buffer, 0, N);
    size_t n = text.size();
    if (n > N - 1) {
        n = N - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(buffer, text.data(), n);
}
