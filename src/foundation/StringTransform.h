// Small text routines: trimming white space, the reversible escaping of one
// character (used before joining list entries at a delimiter), and the
// narrow-to-narrow StringToWString kept for callers written against it.
#pragma once
#include "foundation/Export.h"
#include "db/layer/DBnames.h"
#include <string>

// Removes ASCII white space from both ends; bytes of 0x80 and above are never white space.
APPMGR_EXPORT void trimWhiteSpace(std::string& text);

// Escapes every `escaped` as `escape` '1' and every `escape` as `escape` '2'.
// The empty text becomes a single backquote, and a text beginning with a
// backquote gets a second one, so the empty text survives a round trip.
APPMGR_EXPORT std::string& transform_string_encode(std::string& text, char escaped, char escape);
// Undoes transform_string_encode. An escape character at the very end is kept.
APPMGR_EXPORT std::string& transform_string_decode(std::string& text, char escaped, char escape);

// The same text, unchanged.
APPMGR_EXPORT std::string StringToWString(std::string text);

// The text as an XML attribute value: &, <, >, " and ' become &amp;, &lt;,
// &gt;, &quot; and &apos;, so outside text cannot end the value or add markup.
std::string xmlAttributeText(const std::string& text);

// Replaces the heap text column of a row buffer (a char* the row owns and
// frees with delete[]) by a copy of text.
inline void setHeapText(char*& field, const std::string& text) {
    krdb::noteCallersText(text);  // a NUL in it refuses the row's statement
    delete[] field;
    field = new char[text.size() + 1];
    text.copy(field, text.size());
    field[text.size()] = '\0';
}

// Copies a text into a fixed row buffer of N bytes: at most N - 1 bytes, cut
// before a UTF-8 sequence that would not fit whole, and a terminating zero.
template <size_t N>
void copyToField(char (&field)[N], const std::string& text) {
    krdb::noteCallersText(text);  // a NUL in it refuses the row's statement
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.copy(field, n);
    field[n] = '\0';
}
