// UTF-8 / UTF-16 transcoding with the tables and result codes of the
// published Unicode reference conversion, and the two whole-text wrappers.
#include "foundation/Unicode.h"

#include <cstdint>
#include <memory>
#include <new>

namespace {

// Indexed by a sequence's first byte: how many bytes must follow it, so 0xE2 gives 2. Continuation
// bytes read 0 here and are turned away by isLegalUTF8 as a lead below 0xC2; entries of 4 and 5
// fail its length limit.
const unsigned char trailingBytesForUTF8[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

// What the lead and trailing bytes' marker bits add up to, by trailing count.
const uint32_t offsetsFromUTF8[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL,
                                     0x03C82080UL, 0xFA082080UL, 0x82082080UL};

// Indexed by the whole length of a sequence, not by its trailing count: entry 3, 0xE0, marks the
// lead of a three-byte one, and entry 1 is zero so that ASCII stays as it is.
const unsigned char firstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

// A surrogate pair carries 20 bits, ten in each half, of the code point less 0x10000.
const int halfShift = 10;
const uint32_t halfBase = 0x0010000UL;
const uint32_t halfMask = 0x3FFUL;

// The two ranges touch, so a single test from kSurHighStart to kSurLowEnd covers both halves.
const uint32_t kSurHighStart = 0xD800, kSurHighEnd = 0xDBFF;
const uint32_t kSurLowStart = 0xDC00, kSurLowEnd = 0xDFFF;
const uint32_t kMaxBmp = 0xFFFF, kMaxLegalUtf32 = 0x10FFFF, kReplacement = 0xFFFD;

bool isContinuation(unsigned char b) {
    return b >= 0x80 && b <= 0xBF;
}

}  // namespace

// Reads up to source[length - 1], so the caller must first know that many bytes are there;
// ConvertUTF8toUTF16 checks this before it calls.
bool isLegalUTF8(const unsigned char* source, int length) {
    if (length < 1 || length > 4) return false;
    const unsigned char lead = source[0];
    if (length == 4 && !isContinuation(source[3])) return false;
    if (length >= 3 && !isContinuation(source[2])) return false;
    if (length >= 2) {
        const unsigned char second = source[1];
        // Every lead byte needs a continuation byte after it: an ASCII byte
        // (a quote, say) is never taken into a multi-byte sequence.
        if (!isContinuation(second)) return false;
        // Only the second byte can tell these cases: 0xE0 0x9F would spell a value below 0x800,
        // which fits in two bytes, and 0xF4 0x90 starts at 0x110000.
        switch (lead) {
            case 0xE0: if (second < 0xA0) return false; break;  // overlong
            case 0xF0: if (second < 0x90) return false; break;  // overlong
            case 0xF4: if (second > 0x8F) return false; break;  // above U+10FFFF
            default: break;
        }
    }
    // Refuses a stray continuation byte as a lead, and 0xC0 and 0xC1, which could only spell ASCII
    // in two bytes: 0xC1 0xBF would be 0x7F.
    if (lead >= 0x80 && lead < 0xC2) return false;
    if (lead > 0xF4) return false;
    return true;
}

ConversionResult ConvertUTF8toUTF16(const unsigned char** sourceStart, const unsigned char* sourceEnd,
                                    unsigned short** targetStart, unsigned short* targetEnd,
                                    ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const unsigned char* source = *sourceStart;
    unsigned short* target = *targetStart;
    while (source < sourceEnd) {
        const int extra = trailingBytesForUTF8[*source];
        // A sequence takes extra + 1 bytes. With 0xE2 0x82 at the end, extra is 2 and two bytes
        // are left, so it stops before reading past the end, with source still at the lead.
        if (extra >= sourceEnd - source) {
            result = sourceExhausted;
            break;
        }
        // The flags play no part here: malformed bytes stop a lenient conversion too.
        if (!isLegalUTF8(source, extra + 1)) {
            result = sourceIllegal;
            break;
        }
        uint32_t ch = 0;
        // Adds the bytes with their marker bits still in and takes all the markers off in one
        // subtraction. For 0xE2 0x82 0xAC the sum is 0xE412C, and less 0xE2080 that leaves 0x20AC.
        for (int i = 0; i <= extra; ++i) {
            ch += *source++;
            if (i < extra) ch <<= 6;
        }
        ch -= offsetsFromUTF8[extra];

        if (target >= targetEnd) {
            // The bytes were already consumed, so source steps back to the lead and a caller can
            // resume there with more room.
            source -= extra + 1;
            result = targetExhausted;
            break;
        }
        if (ch <= kMaxBmp) {
            // An encoded surrogate passed isLegalUTF8 and is caught only here; a lenient
            // conversion copies it as a single unit.
            if (ch >= kSurHighStart && ch <= kSurLowEnd && flags == strictConversion) {
                source -= extra + 1;
                result = sourceIllegal;
                break;
            }
            *target++ = static_cast<unsigned short>(ch);
        } else if (ch > kMaxLegalUtf32) {
            if (flags == strictConversion) {
                source -= extra + 1;
                result = sourceIllegal;
                break;
            }
            *target++ = static_cast<unsigned short>(kReplacement);
        } else {
            // Both halves must fit before either is written, so the target never ends in half a
            // pair.
            if (target + 1 >= targetEnd) {
                source -= extra + 1;
                result = targetExhausted;
                break;
            }
            // U+1F600 becomes 0xF600 here; its upper ten bits, 0x3D, give 0xD83D and its lower
            // ten, 0x200, give 0xDE00.
            ch -= halfBase;
            *target++ = static_cast<unsigned short>((ch >> halfShift) + kSurHighStart);
            *target++ = static_cast<unsigned short>((ch & halfMask) + kSurLowStart);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF16toUTF8(const unsigned short** sourceStart, const unsigned short* sourceEnd,
                                    unsigned char** targetStart, unsigned char* targetEnd,
                                    ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const unsigned short* source = *sourceStart;
    unsigned char* target = *targetStart;
    while (source < sourceEnd) {
        const unsigned short* oldSource = source;
        uint32_t ch = *source++;
        if (ch >= kSurHighStart && ch <= kSurHighEnd) {
            if (source < sourceEnd) {
                const uint32_t ch2 = *source;
                if (ch2 >= kSurLowStart && ch2 <= kSurLowEnd) {
                    // The reverse of the split above: 0xD83D 0xDE00 gives 0xF400 + 0x200 + 0x10000
                    // = 0x1F600. In lenient mode a high surrogate without its partner keeps its
                    // own value and is written as three bytes.
                    ch = ((ch - kSurHighStart) << halfShift) + (ch2 - kSurLowStart) + halfBase;
                    ++source;
                } else if (flags == strictConversion) {
                    --source;
                    result = sourceIllegal;
                    break;
                }
            } else if (flags == strictConversion) {
                // A high surrogate with nothing after it would become an
                // encoded surrogate, which is not UTF-8: the pair is incomplete.
                --source;
                result = sourceExhausted;
                break;
            }
        } else if (flags == strictConversion && ch >= kSurLowStart && ch <= kSurLowEnd) {
            // A low surrogate is consumed together with its high one, so one met here stands
            // alone.
            --source;
            result = sourceIllegal;
            break;
        }

        int bytes = ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
        if (bytes > targetEnd - target) {
            // oldSource lies before both units of a pair, so the whole pair is converted again on
            // a retry.
            source = oldSource;
            result = targetExhausted;
            break;
        }
        // Fills the sequence from its last byte back, taking six bits at a time, and the lead gets
        // what remains. For 0x20AC that writes 0xAC, 0x82 and then 0x02 | 0xE0 = 0xE2. Target is
        // then back at the lead, hence the second addition after the switch.
        target += bytes;
        switch (bytes) {
            case 4: *--target = static_cast<unsigned char>((ch | 0x80) & 0xBF); ch >>= 6; [[fallthrough]];
            case 3: *--target = static_cast<unsigned char>((ch | 0x80) & 0xBF); ch >>= 6; [[fallthrough]];
            case 2: *--target = static_cast<unsigned char>((ch | 0x80) & 0xBF); ch >>= 6; [[fallthrough]];
            case 1: *--target = static_cast<unsigned char>(ch | firstByteMark[bytes]);
        }
        target += bytes;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

namespace {
// Inputs from 2^29 wide elements or 2^31 bytes on lie outside the sizes the
// buffers are computed in; they are refused like an allocation failure.
constexpr size_t kMaxWide = (size_t(1) << 29) - 1;
constexpr size_t kMaxUtf8 = (size_t(1) << 31) - 2;
}  // namespace

int unicodeToUtf8(const std::wstring& in, std::string& out) {
    if (in.size() > kMaxWide) return -11111;
    const size_t n = in.size();
    std::unique_ptr<unsigned short[]> units(new (std::nothrow) unsigned short[n + 1]);
    // Four bytes a unit are always enough: a single unit needs at most three, and a pair four for
    // its two units.
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[4 * n + 1]);
    if (!units || !bytes) return -11111;
    for (size_t i = 0; i < n; ++i) units[i] = static_cast<unsigned short>(in[i] & 0xFFFF);
    units[n] = 0;
    const unsigned short* src = units.get();
    unsigned char* dst = bytes.get();
    if (ConvertUTF16toUTF8(&src, units.get() + n, &dst, bytes.get() + 4 * n, strictConversion) !=
        conversionOK)
        return -33333;
    *dst = 0;
    // Assigned only after the whole conversion succeeded, which is what leaves out untouched on
    // failure.
    out.assign(reinterpret_cast<const char*>(bytes.get()));
    return 0;
}

int utf8ToUnicode(const std::string& in, std::wstring& out) {
    if (in.size() > kMaxUtf8) return -11111;
    const size_t n = in.size();
    // No sequence gives more units than it has bytes (four bytes make two), so n units and the
    // closing zero suffice.
    std::unique_ptr<unsigned short[]> units(new (std::nothrow) unsigned short[n + 1]);
    std::unique_ptr<wchar_t[]> wide(new (std::nothrow) wchar_t[n + 1]);
    if (!units || !wide) return -11111;
    const unsigned char* src = reinterpret_cast<const unsigned char*>(in.data());
    unsigned short* dst = units.get();
    if (ConvertUTF8toUTF16(&src, src + n, &dst, units.get() + n, strictConversion) != conversionOK)
        return -33333;
    *dst = 0;
    // The zero stored behind the last unit ends this loop, at once for an empty input.
    size_t i = 0;
    for (; units[i] != 0; ++i) wide[i] = static_cast<wchar_t>(units[i]);
    wide[i] = 0;
    out.assign(wide.get());
    return 0;
}
