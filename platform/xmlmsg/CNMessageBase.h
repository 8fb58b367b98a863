// Stand-in for the platform's XML message library: the message object.
// A message is an instance of a declared class (MessageCatalog.h) holding
// typed field values; it is written to and read from XML text by the codec.
//
// XML form: the root element is named "Namespace_Class"; integer, float, text
// and password fields are attributes named after the field; nested messages
// are child elements named after the field; lists repeat a child element per
// entry (scalar entries as the element's text). Attributes and elements the
// class does not declare are kept and written back unchanged.
//
// Fields are addressed as the callers address them: a field number and/or a
// slot (position index), the holding class's id and the field id (the 24-bit
// hash of the field name). A field id of 0 means "by number/slot only"; a
// class id of 0 skips the class check. A wrong address or type is logged and
// the access does nothing (getters give 0, empty text or an empty value).
//
// Not thread-safe: one message belongs to one thread at a time.
#pragma once
#include "xmlmsg/MessageCatalog.h"
#include "xmlmsg/bstring.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xmlmsg {
struct UnknownElements;
}  // namespace xmlmsg

namespace xmlmsg {
// Results of the codec; 0 is success.
enum Result {
    XMLMSG_OK = 0,
    XMLMSG_E_PARSE = 0x7A01,     // not well-formed XML, or not exactly one root element
    XMLMSG_E_TAG = 0x7A02,       // root element is not this message's class
    XMLMSG_E_VALUE = 0x7A03,     // a field's value or shape does not fit its declaration
    XMLMSG_E_LIMIT = 0x7A04,     // input larger or deeper than allowed
    XMLMSG_E_PASSWORD = 0x7A05,  // a password field could not be encrypted or decrypted
    XMLMSG_E_CLASS = 0x7A06,     // the message's class is not declared
    XMLMSG_E_CATALOG = 0x7A07,   // the catalogue of classes has inconsistencies
};
class Codec;
}  // namespace xmlmsg

class CNMessageBase {
public:
    // An empty message of no class (a placeholder; serialising it fails).
    CNMessageBase();
    CNMessageBase(int namespaceNo, int classNo);
    CNMessageBase(const CNMessageBase& other);
    CNMessageBase(CNMessageBase&& other) noexcept;
    CNMessageBase& operator=(const CNMessageBase& other);
    CNMessageBase& operator=(CNMessageBase&& other) noexcept;
    virtual ~CNMessageBase();

    // Prepares the message layer (the catalogue); 0 on success.
    static int Initialize();

    // Writes the message as XML into `out` (replacing it). With `declaration`
    // an XML declaration comes first. 0 on success, else an xmlmsg::Result
    // and `out` is empty.
    int serialize(std::string& out, bool declaration = false) const;
    int serializeUTF8(std::string& out, bool declaration = false) const;
    // Replaces the content with the message read from XML text. 0 on success;
    // on failure an xmlmsg::Result and the message is left as it was.
    int unserialize(const std::string& text);
    int unserialize(const char* text);

    unsigned long getTagID() const;  // the class id
    const char* getTagName() const;  // "Namespace_Class", "" for no class
    int getNamespaceNo() const { return m_ns; }
    int getClassNo() const { return m_cls; }
    const xmlmsg::ClassDecl* getClassDecl() const { return m_decl; }
    // Empties every field and the undeclared content.
    void clear();

    bool isSet(int fieldNo, unsigned long classId, unsigned long fieldId) const;
    // Unsets one field.
    void unset(int fieldNo, unsigned long classId, unsigned long fieldId);

    int64_t getint64(int slotNo, unsigned long classId, unsigned long fieldId) const;
    // A reference that a callee fills; the field counts as set from now on.
    int64_t& getint64ByRef(int fieldNo, int slotNo, unsigned long classId, unsigned long fieldId);
    void setint64(int fieldNo, int slotNo, int64_t value, unsigned long classId,
                  unsigned long fieldId);
    double getfloat(int slotNo, unsigned long classId, unsigned long fieldId) const;
    void setfloat(int fieldNo, int slotNo, double value, unsigned long classId,
                  unsigned long fieldId);
    std::string getstring(int fieldNo, int slotNo, unsigned long classId,
                          unsigned long fieldId) const;
    void setstring(int fieldNo, int slotNo, const std::string& value, unsigned long classId,
                   unsigned long fieldId);
    // Password fields: the value holds the clear text; it is encrypted in the
    // form `encryptionType` (1 strong, 5 legacy) whenever the message is written.
    pstring getpstringobject(int fieldNo, int slotNo, unsigned long classId,
                             unsigned long fieldId) const;
    void setpstringobject(int fieldNo, int slotNo, const bstring& value, int encryptionType,
                          unsigned long classId, unsigned long fieldId);

    // Lists: read (forWrite false) or to change in place (forWrite true, the
    // field counts as set). A list also counts as set when it is not empty.
    std::vector<int>& getlistint(int fieldNo, int slotNo, unsigned long classId,
                                 unsigned long fieldId, bool forWrite = false);
    std::vector<unsigned long>& getlistulong(int fieldNo, int slotNo, unsigned long classId,
                                             unsigned long fieldId, bool forWrite = false);
    std::vector<std::string>& getliststring(int fieldNo, int slotNo, unsigned long classId,
                                            unsigned long fieldId, bool forWrite = false);
    std::vector<CNMessageBase>& getlistobject(int fieldNo, int slotNo, unsigned long classId,
                                              unsigned long fieldId, bool forWrite = false);
    void setlistint(int fieldNo, int slotNo, const std::vector<int>* values,
                    unsigned long classId, unsigned long fieldId);
    void setlistulong(int fieldNo, int slotNo, const std::vector<unsigned long>* values,
                      unsigned long classId, unsigned long fieldId);
    void setliststring(int fieldNo, int slotNo, const std::vector<std::string>* values,
                       unsigned long classId, unsigned long fieldId);
    // Replaces a list of messages with copies; every entry must be of the
    // field's element class (others are refused and logged).
    template <class T>
    void setlistobject(int fieldNo, int slotNo, const std::vector<T>* values,
                       unsigned long classId, unsigned long fieldId) {
        std::vector<CNMessageBase> copy;
        if (values) copy.assign(values->begin(), values->end());
        setlistobjectImpl(fieldNo, slotNo, std::move(copy), classId, fieldId);
    }

    // The nested message of a field, never null: to read (forWrite false; an
    // unset field gives an empty message) or to fill in place (forWrite true,
    // the field counts as set). The namespace and class name the element class.
    CNMessageBase& getObjectAccessor(bool create, bool forWrite, int fieldNo, int slotNo,
                                     unsigned long classId, unsigned long fieldId,
                                     int namespaceNo, int classNo);
    // Stores a copy of `object`, which must be of the field's element class.
    void setObjectAccessor(const CNMessageBase* object, int fieldNo, int slotNo,
                           unsigned long classId, unsigned long fieldId);

    // Undeclared content kept from the last parse (for tests and diagnostics).
    size_t unknownAttributeCount() const;
    size_t unknownElementCount() const;

private:
    friend class xmlmsg::Codec;
    struct Value;
    struct Scratch;
    struct Extra;

    void bind(int ns, int cls);
    // Finds the declared field an access names; logs and returns -1 when the
    // address or the kind does not fit.
    int resolve(const char* op, int fieldNo, int slotNo, unsigned long classId,
                unsigned long fieldId, xmlmsg::FieldKind kind, bool anyKind = false) const;
    Value& value(int index);
    const Value* valueIf(int index) const;
    Scratch& scratch() const;
    Extra& extra() const;
    void setlistobjectImpl(int fieldNo, int slotNo, std::vector<CNMessageBase>&& values,
                           unsigned long classId, unsigned long fieldId);
    bool fits(const CNMessageBase& object, const xmlmsg::FieldDecl& field, const char* op) const;

    int m_ns = -1;
    int m_cls = -1;
    const xmlmsg::ClassDecl* m_decl = nullptr;
    // The values of the fields the message has, in declaration order (a
    // field's value exists only once the field is touched, so a message of
    // a class with many fields holds only the values it has).
    std::vector<Value> m_values;
    // Undeclared content and the scratch target, made only when needed.
    mutable std::unique_ptr<Extra> m_extra;
};

// Renders an XML text for a log line with every secret masked: declared
// password fields, and any attribute or element, declared or not, whose name
// holds password, pwd, passwd, secret, token, apikey, credential, passphrase,
// privatekey, authorization or cookie (case-blind; an element so named below the root is masked with all it contains). When `text` is empty
// and a message is given, the message itself is rendered. A text that cannot be read (not well formed, over a limit, or of
// no declared class) is rendered as "[XML text of N bytes not shown:
// reason]", since no password field in it could be recognised.
std::string logXML(std::string text, const CNMessageBase* message = nullptr);

// Reads XML texts whose class is known only from the root element.
class XMLDecoder {
public:
    XMLDecoder() = default;
    // Nothing to prepare: always 0, so a host that checks it starts. The
    // declared catalogue is checked by CNMessageBase::Initialize.
    int initialize();
    // A new message of the class the root element names (the caller owns
    // it), or null when the text does not parse or names no declared class.
    // With `into`, the text is read into that message instead, which is
    // returned on success (null on failure).
    CNMessageBase* unSerialize(const std::string& text, CNMessageBase* into = nullptr);
    CNMessageBase* unSerialize(const char* text, CNMessageBase* into = nullptr);
    // Result of the last unSerialize (an xmlmsg::Result).
    int getLastError() const { return m_lastError; }

private:
    int m_lastError = 0;
};
