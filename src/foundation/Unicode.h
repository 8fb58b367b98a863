// Conversions between UTF-8 and UTF-16 on raw buffers, and between UTF-8
// texts and wide texts holding UTF-16 units (one unit per wchar_t element).
// Exported for the processes that load the library.
#pragma once
#include "foundation/Export.h"
#include <string>

// 0 is strict: ill-formed input (unpaired surrogates, encoded surrogates,
// values above U+10FFFF) stops the conversion. Any other value is lenient.
typedef int ConversionFlags;
enum { strictConversion = 0, lenientConversion = 1 };

enum ConversionResult {
    conversionOK = 0,     // done
    sourceExhausted = 1,  // the last sequence of the source is incomplete
    targetExhausted = 2,  // no room for the next sequence
    sourceIllegal = 3     // ill-formed source sequence
};

// True when the `length` bytes at `source` form one well-formed UTF-8
// sequence of 1 to 4 bytes. Encoded surrogates (0xED 0xA0..0xBF ..) pass
// here; the strict conversion rejects them afterwards.
APPMGR_EXPORT bool isLegalUTF8(const unsigned char* source, int length);

// Both converters advance *source and *target to where they stopped: behind
// the last converted unit on success, otherwise at the start of the sequence
// at which they stopped. Ends are exclusive.
APPMGR_EXPORT ConversionResult ConvertUTF8toUTF16(const unsigned char** source, const unsigned char* sourceEnd,
                                    unsigned short** target, unsigned short* targetEnd,
                                    ConversionFlags flags);
APPMGR_EXPORT ConversionResult ConvertUTF16toUTF8(const unsigned short** source, const unsigned short* sourceEnd,
                                    unsigned char** target, unsigned char* targetEnd,
                                    ConversionFlags flags);

// Strict whole-text conversions. 0 on success; -11111 when a buffer cannot be
// had (or the input is too long to convert); -33333 for ill-formed input. On
// failure `out` keeps its contents. A zero unit or byte ends the output there.
APPMGR_EXPORT int unicodeToUtf8(const std::wstring& in, std::string& out);
APPMGR_EXPORT int utf8ToUnicode(const std::string& in, std::wstring& out);
