// Stand-in for the platform's XML message library: reading and writing
// messages as XML, the decoder that picks the class by the root element, and
// the log rendering that masks secrets.
//
// Reading streams: the pull reader (XmlReader.h) hands out one tag or text at
// a time and values go straight into the message, so no tree of the text is
// ever built; undeclared elements are kept as their XML text. Writing
// appends to the output text directly.
//
// Input is bounded before anything is built from it ([XmlMessage] dMaxBytes,
// default 64 MiB; dMaxDepth, default 64 nested elements, never above 256;
// dMaxElements, default 1,000,000; dMaxAttributes, default 4,000,000) and
// every value is checked against its field's declaration; a bad input
// yields a result code. A text that is not well formed is refused as such
// even when an earlier part of it already failed a field's declaration.
#include "util/KRPassword.h"
#include "event/EvDebug.h"
#include "util/SettingsCatalog.h"
#include "xmlmsg/CNMessageBase.h"
#include "xmlmsg/MessageValue.h"
#include "xmlmsg/XmlReader.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using xmlmsg::Catalog;
using xmlmsg::ClassDecl;
using xmlmsg::FieldDecl;
using xmlmsg::FieldKind;
using xmlmsg::XmlReader;

namespace xmlmsg {

namespace {

constexpr const char* kLogSource = "CNMessageBase";
constexpr const char* kMask = "******";
// Reading and masking recurse once per nesting level: whatever the setting
// says, no text deeper than this is read.
constexpr int64_t kDepthCeiling = 256;
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

bool parseInt64(const char* s, int64_t& out) {
    const char* end = s + std::strlen(s);
    auto r = std::from_chars(s, end, out);
    if (r.ec == std::errc() && r.ptr == end && r.ptr != s) return true;
    // Unsigned ids above the signed range are kept as their bit pattern.
    uint64_t u = 0;
    r = std::from_chars(s, end, u);
    if (r.ec == std::errc() && r.ptr == end && r.ptr != s) {
        out = static_cast<int64_t>(u);
        return true;
    }
    return false;
}

template <class T>
bool parseExact(const char* s, T& out) {
    const char* end = s + std::strlen(s);
    auto r = std::from_chars(s, end, out);
    return r.ec == std::errc() && r.ptr == end && r.ptr != s;
}

std::string formatDouble(double d) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

bool isList(FieldKind k) {
    return k == FieldKind::ObjectList || k == FieldKind::StringList || k == FieldKind::IntList ||
           k == FieldKind::ULongList;
}

bool isObject(FieldKind k) { return k == FieldKind::Object || k == FieldKind::ObjectList; }

// Appends `s` escaped for an attribute value in double quotes or for
// character data: '&' and '<' always, '"' in attributes, '>' in character
// data; control characters as character references (tab, line feed and
// carriage return stay as they are in character data).
void appendEscaped(std::string& out, std::string_view s, bool attribute) {
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        const char* rep = nullptr;
        char num[6];
        if (c == '&') {
            rep = "&amp;";
        } else if (c == '<') {
            rep = "&lt;";
        } else if (c == '"' && attribute) {
            rep = "&quot;";
        } else if (c == '>' && !attribute) {
            rep = "&gt;";
        } else if (c < 32 && (attribute || (c != '\t' && c != '\n' && c != '\r'))) {
            num[0] = '&';
            num[1] = '#';
            num[2] = static_cast<char>('0' + c / 10);
            num[3] = static_cast<char>('0' + c % 10);
            num[4] = ';';
            num[5] = 0;
            rep = num;
        }
        if (!rep) continue;
        out.append(s.data() + run, i - run);
        out += rep;
        run = i + 1;
    }
    out.append(s.data() + run, s.size() - run);
}

// Appends ' name="value"', the value escaped: one attribute as written.
void appendAttribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out.append(name);
    out += "=\"";
    appendEscaped(out, value, true);
    out += '"';
}

// Whether a name says its value is a secret: it holds one of the words
// below, whatever the case ("Password", "sToken", "userPwd", "privateKey",
// "Authorization", "sessionCookie"; "api_key" does not: "apikey" must stand
// together).
bool isSecretName(std::string_view name) {
    static const char* const kWords[] = {"password", "pwd", "passwd", "secret", "token", "apikey",
                                         "credential", "passphrase", "privatekey", "authorization", "cookie"};
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* w : kWords)
        if (lower.find(w) != std::string::npos) return true;
    return false;
}

// Walks the tags of a text without building anything: `onOpen(name,
// attributes)` for every start tag (an empty-element tag is followed by
// `onClose()`), `onClose()` for every end tag; either stops the walk by
// returning false. Comments, CDATA sections, processing instructions and
// declarations are skipped. A text that is not well formed gets a rough
// walk (the reader refuses it afterwards). Returns where the walk stopped.
template <class Open, class Close>
size_t walkTags(const char* p, size_t n, Open&& onOpen, Close&& onClose) {
    auto skipTo = [&](size_t from, const char* end) {
        const char* hit = static_cast<const char*>(memmem(p + from, n - from, end, std::strlen(end)));
        return hit ? static_cast<size_t>(hit - p) + std::strlen(end) : n;
    };
    size_t i = 0;
    while (i < n) {
        const char* lt = static_cast<const char*>(std::memchr(p + i, '<', n - i));
        if (!lt) break;
        size_t tag = static_cast<size_t>(lt - p);
        i = tag + 1;
        if (i >= n) break;
        if (n - i >= 3 && std::memcmp(p + i, "!--", 3) == 0) {
            i = skipTo(i + 3, "-->");
        } else if (n - i >= 8 && std::memcmp(p + i, "![CDATA[", 8) == 0) {
            i = skipTo(i + 8, "]]>");
        } else if (p[i] == '?') {
            i = skipTo(i + 1, "?>");
        } else if (p[i] == '!') {
            i = skipTo(i + 1, ">");
        } else if (p[i] == '/') {
            if (!onClose()) return tag;
            i = skipTo(i + 1, ">");
        } else {
            size_t nameEnd = i;
            while (nameEnd < n && !std::isspace(static_cast<unsigned char>(p[nameEnd])) && p[nameEnd] != '/' &&
                   p[nameEnd] != '>')
                ++nameEnd;
            std::string_view name(p + i, nameEnd - i);
            int64_t attributes = 0;
            bool empty = false;
            char quote = 0;
            char last = 0;
            for (; i < n; ++i) {
                char c = p[i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    ++attributes;
                } else if (c == '>') {
                    empty = last == '/';
                    ++i;
                    break;
                }
                if (!std::isspace(static_cast<unsigned char>(c))) last = c;
            }
            if (!onOpen(name, attributes)) return tag;
            if (empty && !onClose()) return i;
        }
    }
    return n;
}

// What a text would build, counted without building it: elements,
// attributes and the deepest nesting.
struct XmlCounts {
    int64_t elements = 0;
    int64_t attributes = 0;
    int64_t depth = 0;
};

XmlCounts shapeOf(const char* p, size_t n) {
    XmlCounts s;
    int64_t depth = 0;
    walkTags(
        p, n,
        [&](std::string_view, int64_t attributes) {
            ++s.elements;
            s.attributes += attributes;
            if (++depth > s.depth) s.depth = depth;
            return true;
        },
        [&] {
            --depth;
            return true;
        });
    return s;
}

// Reading one text: the reader, and how many bytes may still be looked
// ahead to size lists (at most twice the text in all, so that deep nesting
// cannot make the look-ahead quadratic; past that, lists grow as they fill).
struct ReadContext {
    XmlReader& reader;
    size_t lookAhead;
};

// Reads the rest of a text after a failure that is not about its form: a
// text that is not well formed is refused as such, whatever else is wrong.
bool restIsWellFormed(XmlReader& r) {
    XmlReader::Item it;
    while ((it = r.next()) != XmlReader::kDone && it != XmlReader::kError) {
    }
    return it == XmlReader::kDone;
}

}  // namespace

class Codec {
public:
    static int checkLimits(const char* data, size_t len);
    // Reads a whole text into `target`, whose class the root element must
    // name; with `target` null, into a new message of the class the root
    // element names (`made`). The target is changed only on success.
    static int decode(const char* data, size_t len, CNMessageBase* target,
                      std::unique_ptr<CNMessageBase>* made);
    static int write(const CNMessageBase& m, std::string& out, bool declaration, bool mask);
    // The text of the element the reader has just started, through its end,
    // as it is written back (`cls`: the element's class, when known). With
    // `mask`, for a log line: every value that may be a secret is shown as
    // the mask (see isSecretName and copyElement).
    static int copyElement(XmlReader& r, std::string& out, const ClassDecl* cls, bool mask);
    static int parseError(XmlReader& r);

private:
    static int readElement(CNMessageBase& m, ReadContext& x);
    static void sizeLists(CNMessageBase& m, ReadContext& x);
    static int readEntry(XmlReader& r, std::string& out);
    static int readScalar(CNMessageBase& m, const FieldDecl& f, CNMessageBase::Value& v,
                          std::string& text);
    static void openTag(XmlReader& r, std::string& out, const ClassDecl* cls, bool mask, bool maskAll);
    static int writeElement(const CNMessageBase& m, std::string_view tag, std::string& out, bool mask);
    static int writeNested(const CNMessageBase& owner, const FieldDecl& f,
                           const CNMessageBase& nested, std::string& out, bool mask);
};

int Codec::checkLimits(const char* data, size_t len) {
    int64_t maxBytes = platform::Settings::number(platform::settings::kXmlMaxBytes);
    int64_t maxDepth = std::min(platform::Settings::number(platform::settings::kXmlMaxDepth), kDepthCeiling);
    int64_t maxElements = platform::Settings::number(platform::settings::kXmlMaxElements);
    int64_t maxAttributes = platform::Settings::number(platform::settings::kXmlMaxAttributes);
    if (static_cast<int64_t>(len) > maxBytes) {
        EvDebug::Error(kLogSource, "XML text of %zu bytes exceeds the limit of %lld bytes", len,
                       static_cast<long long>(maxBytes));
        return XMLMSG_E_LIMIT;
    }
    // Limits are checked before anything is built, so a refused text costs
    // no memory beyond itself.
    XmlCounts shape = shapeOf(data, len);
    if (shape.depth > maxDepth) {
        EvDebug::Error(kLogSource, "XML text nests %lld deep, over the limit of %lld",
                       static_cast<long long>(shape.depth), static_cast<long long>(maxDepth));
        return XMLMSG_E_LIMIT;
    }
    if (shape.elements > maxElements || shape.attributes > maxAttributes) {
        EvDebug::Error(kLogSource,
                       "XML text has %lld elements and %lld attributes, over the limits of %lld and %lld",
                       static_cast<long long>(shape.elements), static_cast<long long>(shape.attributes),
                       static_cast<long long>(maxElements), static_cast<long long>(maxAttributes));
        return XMLMSG_E_LIMIT;
    }
    return XMLMSG_OK;
}

int Codec::parseError(XmlReader& r) {
    EvDebug::Error(kLogSource, "XML text does not parse: %s at offset %zu", r.error(), r.errorOffset());
    return XMLMSG_E_PARSE;
}

int Codec::decode(const char* data, size_t len, CNMessageBase* target,
                  std::unique_ptr<CNMessageBase>* made) {
    int rc = checkLimits(data, len);
    if (rc != XMLMSG_OK) return rc;
    XmlReader r(data, len);
    if (r.next() != XmlReader::kStart) return parseError(r);
    const ClassDecl* c = target ? target->m_decl : Catalog::findByTag(std::string(r.name()).c_str());
    if (!c || c->tagName != r.name()) {
        std::string root(r.name());
        if (!restIsWellFormed(r)) return parseError(r);
        if (target)
            EvDebug::Error(kLogSource, "XML root element [%s] is not [%s]", root.c_str(), c->tagName.c_str());
        else
            EvDebug::Error("XMLDecoder", "XML root element [%s] names no declared message class", root.c_str());
        return XMLMSG_E_TAG;
    }
    CNMessageBase fresh;
    fresh.m_ns = c->ns;
    fresh.m_cls = c->cls;
    fresh.m_decl = c;
    ReadContext x{r, 2 * len};
    rc = readElement(fresh, x);
    if (rc == XMLMSG_OK ? r.next() != XmlReader::kDone : rc != XMLMSG_E_PARSE && !restIsWellFormed(r))
        return parseError(r);
    if (rc != XMLMSG_OK) return rc;
    if (target) {
        *target = std::move(fresh);
    } else {
        made->reset(c->make ? c->make() : new CNMessageBase(c->ns, c->cls));
        **made = std::move(fresh);
    }
    return XMLMSG_OK;
}

int Codec::readScalar(CNMessageBase& m, const FieldDecl& f, CNMessageBase::Value& v,
                      std::string& text) {
    switch (f.kind) {
        case FieldKind::Int:
            if (!parseInt64(text.c_str(), v.number())) break;
            v.set = true;
            return XMLMSG_OK;
        case FieldKind::Float:
            if (!parseExact(text.c_str(), v.real())) break;
            v.set = true;
            return XMLMSG_OK;
        case FieldKind::String:
            v.text() = std::move(text);
            v.set = true;
            return XMLMSG_OK;
        case FieldKind::Password: {
            int type = KRPassword::storedType(text.c_str());
            if (type == 0) {
                EvDebug::Error(kLogSource, "Password field [%s] of [%s] is not in a stored form",
                               f.name, m.getTagName());
                return XMLMSG_E_PASSWORD;
            }
            size_t cap = text.size() + 1;
            std::vector<char> buf(cap);
            unsigned long size = cap;
            KRPassword pw;
            int ok = pw.decrypt(text.c_str(), buf.data(), &size);
            if (ok) v.m().password = pstring(bstring(std::string(buf.data(), size)), type);
            OPENSSL_cleanse(buf.data(), buf.size());
            if (!ok) {
                EvDebug::Error(kLogSource, "Password field [%s] of [%s] cannot be decrypted: %s",
                               f.name, m.getTagName(), pw.getLastError().c_str());
                return XMLMSG_E_PASSWORD;
            }
            v.set = true;
            return XMLMSG_OK;
        }
        default:
            break;
    }
    EvDebug::Error(kLogSource, "Field [%s] of [%s] cannot hold the %s value [%.64s]", f.name,
                   m.getTagName(), kindName(f.kind), text.c_str());
    return XMLMSG_E_VALUE;
}

// Gives the lists of the element just started their final size at once:
// growing them entry by entry would hold the old and the new storage
// together, up to three times the list. The entries are counted by a walk
// over the element's content ahead of the reader.
void Codec::sizeLists(CNMessageBase& m, ReadContext& x) {
    const ClassDecl& c = *m.m_decl;
    if (std::none_of(c.fields.begin(), c.fields.end(), [](const FieldDecl& f) { return isList(f.kind); }))
        return;
    std::vector<size_t> entries(c.fields.size());
    int depth = 0;
    size_t limit = std::min(x.reader.remaining(), x.lookAhead);
    size_t walked = walkTags(
        x.reader.position(), limit,
        [&](std::string_view name, int64_t) {
            if (depth++ == 0) {
                int i = Catalog::fieldIndexByName(c, name);
                if (i >= 0 && isList(c.fields[i].kind)) ++entries[i];
            }
            return true;
        },
        [&] { return depth-- > 0; });
    x.lookAhead -= walked;
    if (walked >= limit) return;  // the element's end lies beyond: its lists grow as they fill
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i]) continue;
        CNMessageBase::Value& v = m.value(static_cast<int>(i));
        switch (c.fields[i].kind) {
            case FieldKind::ObjectList: v.m().objects.reserve(entries[i]); break;
            case FieldKind::StringList: v.m().texts.reserve(entries[i]); break;
            case FieldKind::IntList: v.m().ints.reserve(entries[i]); break;
            default: v.m().ulongs.reserve(entries[i]); break;
        }
    }
}

// The text of a list entry: all its character data; an entry may not hold
// elements (XMLMSG_E_VALUE).
int Codec::readEntry(XmlReader& r, std::string& out) {
    out.clear();
    for (;;) {
        switch (r.next()) {
            case XmlReader::kText:
            case XmlReader::kCData:
                if (out.empty()) out.swap(r.text());
                else out += r.text();
                break;
            case XmlReader::kEnd:
                return XMLMSG_OK;
            case XmlReader::kStart:
                return XMLMSG_E_VALUE;
            default:
                return parseError(r);
        }
    }
}

int Codec::readElement(CNMessageBase& m, ReadContext& x) {
    XmlReader& r = x.reader;
    const ClassDecl& c = *m.m_decl;
    // The limits were checked before: this only bounds the recursion
    // whatever the text holds.
    if (r.depth() > static_cast<size_t>(kDepthCeiling)) {
        EvDebug::Error(kLogSource, "XML text nests deeper than %lld", static_cast<long long>(kDepthCeiling));
        return XMLMSG_E_LIMIT;
    }
    while (r.nextAttribute()) {
        std::string_view name = r.attributeName();
        int i = Catalog::fieldIndexByName(c, name);
        if (i < 0) {
            // Kept as the text they are written back as; sized once by
            // the tag's own length, which the text mostly matches.
            CNMessageBase::Extra& extra = m.extra();
            if (extra.unknownAttrCount++ == 0) extra.unknownAttrXml.reserve(r.tagLength());
            appendAttribute(extra.unknownAttrXml, name, r.attributeValue());
            continue;
        }
        const FieldDecl& f = c.fields[i];
        CNMessageBase::Value& v = m.value(i);
        if (!isScalar(f.kind) || v.set) {
            EvDebug::Error(kLogSource, "Attribute [%s] of [%s] is repeated or not a %s", f.name,
                           c.tagName.c_str(), kindName(f.kind));
            return XMLMSG_E_VALUE;
        }
        int rc = readScalar(m, f, v, r.attributeValue());
        if (rc != XMLMSG_OK) return rc;
    }
    if (!r.emptyElement()) sizeLists(m, x);
    std::shared_ptr<UnknownElements> unknown;
    std::string text;
    for (;;) {
        XmlReader::Item it = r.next();
        if (it == XmlReader::kEnd) break;
        if (it == XmlReader::kText || it == XmlReader::kCData) continue;  // only undeclared elements keep text
        if (it != XmlReader::kStart) return parseError(r);
        std::string_view name = r.name();
        int i = Catalog::fieldIndexByName(c, name);
        if (i < 0) {
            if (!unknown) unknown = std::make_shared<UnknownElements>();
            int rc = copyElement(r, unknown->xml, nullptr, false);
            if (rc != XMLMSG_OK) return rc;
            ++unknown->count;
            continue;
        }
        const FieldDecl& f = c.fields[i];
        CNMessageBase::Value& v = m.value(i);
        if (isObject(f.kind)) {
            if (f.kind == FieldKind::Object && v.set) {
                EvDebug::Error(kLogSource, "Element [%s] of [%s] is repeated", f.name, c.tagName.c_str());
                return XMLMSG_E_VALUE;
            }
            CNMessageBase nested;
            nested.m_ns = f.ns;
            nested.m_cls = f.cls;
            nested.m_decl = Catalog::find(f.ns, f.cls);
            if (!nested.m_decl) {
                EvDebug::Error(kLogSource, "Element class (%d, %d) of [%s] field [%s] is not declared",
                               f.ns, f.cls, c.tagName.c_str(), f.name);
                return XMLMSG_E_CLASS;
            }
            int rc = readElement(nested, x);
            if (rc != XMLMSG_OK) return rc;
            v.m().objects.push_back(std::move(nested));
            v.set = true;
            continue;
        }
        int rc = readEntry(r, text);
        if (rc == XMLMSG_E_PARSE) return rc;
        bool ok = rc == XMLMSG_OK;
        if (ok && text.empty() && (f.kind == FieldKind::IntList || f.kind == FieldKind::ULongList)) {
            // An empty element of a number list sets the list without an entry.
            v.set = true;
            continue;
        }
        switch (f.kind) {
            case FieldKind::IntList: {
                int n = 0;
                ok = ok && parseExact(text.c_str(), n);
                if (ok) v.m().ints.push_back(n);
                break;
            }
            case FieldKind::ULongList: {
                unsigned long n = 0;
                ok = ok && parseExact(text.c_str(), n);
                if (ok) v.m().ulongs.push_back(n);
                break;
            }
            case FieldKind::StringList:
                if (ok) v.m().texts.push_back(std::move(text));
                break;
            default:
                ok = false;
                break;
        }
        if (!ok) {
            EvDebug::Error(kLogSource, "Element [%s] of [%s] is not a valid %s entry", f.name,
                           c.tagName.c_str(), kindName(f.kind));
            return XMLMSG_E_VALUE;
        }
        v.set = true;
    }
    if (unknown) m.extra().unknownElems = std::move(unknown);
    return XMLMSG_OK;
}

// Whether a declared password field of `cls` has this name.
bool isPasswordField(const ClassDecl* cls, std::string_view name) {
    int i = cls ? Catalog::fieldIndexByName(*cls, name) : -1;
    return i >= 0 && cls->fields[i].kind == FieldKind::Password;
}

void Codec::openTag(XmlReader& r, std::string& out, const ClassDecl* cls, bool mask, bool maskAll) {
    out += '<';
    out.append(r.name());
    while (r.nextAttribute()) {
        std::string_view name = r.attributeName();
        if (mask && (maskAll || isSecretName(name) || isPasswordField(cls, name))) appendAttribute(out, name, kMask);
        else appendAttribute(out, name, r.attributeValue());
    }
}

// Masking for the log: an attribute is masked when its name says it holds a
// secret or it is a declared password field; an element inside the root so
// named (declared or kept as undeclared text) has its whole content masked,
// the attributes and text of the elements inside it included. White space
// between elements stays, so the shape of the text can still be read.
int Codec::copyElement(XmlReader& r, std::string& out, const ClassDecl* cls, bool mask) {
    const size_t depth = r.depth();
    // Per open element: its class while one is known, and whether its
    // content is masked.
    struct Open {
        const ClassDecl* cls;
        bool secret;
    };
    std::vector<Open> open;
    // The element copied is the root of a log rendering: its name is a
    // message class ("CheckCredentialReq"), not a value's.
    open.push_back({cls, false});
    openTag(r, out, cls, mask, false);
    bool tagOpen = true;  // the last start tag still lacks its '>'
    for (;;) {
        XmlReader::Item it = r.next();
        switch (it) {
            case XmlReader::kStart: {
                if (tagOpen) out += '>';
                const Open& parent = open.back();
                const ClassDecl* own = nullptr;
                if (parent.cls) {
                    int i = Catalog::fieldIndexByName(*parent.cls, r.name());
                    if (i >= 0 && isObject(parent.cls->fields[i].kind))
                        own = Catalog::find(parent.cls->fields[i].ns, parent.cls->fields[i].cls);
                }
                bool inner = mask && (parent.secret || isSecretName(r.name()) || isPasswordField(parent.cls, r.name()));
                open.push_back({own, inner});
                openTag(r, out, own, mask, inner);
                tagOpen = true;
                break;
            }
            case XmlReader::kEnd:
                if (tagOpen) {
                    out += "/>";
                } else {
                    out += "</";
                    out.append(r.name());
                    out += '>';
                }
                tagOpen = false;
                open.pop_back();
                if (r.depth() < depth) return XMLMSG_OK;
                break;
            case XmlReader::kText:
            case XmlReader::kCData: {
                if (tagOpen) out += '>';
                tagOpen = false;
                const std::string& t = r.text();
                if (open.back().secret &&
                    std::any_of(t.begin(), t.end(), [](char c) { return !std::isspace(static_cast<unsigned char>(c)); })) {
                    out += kMask;
                } else if (it == XmlReader::kText) {
                    appendEscaped(out, t, false);
                } else {
                    out += "<![CDATA[";
                    out += t;
                    out += "]]>";
                }
                break;
            }
            default:
                return parseError(r);
        }
    }
}

int Codec::writeNested(const CNMessageBase& owner, const FieldDecl& f,
                       const CNMessageBase& nested, std::string& out, bool mask) {
    if (nested.m_ns != f.ns || nested.m_cls != f.cls || !nested.m_decl) {
        EvDebug::Error(kLogSource, "Field [%s] of [%s] holds class (%d, %d), not (%d, %d)", f.name,
                       owner.getTagName(), nested.m_ns, nested.m_cls, f.ns, f.cls);
        return XMLMSG_E_VALUE;
    }
    return writeElement(nested, f.name, out, mask);
}

int Codec::writeElement(const CNMessageBase& m, std::string_view tag, std::string& out, bool mask) {
    const ClassDecl& c = *m.m_decl;
    auto attribute = [&out](std::string_view name, std::string_view value) { appendAttribute(out, name, value); };
    out += '<';
    out.append(tag);
    char num[32];
    for (const CNMessageBase::Value& value : m.m_values) {
        const CNMessageBase::Value* v = &value;
        if (!v->set || v->index >= c.fields.size()) continue;
        const FieldDecl& f = c.fields[v->index];
        switch (f.kind) {
            case FieldKind::Int:
                attribute(f.name, std::string_view(num, std::to_chars(num, num + sizeof num, v->number()).ptr - num));
                break;
            case FieldKind::Float:
                attribute(f.name, formatDouble(v->real()));
                break;
            case FieldKind::String:
                attribute(f.name, v->text());
                break;
            case FieldKind::Password: {
                if (mask) {
                    attribute(f.name, kMask);
                    break;
                }
                const bstring& clear = v->m().password;
                unsigned long size = clear.length() * 2 + 256;
                std::vector<char> buf(size);
                KRPassword pw;
                if (!pw.encryptAs(v->m().password.getEncryptionType(), clear.c_str(), buf.data(), &size)) {
                    EvDebug::Error(kLogSource, "Password field [%s] of [%s] cannot be encrypted: %s",
                                   f.name, c.tagName.c_str(), pw.getLastError().c_str());
                    return XMLMSG_E_PASSWORD;
                }
                attribute(f.name, buf.data());
                break;
            }
            default:
                break;
        }
    }
    if (m.m_extra) out += m.m_extra->unknownAttrXml;
    const size_t afterTag = out.size();
    out += '>';
    auto entry = [&out](std::string_view name, std::string_view text, bool escape) {
        out += '<';
        out.append(name);
        if (text.empty()) {
            out += "/>";
            return;
        }
        out += '>';
        if (escape) appendEscaped(out, text, false);
        else out.append(text);
        out += "</";
        out.append(name);
        out += '>';
    };
    for (const CNMessageBase::Value& value : m.m_values) {
        const CNMessageBase::Value* v = &value;
        if (v->index >= c.fields.size()) continue;
        const FieldDecl& f = c.fields[v->index];
        switch (f.kind) {
            case FieldKind::Object:
                if (v->set && !v->m().objects.empty()) {
                    int rc = writeNested(m, f, v->m().objects.front(), out, mask);
                    if (rc != XMLMSG_OK) return rc;
                }
                break;
            case FieldKind::ObjectList:
                for (const CNMessageBase& o : v->m().objects) {
                    int rc = writeNested(m, f, o, out, mask);
                    if (rc != XMLMSG_OK) return rc;
                }
                break;
            // A number list that is set but holds no entry is written as one
            // empty element, so that "none selected" survives the round trip
            // instead of reading back as "not given".
            case FieldKind::IntList:
                if (v->set && v->m().ints.empty()) entry(f.name, {}, false);
                for (int n : v->m().ints)
                    entry(f.name, std::string_view(num, std::to_chars(num, num + sizeof num, n).ptr - num), false);
                break;
            case FieldKind::ULongList:
                if (v->set && v->m().ulongs.empty()) entry(f.name, {}, false);
                for (unsigned long n : v->m().ulongs)
                    entry(f.name, std::string_view(num, std::to_chars(num, num + sizeof num, n).ptr - num), false);
                break;
            case FieldKind::StringList:
                for (const std::string& s : v->m().texts) entry(f.name, s, true);
                break;
            default:
                break;
        }
    }
    if (m.m_extra && m.m_extra->unknownElems) out += m.m_extra->unknownElems->xml;
    if (out.size() == afterTag + 1) {
        out.back() = '/';
        out += '>';
    } else {
        out += "</";
        out.append(tag);
        out += '>';
    }
    return XMLMSG_OK;
}

int Codec::write(const CNMessageBase& m, std::string& out, bool declaration, bool mask) {
    out.clear();
    if (!m.m_decl) {
        EvDebug::Error(kLogSource, "Cannot write a message of undeclared class (%d, %d)", m.m_ns,
                       m.m_cls);
        return XMLMSG_E_CLASS;
    }
    if (declaration) out = kDeclaration;
    int rc = writeElement(m, m.m_decl->tagName, out, mask);
    if (rc != XMLMSG_OK) out.clear();
    return rc;
}

}  // namespace xmlmsg

using xmlmsg::Codec;

int CNMessageBase::serialize(std::string& out, bool declaration) const {
    return Codec::write(*this, out, declaration, false);
}

// Texts are UTF-8 throughout, so both forms write the same bytes.
int CNMessageBase::serializeUTF8(std::string& out, bool declaration) const {
    return Codec::write(*this, out, declaration, false);
}

int CNMessageBase::unserialize(const std::string& text) {
    if (!m_decl) return xmlmsg::XMLMSG_E_CLASS;
    return Codec::decode(text.data(), text.size(), this, nullptr);
}

int CNMessageBase::unserialize(const char* text) {
    if (!text) return xmlmsg::XMLMSG_E_PARSE;
    if (!m_decl) return xmlmsg::XMLMSG_E_CLASS;
    return Codec::decode(text, std::strlen(text), this, nullptr);
}

std::string logXML(std::string text, const CNMessageBase* message) {
    // A message is written with its declared passwords masked, then read
    // back like any text, so that undeclared content and fields whose names
    // say they hold secrets are masked by the one rule below.
    if (text.empty() && message) {
        if (Codec::write(*message, text, false, true) != xmlmsg::XMLMSG_OK) return std::string();
    }
    // A text that cannot be read may hold a password nobody can find in it:
    // it is shown as its length and the reason, never as it stands.
    auto unreadable = [&text](const char* reason) {
        return "[XML text of " + std::to_string(text.size()) + " bytes not shown: " + reason + "]";
    };
    const char* notWellFormed = "not well-formed XML";
    if (Codec::checkLimits(text.data(), text.size()) != xmlmsg::XMLMSG_OK)
        return unreadable("larger, deeper or with more elements than allowed");
    XmlReader r(text.data(), text.size());
    if (r.next() != XmlReader::kStart) {
        Codec::parseError(r);
        return unreadable(notWellFormed);
    }
    const ClassDecl* c = message && message->getClassDecl()
                             ? message->getClassDecl()
                             : Catalog::findByTag(std::string(r.name()).c_str());
    if (!c) {
        if (!xmlmsg::restIsWellFormed(r)) {
            Codec::parseError(r);
            return unreadable(notWellFormed);
        }
        return unreadable("its root element names no declared message class");
    }
    std::string out;
    out.reserve(text.size());  // the rendering is about as long as the text
    if (Codec::copyElement(r, out, c, true) != xmlmsg::XMLMSG_OK) return unreadable(notWellFormed);
    if (r.next() != XmlReader::kDone) {
        Codec::parseError(r);
        return unreadable(notWellFormed);
    }
    return out;
}

int XMLDecoder::initialize() { return 0; }

CNMessageBase* XMLDecoder::unSerialize(const std::string& text, CNMessageBase* into) {
    if (into) {
        m_lastError = into->unserialize(text);
        return m_lastError == xmlmsg::XMLMSG_OK ? into : nullptr;
    }
    std::unique_ptr<CNMessageBase> m;
    m_lastError = Codec::decode(text.data(), text.size(), nullptr, &m);
    return m_lastError == xmlmsg::XMLMSG_OK ? m.release() : nullptr;
}

CNMessageBase* XMLDecoder::unSerialize(const char* text, CNMessageBase* into) {
    if (!text) {
        m_lastError = xmlmsg::XMLMSG_E_PARSE;
        return nullptr;
    }
    if (into) {
        m_lastError = into->unserialize(text);
        return m_lastError == xmlmsg::XMLMSG_OK ? into : nullptr;
    }
    std::unique_ptr<CNMessageBase> m;
    m_lastError = Codec::decode(text, std::strlen(text), nullptr, &m);
    return m_lastError == xmlmsg::XMLMSG_OK ? m.release() : nullptr;
}
