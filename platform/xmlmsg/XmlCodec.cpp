// Stand-in for the platform's XML message library: reading and writing
// messages as XML over pugixml, the decoder that picks the class by the root
// element, and the log rendering that masks password fields.
//
// Input is bounded before anything is built from it ([XmlMessage] dMaxBytes,
// default 64 MiB; dMaxDepth, default 64 nested elements, never above 256;
// dMaxElements, default 1,000,000; dMaxAttributes, default 4,000,000) and
// every value is checked against its field's declaration; a bad input
// yields a result code.
#include "app/KRPassword.h"
#include "event/EvDebug.h"
#include "util/Settings.h"
#include "xmlmsg/CNMessageBase.h"
#include "xmlmsg/MessageValue.h"

#include <pugixml.hpp>

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>

using xmlmsg::Catalog;
using xmlmsg::ClassDecl;
using xmlmsg::FieldDecl;
using xmlmsg::FieldKind;

namespace xmlmsg {

namespace {

constexpr const char* kLogSource = "CNMessageBase";
constexpr const char* kMask = "******";
constexpr int64_t kDefaultMaxBytes = 64LL * 1024 * 1024;
constexpr int64_t kDefaultMaxDepth = 64;
// Reading and masking recurse once per nesting level: whatever the setting
// says, no text deeper than this is read.
constexpr int64_t kDepthCeiling = 256;
constexpr int64_t kDefaultMaxElements = 1000000;
constexpr int64_t kDefaultMaxAttributes = 4000000;
// No declaration, no comments or processing instructions kept; entities are
// only the predefined ones and character references. Line ends and
// white-space text are kept as they are, so that texts and undeclared
// content come back byte for byte and stay the same over repeated rounds.
constexpr unsigned kParseFlags = pugi::parse_escapes | pugi::parse_cdata | pugi::parse_ws_pcdata;
constexpr unsigned kWriteFlags = pugi::format_raw | pugi::format_no_declaration;

struct StringWriter : pugi::xml_writer {
    std::string& out;
    explicit StringWriter(std::string& o) : out(o) {}
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};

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

// The text of a list entry: all its character data; an entry may not hold elements.
bool entryText(pugi::xml_node n, std::string& out) {
    out.clear();
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) return false;
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
    }
    return true;
}

// What a text would build, counted without building it: elements,
// attributes and the deepest nesting. Comments, CDATA sections, processing
// instructions and declarations are skipped; a text that is not well formed
// gets rough counts and is refused by the parser afterwards.
struct XmlCounts {
    int64_t elements = 0;
    int64_t attributes = 0;
    int64_t depth = 0;
};

XmlCounts shapeOf(const char* p, size_t n) {
    XmlCounts s;
    int64_t depth = 0;
    auto skipTo = [&](size_t from, const char* end) {
        const char* hit = static_cast<const char*>(memmem(p + from, n - from, end, std::strlen(end)));
        return hit ? static_cast<size_t>(hit - p) + std::strlen(end) : n;
    };
    size_t i = 0;
    while (i < n) {
        const char* lt = static_cast<const char*>(std::memchr(p + i, '<', n - i));
        if (!lt) break;
        i = static_cast<size_t>(lt - p) + 1;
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
            --depth;
            i = skipTo(i + 1, ">");
        } else {
            ++s.elements;
            if (++depth > s.depth) s.depth = depth;
            char quote = 0;
            char last = 0;
            for (; i < n; ++i) {
                char c = p[i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    ++s.attributes;
                } else if (c == '>') {
                    if (last == '/') --depth;
                    ++i;
                    break;
                }
                if (!std::isspace(static_cast<unsigned char>(c))) last = c;
            }
        }
    }
    return s;
}

}  // namespace

class Codec {
public:
    static int load(const char* data, size_t len, pugi::xml_document& doc);
    // Reads the root of `doc`; undeclared elements stay in `doc`, which the
    // messages that hold them share.
    static int read(CNMessageBase& m, const std::shared_ptr<const pugi::xml_document>& doc);
    static int write(const CNMessageBase& m, std::string& out, bool declaration, bool mask);
    static void maskPasswords(pugi::xml_node el, const ClassDecl& c, int depth);

private:
    static int readElement(CNMessageBase& m, pugi::xml_node el, int depth,
                           const std::shared_ptr<const pugi::xml_document>& doc);
    static int readScalar(CNMessageBase& m, const FieldDecl& f, CNMessageBase::Value& v,
                          const char* text);
    static int writeElement(const CNMessageBase& m, pugi::xml_node el, bool mask);
    static int writeNested(const CNMessageBase& owner, const FieldDecl& f,
                           const CNMessageBase& nested, pugi::xml_node parent, bool mask);
};

int Codec::load(const char* data, size_t len, pugi::xml_document& doc) {
    int64_t maxBytes = platform::Settings::number("XmlMessage", "dMaxBytes", kDefaultMaxBytes);
    int64_t maxDepth = std::min(platform::Settings::number("XmlMessage", "dMaxDepth", kDefaultMaxDepth), kDepthCeiling);
    int64_t maxElements = platform::Settings::number("XmlMessage", "dMaxElements", kDefaultMaxElements);
    int64_t maxAttributes = platform::Settings::number("XmlMessage", "dMaxAttributes", kDefaultMaxAttributes);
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
    pugi::xml_parse_result r = doc.load_buffer(data, len, kParseFlags, pugi::encoding_utf8);
    if (!r) {
        EvDebug::Error(kLogSource, "XML text does not parse: %s at offset %lld", r.description(),
                       static_cast<long long>(r.offset));
        return XMLMSG_E_PARSE;
    }
    int roots = 0;
    for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) ++roots;
    if (roots != 1) {
        EvDebug::Error(kLogSource, "XML text has %d root elements, not one", roots);
        return XMLMSG_E_PARSE;
    }
    return XMLMSG_OK;
}

int Codec::read(CNMessageBase& m, const std::shared_ptr<const pugi::xml_document>& doc) {
    pugi::xml_node root = doc->document_element();
    if (!m.m_decl) return XMLMSG_E_CLASS;
    if (m.m_decl->tagName != root.name()) {
        EvDebug::Error(kLogSource, "XML root element [%s] is not [%s]", root.name(),
                       m.m_decl->tagName.c_str());
        return XMLMSG_E_TAG;
    }
    CNMessageBase fresh;
    fresh.m_ns = m.m_ns;
    fresh.m_cls = m.m_cls;
    fresh.m_decl = m.m_decl;
    int rc = readElement(fresh, root, 1, doc);
    if (rc == XMLMSG_OK) m = std::move(fresh);
    return rc;
}

int Codec::readScalar(CNMessageBase& m, const FieldDecl& f, CNMessageBase::Value& v,
                      const char* text) {
    switch (f.kind) {
        case FieldKind::Int:
            if (!parseInt64(text, v.number)) break;
            v.set = true;
            return XMLMSG_OK;
        case FieldKind::Float:
            if (!parseExact(text, v.real)) break;
            v.set = true;
            return XMLMSG_OK;
        case FieldKind::String:
            v.text = text;
            v.set = true;
            return XMLMSG_OK;
        case FieldKind::Password: {
            int type = KRPassword::storedType(text);
            if (type == 0) {
                EvDebug::Error(kLogSource, "Password field [%s] of [%s] is not in a stored form",
                               f.name, m.getTagName());
                return XMLMSG_E_PASSWORD;
            }
            size_t cap = std::strlen(text) + 1;
            std::vector<char> buf(cap);
            unsigned long size = cap;
            KRPassword pw;
            int ok = pw.decrypt(text, buf.data(), &size);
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
                   m.getTagName(), kindName(f.kind), text);
    return XMLMSG_E_VALUE;
}

int Codec::readElement(CNMessageBase& m, pugi::xml_node el, int depth,
                       const std::shared_ptr<const pugi::xml_document>& doc) {
    const ClassDecl& c = *m.m_decl;
    for (pugi::xml_attribute a = el.first_attribute(); a; a = a.next_attribute()) {
        int i = Catalog::fieldIndexByName(c, a.name());
        if (i < 0) {
            m.m_unknownAttrs.emplace_back(a.name(), a.value());
            continue;
        }
        const FieldDecl& f = c.fields[i];
        CNMessageBase::Value& v = m.value(i);
        if (!isScalar(f.kind) || v.set) {
            EvDebug::Error(kLogSource, "Attribute [%s] of [%s] is repeated or not a %s", a.name(),
                           c.tagName.c_str(), kindName(f.kind));
            return XMLMSG_E_VALUE;
        }
        int rc = readScalar(m, f, v, a.value());
        if (rc != XMLMSG_OK) return rc;
    }
    std::shared_ptr<UnknownElements> unknown;
    std::string text;
    // Lists get their final size at once: growing them entry by entry would
    // hold the old and the new storage together, up to three times the list.
    std::vector<size_t> entries;
    for (pugi::xml_node n = el.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        int i = Catalog::fieldIndexByName(c, n.name());
        if (i < 0) continue;
        FieldKind k = c.fields[i].kind;
        if (k != FieldKind::ObjectList && k != FieldKind::StringList && k != FieldKind::IntList &&
            k != FieldKind::ULongList)
            continue;
        if (entries.empty()) entries.resize(c.fields.size());
        ++entries[i];
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i]) continue;
        CNMessageBase::Value& v = m.value(static_cast<int>(i));
        switch (c.fields[i].kind) {
            case FieldKind::ObjectList: v.m().objects.reserve(v.m().objects.size() + entries[i]); break;
            case FieldKind::StringList: v.m().texts.reserve(v.m().texts.size() + entries[i]); break;
            case FieldKind::IntList: v.m().ints.reserve(v.m().ints.size() + entries[i]); break;
            default: v.m().ulongs.reserve(v.m().ulongs.size() + entries[i]); break;
        }
    }
    for (pugi::xml_node n = el.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        int i = Catalog::fieldIndexByName(c, n.name());
        if (i < 0) {
            if (!unknown) {
                unknown = std::make_shared<UnknownElements>();
                unknown->document = doc;
            }
            unknown->elements.push_back(n);
            continue;
        }
        const FieldDecl& f = c.fields[i];
        CNMessageBase::Value& v = m.value(i);
        if (f.kind == FieldKind::Object || f.kind == FieldKind::ObjectList) {
            if (f.kind == FieldKind::Object && v.set) {
                EvDebug::Error(kLogSource, "Element [%s] of [%s] is repeated", n.name(),
                               c.tagName.c_str());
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
            int rc = readElement(nested, n, depth + 1, doc);
            if (rc != XMLMSG_OK) return rc;
            v.m().objects.push_back(std::move(nested));
            v.set = true;
            continue;
        }
        bool ok = entryText(n, text);
        switch (f.kind) {
            case FieldKind::IntList: {
                int x = 0;
                ok = ok && parseExact(text.c_str(), x);
                if (ok) v.m().ints.push_back(x);
                break;
            }
            case FieldKind::ULongList: {
                unsigned long x = 0;
                ok = ok && parseExact(text.c_str(), x);
                if (ok) v.m().ulongs.push_back(x);
                break;
            }
            case FieldKind::StringList:
                if (ok) v.m().texts.push_back(text);
                break;
            default:
                ok = false;
                break;
        }
        if (!ok) {
            EvDebug::Error(kLogSource, "Element [%s] of [%s] is not a valid %s entry", n.name(),
                           c.tagName.c_str(), kindName(f.kind));
            return XMLMSG_E_VALUE;
        }
        v.set = true;
    }
    m.m_unknownElems = unknown;
    return XMLMSG_OK;
}

int Codec::writeNested(const CNMessageBase& owner, const FieldDecl& f,
                       const CNMessageBase& nested, pugi::xml_node parent, bool mask) {
    if (nested.m_ns != f.ns || nested.m_cls != f.cls || !nested.m_decl) {
        EvDebug::Error(kLogSource, "Field [%s] of [%s] holds class (%d, %d), not (%d, %d)", f.name,
                       owner.getTagName(), nested.m_ns, nested.m_cls, f.ns, f.cls);
        return XMLMSG_E_VALUE;
    }
    return writeElement(nested, parent.append_child(f.name), mask);
}

int Codec::writeElement(const CNMessageBase& m, pugi::xml_node el, bool mask) {
    const ClassDecl& c = *m.m_decl;
    for (size_t i = 0; i < m.m_values.size() && i < c.fields.size(); ++i) {
        if (!m.m_values[i]) continue;
        const CNMessageBase::Value& v = *m.m_values[i];
        const FieldDecl& f = c.fields[i];
        switch (f.kind) {
            case FieldKind::Int:
                if (v.set) el.append_attribute(f.name).set_value(static_cast<long long>(v.number));
                break;
            case FieldKind::Float:
                if (v.set) el.append_attribute(f.name).set_value(formatDouble(v.real).c_str());
                break;
            case FieldKind::String:
                if (v.set) el.append_attribute(f.name).set_value(v.text.c_str());
                break;
            case FieldKind::Password: {
                if (!v.set) break;
                if (mask) {
                    el.append_attribute(f.name).set_value(kMask);
                    break;
                }
                const bstring& clear = v.m().password;
                unsigned long size = clear.length() * 2 + 256;
                std::vector<char> buf(size);
                KRPassword pw;
                if (!pw.encryptAs(v.m().password.getEncryptionType(), clear.c_str(), buf.data(),
                                  &size)) {
                    EvDebug::Error(kLogSource, "Password field [%s] of [%s] cannot be encrypted: %s",
                                   f.name, c.tagName.c_str(), pw.getLastError().c_str());
                    return XMLMSG_E_PASSWORD;
                }
                el.append_attribute(f.name).set_value(buf.data());
                break;
            }
            case FieldKind::Object:
                if (v.set && !v.m().objects.empty()) {
                    int rc = writeNested(m, f, v.m().objects.front(), el, mask);
                    if (rc != XMLMSG_OK) return rc;
                }
                break;
            case FieldKind::ObjectList:
                for (const CNMessageBase& o : v.m().objects) {
                    int rc = writeNested(m, f, o, el, mask);
                    if (rc != XMLMSG_OK) return rc;
                }
                break;
            case FieldKind::IntList:
                for (int x : v.m().ints) el.append_child(f.name).text().set(x);
                break;
            case FieldKind::ULongList:
                for (unsigned long x : v.m().ulongs)
                    el.append_child(f.name).text().set(static_cast<unsigned long long>(x));
                break;
            case FieldKind::StringList:
                for (const std::string& s : v.m().texts) {
                    pugi::xml_node e = el.append_child(f.name);
                    if (!s.empty()) e.append_child(pugi::node_pcdata).set_value(s.c_str());
                }
                break;
        }
    }
    for (const auto& a : m.m_unknownAttrs)
        el.append_attribute(a.first.c_str()).set_value(a.second.c_str());
    if (m.m_unknownElems)
        for (pugi::xml_node n : m.m_unknownElems->elements) el.append_copy(n);
    return XMLMSG_OK;
}

int Codec::write(const CNMessageBase& m, std::string& out, bool declaration, bool mask) {
    out.clear();
    if (!m.m_decl) {
        EvDebug::Error(kLogSource, "Cannot write a message of undeclared class (%d, %d)", m.m_ns,
                       m.m_cls);
        return XMLMSG_E_CLASS;
    }
    pugi::xml_document doc;
    int rc = writeElement(m, doc.append_child(m.m_decl->tagName.c_str()), mask);
    if (rc != XMLMSG_OK) return rc;
    if (declaration) out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    StringWriter w(out);
    doc.save(w, "", kWriteFlags, pugi::encoding_utf8);
    return XMLMSG_OK;
}

void Codec::maskPasswords(pugi::xml_node el, const ClassDecl& c, int depth) {
    for (pugi::xml_attribute a = el.first_attribute(); a; a = a.next_attribute()) {
        int i = Catalog::fieldIndexByName(c, a.name());
        if (i >= 0 && c.fields[i].kind == FieldKind::Password) a.set_value(kMask);
    }
    for (pugi::xml_node n = el.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        int i = Catalog::fieldIndexByName(c, n.name());
        if (i < 0) continue;
        const FieldDecl& f = c.fields[i];
        if (f.kind != FieldKind::Object && f.kind != FieldKind::ObjectList) continue;
        if (const ClassDecl* nested = Catalog::find(f.ns, f.cls))
            maskPasswords(n, *nested, depth + 1);
    }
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
    auto doc = std::make_shared<pugi::xml_document>();
    int rc = Codec::load(text.data(), text.size(), *doc);
    return rc != xmlmsg::XMLMSG_OK ? rc : Codec::read(*this, doc);
}

int CNMessageBase::unserialize(const char* text) {
    if (!text) return xmlmsg::XMLMSG_E_PARSE;
    return unserialize(std::string(text));
}

std::string logXML(std::string text, const CNMessageBase* message) {
    if (text.empty() && message) {
        std::string out;
        Codec::write(*message, out, false, true);
        return out;
    }
    // A text that cannot be read may hold a password nobody can find in it:
    // it is shown as its length and the reason, never as it stands.
    auto unreadable = [&text](const char* reason) {
        return "[XML text of " + std::to_string(text.size()) + " bytes not shown: " + reason + "]";
    };
    pugi::xml_document doc;
    int rc = Codec::load(text.data(), text.size(), doc);
    if (rc == xmlmsg::XMLMSG_E_LIMIT) return unreadable("larger, deeper or with more elements than allowed");
    if (rc != xmlmsg::XMLMSG_OK) return unreadable("not well-formed XML");
    pugi::xml_node root = doc.document_element();
    const ClassDecl* c = message && message->getClassDecl() ? message->getClassDecl()
                                                           : Catalog::findByTag(root.name());
    if (!c) return unreadable("its root element names no declared message class");
    Codec::maskPasswords(root, *c, 1);
    std::string out;
    xmlmsg::StringWriter w(out);
    doc.save(w, "", xmlmsg::kWriteFlags, pugi::encoding_utf8);
    return out;
}

int XMLDecoder::initialize() { return 0; }

CNMessageBase* XMLDecoder::unSerialize(const std::string& text, CNMessageBase* into) {
    if (into) {
        m_lastError = into->unserialize(text);
        return m_lastError == xmlmsg::XMLMSG_OK ? into : nullptr;
    }
    auto doc = std::make_shared<pugi::xml_document>();
    m_lastError = Codec::load(text.data(), text.size(), *doc);
    if (m_lastError != xmlmsg::XMLMSG_OK) return nullptr;
    pugi::xml_node root = doc->document_element();
    const ClassDecl* c = Catalog::findByTag(root.name());
    if (!c) {
        EvDebug::Error("XMLDecoder", "XML root element [%s] names no declared message class",
                       root.name());
        m_lastError = xmlmsg::XMLMSG_E_TAG;
        return nullptr;
    }
    std::unique_ptr<CNMessageBase> m(c->make ? c->make() : new CNMessageBase(c->ns, c->cls));
    m_lastError = Codec::read(*m, doc);
    return m_lastError == xmlmsg::XMLMSG_OK ? m.release() : nullptr;
}

CNMessageBase* XMLDecoder::unSerialize(const char* text, CNMessageBase* into) {
    if (!text) {
        m_lastError = xmlmsg::XMLMSG_E_PARSE;
        return nullptr;
    }
    return unSerialize(std::string(text), into);
}
