// Stand-in for the platform's XML message library: reading and writing
// messages as XML over pugixml, the decoder that picks the class by the root
// element, and the log rendering that masks password fields.
//
// Input is bounded before it is read ([XmlMessage] dMaxBytes, default 64 MiB;
// [XmlMessage] dMaxDepth, default 64 nested elements) and every value is
// checked against its field's declaration; a bad input yields a result code.
#include "app/KRPassword.h"
#include "event/EvDebug.h"
#include "util/Settings.h"
#include "xmlmsg/CNMessageBase.h"
#include "xmlmsg/MessageValue.h"

#include <pugixml.hpp>

#include <openssl/crypto.h>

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

// The deepest element nesting of a document, counted without recursion.
int depthOf(const pugi::xml_document& doc) {
    int depth = 0, maxDepth = 0;
    pugi::xml_node n = doc.first_child();
    if (n) depth = 1;
    while (n) {
        if (depth > maxDepth) maxDepth = depth;
        if (n.first_child()) {
            n = n.first_child();
            ++depth;
            continue;
        }
        while (n && !n.next_sibling()) {
            n = n.parent();
            --depth;
            if (n == doc) n = pugi::xml_node();
        }
        if (n) n = n.next_sibling();
    }
    return maxDepth;
}

}  // namespace

class Codec {
public:
    static int load(const char* data, size_t len, pugi::xml_document& doc);
    static int read(CNMessageBase& m, pugi::xml_node root);
    static int write(const CNMessageBase& m, std::string& out, bool declaration, bool mask);
    static void maskPasswords(pugi::xml_node el, const ClassDecl& c, int depth);

private:
    static int readElement(CNMessageBase& m, pugi::xml_node el, int depth);
    static int readScalar(CNMessageBase& m, const FieldDecl& f, CNMessageBase::Value& v,
                          const char* text);
    static int writeElement(const CNMessageBase& m, pugi::xml_node el, bool mask);
    static int writeNested(const CNMessageBase& owner, const FieldDecl& f,
                           const CNMessageBase& nested, pugi::xml_node parent, bool mask);
};

int Codec::load(const char* data, size_t len, pugi::xml_document& doc) {
    int64_t maxBytes = platform::Settings::number("XmlMessage", "dMaxBytes", kDefaultMaxBytes);
    int64_t maxDepth = platform::Settings::number("XmlMessage", "dMaxDepth", kDefaultMaxDepth);
    if (static_cast<int64_t>(len) > maxBytes) {
        EvDebug::Error(kLogSource, "XML text of %zu bytes exceeds the limit of %lld bytes", len,
                       static_cast<long long>(maxBytes));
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
    int depth = depthOf(doc);
    if (depth > maxDepth) {
        EvDebug::Error(kLogSource, "XML text nests %d deep, over the limit of %lld", depth,
                       static_cast<long long>(maxDepth));
        return XMLMSG_E_LIMIT;
    }
    return XMLMSG_OK;
}

int Codec::read(CNMessageBase& m, pugi::xml_node root) {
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
    int rc = readElement(fresh, root, 1);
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
            if (ok) v.password = pstring(bstring(std::string(buf.data(), size)), type);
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

int Codec::readElement(CNMessageBase& m, pugi::xml_node el, int depth) {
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
    pugi::xml_node unknownHolder;
    std::shared_ptr<pugi::xml_document> unknown;
    std::string text;
    for (pugi::xml_node n = el.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        int i = Catalog::fieldIndexByName(c, n.name());
        if (i < 0) {
            if (!unknown) {
                unknown = std::make_shared<pugi::xml_document>();
                unknownHolder = unknown->append_child("unknown");
            }
            unknownHolder.append_copy(n);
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
            int rc = readElement(nested, n, depth + 1);
            if (rc != XMLMSG_OK) return rc;
            v.objects.push_back(std::move(nested));
            v.set = true;
            continue;
        }
        bool ok = entryText(n, text);
        switch (f.kind) {
            case FieldKind::IntList: {
                int x = 0;
                ok = ok && parseExact(text.c_str(), x);
                if (ok) v.ints.push_back(x);
                break;
            }
            case FieldKind::ULongList: {
                unsigned long x = 0;
                ok = ok && parseExact(text.c_str(), x);
                if (ok) v.ulongs.push_back(x);
                break;
            }
            case FieldKind::StringList:
                if (ok) v.texts.push_back(text);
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
        const CNMessageBase::Value& v = m.m_values[i];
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
                const bstring& clear = v.password;
                unsigned long size = clear.length() * 2 + 256;
                std::vector<char> buf(size);
                KRPassword pw;
                if (!pw.encryptAs(v.password.getEncryptionType(), clear.c_str(), buf.data(),
                                  &size)) {
                    EvDebug::Error(kLogSource, "Password field [%s] of [%s] cannot be encrypted: %s",
                                   f.name, c.tagName.c_str(), pw.getLastError().c_str());
                    return XMLMSG_E_PASSWORD;
                }
                el.append_attribute(f.name).set_value(buf.data());
                break;
            }
            case FieldKind::Object:
                if (v.set && !v.objects.empty()) {
                    int rc = writeNested(m, f, v.objects.front(), el, mask);
                    if (rc != XMLMSG_OK) return rc;
                }
                break;
            case FieldKind::ObjectList:
                for (const CNMessageBase& o : v.objects) {
                    int rc = writeNested(m, f, o, el, mask);
                    if (rc != XMLMSG_OK) return rc;
                }
                break;
            case FieldKind::IntList:
                for (int x : v.ints) el.append_child(f.name).text().set(x);
                break;
            case FieldKind::ULongList:
                for (unsigned long x : v.ulongs)
                    el.append_child(f.name).text().set(static_cast<unsigned long long>(x));
                break;
            case FieldKind::StringList:
                for (const std::string& s : v.texts) {
                    pugi::xml_node e = el.append_child(f.name);
                    if (!s.empty()) e.append_child(pugi::node_pcdata).set_value(s.c_str());
                }
                break;
        }
    }
    for (const auto& a : m.m_unknownAttrs)
        el.append_attribute(a.first.c_str()).set_value(a.second.c_str());
    if (m.m_unknownElems)
        for (pugi::xml_node n = m.m_unknownElems->first_child().first_child(); n;
             n = n.next_sibling())
            el.append_copy(n);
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
    pugi::xml_document doc;
    int rc = Codec::load(text.data(), text.size(), doc);
    return rc != xmlmsg::XMLMSG_OK ? rc : Codec::read(*this, doc.document_element());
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
    pugi::xml_document doc;
    if (Codec::load(text.data(), text.size(), doc) != xmlmsg::XMLMSG_OK) return text;
    pugi::xml_node root = doc.document_element();
    const ClassDecl* c = message && message->getClassDecl() ? message->getClassDecl()
                                                           : Catalog::findByTag(root.name());
    if (!c) return text;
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
    pugi::xml_document doc;
    m_lastError = Codec::load(text.data(), text.size(), doc);
    if (m_lastError != xmlmsg::XMLMSG_OK) return nullptr;
    pugi::xml_node root = doc.document_element();
    const ClassDecl* c = Catalog::findByTag(root.name());
    if (!c) {
        EvDebug::Error("XMLDecoder", "XML root element [%s] names no declared message class",
                       root.name());
        m_lastError = xmlmsg::XMLMSG_E_TAG;
        return nullptr;
    }
    std::unique_ptr<CNMessageBase> m(c->make ? c->make() : new CNMessageBase(c->ns, c->cls));
    m_lastError = Codec::read(*m, root);
    return m_lastError == xmlmsg::XMLMSG_OK ? m.release() : nullptr;
}

CNMessageBase* XMLDecoder::unSerialize(const char* text, CNMessageBase* into) {
    if (!text) {
        m_lastError = xmlmsg::XMLMSG_E_PARSE;
        return nullptr;
    }
    return unSerialize(std::string(text), into);
}
