// Stand-in for the platform's XML message library: the pull reader (see
// XmlReader.h for what it accepts).
#include "xmlmsg/XmlReader.h"

#include "util/Utf8.h"

#include <cstdint>
#include <cstring>

namespace xmlmsg {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Works on single bytes. A byte of 0x80 or above counts as a letter, so every byte of a multi-byte
// UTF-8 character passes. With ':' accepted too, a prefixed name such as "a:b" is read as one
// name.
bool isNameStart(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Null both when the range is too short and when `what` is not in it. `from` must not lie past
// `end`, as the length is cast to an unsigned type and would wrap; callers step only over an
// opening they have already matched.
const char* find(const char* from, const char* end, const char* what) {
    size_t n = std::strlen(what);
    if (static_cast<size_t>(end - from) < n) return nullptr;
    return static_cast<const char*>(memmem(from, static_cast<size_t>(end - from), what, n));
}

int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A character reference at p ("&#...;" or "&#x...;"): 1 with its code
// point and the position after its ';'; 0 when p starts none (it is then
// kept as it stands); -1 when it refers to something that is no character.
int characterReference(const char* p, const char* end, uint32_t& cp, const char*& after) {
    // Three bytes are the least that let p[2] be read below.
    if (end - p < 3 || p[1] != '#') return 0;
    const char* q = p + 2;
    bool hex = *q == 'x';
    if (hex) ++q;
    const char* digits = q;
    cp = 0;
    // Adding up stops once the value passes 0x10FFFF, so a long run of digits cannot overflow 32
    // bits and wrap back to a valid code point. The digits are still consumed, so the ';' check
    // sees the true end. For "&#x41;" the value goes 4, then 4 * 16 + 1 = 65.
    for (int d; q < end && (d = digitValue(*q, hex)) >= 0; ++q)
        if (cp <= 0x10FFFF) cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    // "&#;", "&#x;" and "&#65" end here: with no digit or no ';' they are plain text, not errors.
    if (q == digits || q == end || *q != ';') return 0;
    // Zero, values past the Unicode range and the surrogates 0xD800 to 0xDFFF are well-formed
    // references but name no character.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    after = q + 1;
    return 1;
}

// Whether every character reference of [p, end) refers to a character:
// what decodeReferences would refuse, found without building anything.
bool referencesValid(const char* p, const char* end) {
    while (const char* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(end - p)))) {
        uint32_t cp = 0;
        const char* after = nullptr;
        const int ref = characterReference(amp, end, cp, after);
        if (ref < 0) return false;
        // A named entity such as "&lt;" yields 0 here, and the search goes on just after its '&'.
        // It must accept what decodeReferences accepts, because nextAttribute relies on this
        // check.
        p = ref > 0 ? after : amp + 1;
    }
    return true;
}

// Replaces the predefined entities and character references of [p, end)
// into `out`. Anything else after a '&' (an unknown name, a reference
// without its ';') is kept as it stands. False for a reference to something
// that is no character.
bool decodeReferences(const char* p, const char* end, std::string& out) {
    // On a false return `out` may hold the part decoded so far.
    out.clear();
    const char* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(end - p)));
    if (!amp) {
        out.assign(p, end);
        return true;
    }
    static const struct {
        const char* ref;
        size_t size;
        char c;
    } kNamed[] = {{"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&amp;", 5, '&'}, {"&apos;", 6, '\''}, {"&quot;", 6, '"'}};
    // The source length is enough, since a reference takes more bytes than the character it stands
    // for: "&#x80;" is six bytes and becomes two.
    out.reserve(static_cast<size_t>(end - p));
    while (amp) {
        out.append(p, amp);
        p = amp;
        size_t left = static_cast<size_t>(end - p);
        bool replaced = false;
        for (const auto& r : kNamed) {
            if (left >= r.size && std::memcmp(p, r.ref, r.size) == 0) {
                out += r.c;
                // The search resumes after the whole entity, so its result is not decoded again:
                // "&amp;lt;" gives "&lt;", not "<".
                p += r.size;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            uint32_t cp = 0;
            const char* after = nullptr;
            const int ref = characterReference(p, end, cp, after);
            if (ref < 0) return false;
            if (ref > 0) {
                platform::appendUtf8(out, cp);
                p = after;
                replaced = true;
            }
        }
        if (!replaced) {
            out += '&';
            ++p;
        }
        amp = static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(end - p)));
    }
    out.append(p, end);
    return true;
}

constexpr const char* kBadReference = "a character reference to no character";

}  // namespace

// The bytes are not copied; the reader keeps pointers into them, so the buffer must outlive it. A
// NUL anywhere is recorded as a failure at once, and the first call of next() then returns kError.
XmlReader::XmlReader(const char* data, size_t size) : m_begin(data), m_end(data + size), m_p(data) {
    if (const void* nul = std::memchr(data, 0, size))
        fail("a NUL character", static_cast<const char*>(nul));
}

// Keeps the first failure with its byte offset from the start of the input; later ones change
// nothing. It returns kError so that callers can report and leave in one statement.
XmlReader::Item XmlReader::fail(const char* what, const char* at) {
    if (!m_failed) {
        m_failed = true;
        m_error = what;
        m_errorAt = static_cast<size_t>(at - m_begin);
    }
    return kError;
}

// Drives the parse: each call moves m_p past one item and returns its kind. A failure is final, as
// m_failed is tested before any input is read.
XmlReader::Item XmlReader::next() {
    // Attributes belong to the latest start tag and have to be read before the next call, which
    // drops those left over.
    m_attrCount = 0;
    m_attrLeft = 0;
    if (m_failed) return kError;
    // An element such as "<a/>" is reported as kStart and, one call later, as kEnd, with no input
    // consumed for the second. This comes before the end-of-input test, or an "<a/>" closing the
    // document would still count as open.
    if (m_closePending) {
        m_closePending = false;
        m_name = m_open.back();
        m_open.pop_back();
        return kEnd;
    }
    for (;;) {
        if (m_p == m_end) {
            if (!m_open.empty()) return fail("the text ends inside an element", m_p);
            if (!m_rootSeen) return fail("the text holds no root element", m_p);
            return kDone;
        }
        if (*m_p != '<') {
            // Text runs to the next '<' or to the end of the input. A comment in between splits
            // it: "a<!--x-->b" gives two kText items.
            const char* lt = static_cast<const char*>(std::memchr(m_p, '<', static_cast<size_t>(m_end - m_p)));
            if (!lt) lt = m_end;
            const char* from = m_p;
            m_p = lt;
            if (m_open.empty()) continue;  // outside the root element: skipped
            if (!decodeReferences(from, lt, m_text)) return fail(kBadReference, from);
            return kText;
        }
        if (m_end - m_p < 2) return fail("the text ends inside a tag", m_p);
        char c = m_p[1];
        if (c == '/') return endTag();
        if (isNameStart(c)) return startTag();
        if (c != '!' && c != '?') return fail("a '<' that starts no tag", m_p);
        // Here kDone only means that something was skipped, so the loop reads on; kCData and
        // kError go to the caller.
        Item it = markup();
        if (it != kDone) return it;
    }
}

// Checks the whole tag with a local pointer and sets m_p and the attribute state only once it has
// passed.
XmlReader::Item XmlReader::startTag() {
    const char* tag = m_p;
    if (m_open.empty() && m_rootSeen) return fail("a second root element", tag);
    const char* p = m_p + 1;
    const char* n = p;
    while (p < m_end && isNameChar(*p)) ++p;
    std::string_view name(n, static_cast<size_t>(p - n));
    const char* attributes = p;
    size_t count = 0;
    // True when white space precedes the current position. It is cleared after each value, so
    // a="1"b="2" is refused at the b.
    bool space = false;
    for (;;) {
        if (p == m_end) return fail("the text ends inside a start tag", tag);
        char c = *p;
        if (isSpace(c)) {
            ++p;
            space = true;
            continue;
        }
        if (c == '>') {
            ++p;
            break;
        }
        if (c == '/') {
            if (m_end - p < 2 || p[1] != '>') return fail("a '/' in a start tag not followed by '>'", p);
            p += 2;
            m_closePending = true;
            break;
        }
        if (!space || !isNameStart(c)) return fail("a start tag that is not well formed", p);
        // Checked now, handed out later by nextAttribute: nothing is kept
        // per attribute.
        const char* an = p;
        while (p < m_end && isNameChar(*p)) ++p;
        while (p < m_end && isSpace(*p)) ++p;
        if (p == m_end || *p != '=') return fail("an attribute without '='", p);
        ++p;
        while (p < m_end && isSpace(*p)) ++p;
        if (p == m_end || (*p != '"' && *p != '\'')) return fail("an attribute value not in quotes", p);
        char quote = *p++;
        // Only the same kind of quote closes the value, so the other kind may appear inside it.
        const char* close = static_cast<const char*>(std::memchr(p, quote, static_cast<size_t>(m_end - p)));
        if (!close) return fail("the text ends inside an attribute value", an);
        if (!referencesValid(p, close)) return fail(kBadReference, p);
        ++count;
        p = close + 1;
        space = false;
    }
    m_p = p;
    m_attrCount = count;
    // Counts the bytes from '<' up to and including '>'.
    m_tagLength = static_cast<size_t>(p - tag);
    m_attrLeft = count;
    // Points just behind the element name, where nextAttribute starts its first scan.
    m_attrNext = attributes;
    m_name = name;
    m_open.push_back(name);
    m_rootSeen = true;
    return kStart;
}

// The start tag was checked whole when it was read: here each attribute is
// only found again.
bool XmlReader::nextAttribute() {
    if (m_attrLeft == 0) return false;
    const char* p = m_attrNext;
    while (isSpace(*p)) ++p;
    const char* an = p;
    while (isNameChar(*p)) ++p;
    m_attrName = std::string_view(an, static_cast<size_t>(p - an));
    while (*p != '"' && *p != '\'') ++p;
    const char quote = *p++;
    const char* close = static_cast<const char*>(std::memchr(p, quote, static_cast<size_t>(m_end - p)));
    // The result can be ignored, since referencesValid has passed this same range.
    decodeReferences(p, close, m_attrValue);
    m_attrNext = close + 1;
    --m_attrLeft;
    return true;
}

XmlReader::Item XmlReader::endTag() {
    const char* tag = m_p;
    const char* p = m_p + 2;
    const char* n = p;
    while (p < m_end && isNameChar(*p)) ++p;
    std::string_view name(n, static_cast<size_t>(p - n));
    // Names must match byte for byte. "</>" fails as well, because an open element's name has at
    // least one character.
    if (m_open.empty() || m_open.back() != name) return fail("an end tag that matches no open element", tag);
    while (p < m_end && isSpace(*p)) ++p;
    if (p == m_end || *p != '>') return fail("an end tag that is not well formed", tag);
    m_p = p + 1;
    m_name = m_open.back();
    m_open.pop_back();
    return kEnd;
}

// Comments, CDATA sections, processing instructions and document type
// declarations. kDone means "skipped, read on".
XmlReader::Item XmlReader::markup() {
    const char* at = m_p;
    size_t left = static_cast<size_t>(m_end - m_p);
    auto startsWith = [&](const char* s) {
        size_t n = std::strlen(s);
        return left >= n && std::memcmp(m_p, s, n) == 0;
    };
    if (startsWith("<!--")) {
        // The search starts behind the opening, so its own hyphens cannot serve as the closing
        // ones: "<!-->" is still an open comment.
        const char* e = find(m_p + 4, m_end, "-->");
        if (!e) return fail("the text ends inside a comment", at);
        m_p = e + 3;
        return kDone;
    }
    if (startsWith("<![CDATA[")) {
        const char* e = find(m_p + 9, m_end, "]]>");
        if (!e) return fail("the text ends inside a CDATA section", at);
        const char* from = m_p + 9;
        m_p = e + 3;
        // Outside the root element a CDATA section is skipped, as text is there.
        if (m_open.empty()) return kDone;
        // Copied as it stands: references are not decoded in a CDATA section.
        m_text.assign(from, e);
        return kCData;
    }
    if (m_p[1] == '?') {
        if (left < 3 || !isNameStart(m_p[2])) return fail("a processing instruction without a name", at);
        const char* e = find(m_p + 2, m_end, "?>");
        if (!e) return fail("the text ends inside a processing instruction", at);
        m_p = e + 2;
        return kDone;
    }
    if (startsWith("<!DOCTYPE")) {
        if (!m_open.empty()) return fail("a document type declaration inside an element", at);
        if (!skipDoctype()) return fail("the text ends inside a document type declaration", at);
        return kDone;
    }
    return fail("a '<!' that starts no comment, CDATA section or document type declaration", at);
}

// Skips a document type declaration with its internal subset: quoted texts
// and comments may hold any character, brackets and nested declarations
// pair up.
bool XmlReader::skipDoctype() {
    // Starts behind the nine characters of "<!DOCTYPE", so the declaration's own '<' is not
    // counted in `angles`.
    const char* p = m_p + 9;
    int brackets = 0;
    int angles = 0;
    while (p < m_end) {
        char c = *p;
        if (c == '"' || c == '\'') {
            const char* close = static_cast<const char*>(std::memchr(p + 1, c, static_cast<size_t>(m_end - p - 1)));
            if (!close) return false;
            p = close + 1;
            continue;
        }
        if (c == '<' && m_end - p >= 4 && std::memcmp(p, "<!--", 4) == 0) {
            const char* e = find(p + 4, m_end, "-->");
            if (!e) return false;
            p = e + 3;
            continue;
        }
        if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            --brackets;
        } else if (c == '<') {
            ++angles;
        } else if (c == '>') {
            // Ends the declaration only when no nested '<' or '[' is open. In <!DOCTYPE a
            // [<!ENTITY b "x>">]> the quoted '>' is jumped over, the next one brings `angles` from
            // 1 to 0, ']' brings `brackets` to 0, and the last '>' ends it.
            if (angles == 0 && brackets <= 0) {
                m_p = p + 1;
                return true;
            }
            if (angles > 0) --angles;
        }
        ++p;
    }
    return false;
}

}  // namespace xmlmsg
