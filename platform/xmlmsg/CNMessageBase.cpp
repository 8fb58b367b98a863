// Stand-in for the platform's XML message library: the message object's
// field store and accessors. Reading and writing XML lives in XmlCodec.cpp.
#include "xmlmsg/CNMessageBase.h"
#include "xmlmsg/MessageValue.h"

#include "event/EvDebug.h"

#include <openssl/crypto.h>

#include <algorithm>

using xmlmsg::Catalog;
using xmlmsg::ClassDecl;
using xmlmsg::FieldDecl;
using xmlmsg::FieldKind;

// Holds the field values of a message in a sparse vector sorted by the field's index in the class
// declaration, and wipes bstring text before it is replaced or released. An access first goes
// through resolve(), which turns the caller's address into that index or logs and gives -1.
// Getters then look the value up with valueIf(), while setters and reference-returning accessors
// create it with value(). A refused access that must still return a reference gets the message's
// scratch object, so the caller's writes never reach a real field.
bstring& bstring::operator=(const bstring& other) {
    if (this != &other) {
        // The old text is wiped before the assignment, which may release its buffer with the clear
        // text still in it. The self check above matters for the same reason: wiping would destroy
        // the source.
        wipe();
        m_text = other.m_text;
    }
    return *this;
}

bstring::~bstring() { wipe(); }

void bstring::wipe() {
    // OPENSSL_cleanse is used because a plain memset on a buffer about to be dropped may be
    // optimised away. An empty text is skipped, having nothing to overwrite.
    if (!m_text.empty()) OPENSSL_cleanse(&m_text[0], m_text.size());
    m_text.clear();
}

CNMessageBase::CNMessageBase() = default;

CNMessageBase::CNMessageBase(int namespaceNo, int classNo) { bind(namespaceNo, classNo); }

// Copies the values and the undeclared content but not the scratch object, which only serves
// references already handed out by the source. A source whose Extra holds nothing but scratch
// gives a copy with no Extra at all.
CNMessageBase::CNMessageBase(const CNMessageBase& other)
    : m_ns(other.m_ns), m_cls(other.m_cls), m_decl(other.m_decl), m_values(other.m_values) {
    if (other.m_extra && (other.m_extra->unknownAttrCount != 0 || other.m_extra->unknownElems)) {
        m_extra.reset(new Extra());
        m_extra->unknownAttrXml = other.m_extra->unknownAttrXml;
        m_extra->unknownAttrCount = other.m_extra->unknownAttrCount;
        m_extra->unknownElems = other.m_extra->unknownElems;
    }
}

// The source keeps its class and declaration but loses its values, so it can be filled again as an
// empty message of the same class. Being noexcept lets a std::vector of messages move its entries
// when it grows instead of copying them.
CNMessageBase::CNMessageBase(CNMessageBase&& other) noexcept
    : m_ns(other.m_ns),
      m_cls(other.m_cls),
      m_decl(other.m_decl),
      m_values(std::move(other.m_values)),
      m_extra(std::move(other.m_extra)) {}

CNMessageBase& CNMessageBase::operator=(const CNMessageBase& other) {
    if (this != &other) {
        // The copy is complete before anything here changes, so an exception while copying leaves
        // this message intact. It also allows assigning a message nested inside this one, which
        // would otherwise be destroyed halfway through.
        CNMessageBase copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CNMessageBase& CNMessageBase::operator=(CNMessageBase&& other) noexcept {
    if (this != &other) {
        m_ns = other.m_ns;
        m_cls = other.m_cls;
        m_decl = other.m_decl;
        m_values = std::move(other.m_values);
        m_extra = std::move(other.m_extra);
    }
    return *this;
}

// Defined here and not in the header, because destroying m_values and m_extra needs the full types
// of Value and Extra, which the header only declares.
CNMessageBase::~CNMessageBase() = default;

// Keeps the numbers even when the class is unknown, so later log lines can name them; m_decl is
// then null and resolve() refuses each access. The declaration is only pointed to and shared by
// copies of the message, so it must outlive them.
void CNMessageBase::bind(int ns, int cls) {
    m_ns = ns;
    m_cls = cls;
    m_decl = Catalog::find(ns, cls);
    if (!m_decl)
        EvDebug::Error("CNMessageBase", "Message class (%d, %d) is not declared", ns, cls);
}

// Logs each problem before returning, so one run shows the whole list and not just the first
// entry.
int CNMessageBase::Initialize() {
    std::vector<std::string> problems = Catalog::problems();
    for (const std::string& p : problems)
        EvDebug::Error("CNMessageBase::Initialize", "Catalogue problem: %s", p.c_str());
    return problems.empty() ? xmlmsg::XMLMSG_OK : xmlmsg::XMLMSG_E_CATALOG;
}

unsigned long CNMessageBase::getTagID() const { return m_decl ? m_decl->id : 0; }

const char* CNMessageBase::getTagName() const { return m_decl ? m_decl->tagName.c_str() : ""; }

// The class binding stays, so the message can be refilled at once. Extra is emptied of undeclared
// content but not released, and its scratch object is left alone.
void CNMessageBase::clear() {
    m_values.clear();
    if (m_extra) {
        m_extra->unknownAttrXml.clear();
        m_extra->unknownAttrCount = 0;
        m_extra->unknownElems.reset();
    }
}

size_t CNMessageBase::unknownAttributeCount() const {
    return m_extra ? m_extra->unknownAttrCount : 0;
}

size_t CNMessageBase::unknownElementCount() const {
    return m_extra && m_extra->unknownElems ? m_extra->unknownElems->count : 0;
}

// Returns an index into m_decl->fields, which is neither the field's number nor its slot. The
// field is looked up by id if one is given, else by number if that is not negative, else by slot;
// the first match wins. The remaining parts of the address are then checked against the field
// found, and last its kind.
int CNMessageBase::resolve(const char* op, int fieldNo, int slotNo, unsigned long classId,
                           unsigned long fieldId, FieldKind kind, bool anyKind) const {
    if (!m_decl) {
        EvDebug::Error("CNMessageBase", "%s: message class (%d, %d) is not declared", op, m_ns,
                       m_cls);
        return -1;
    }
    if (classId != 0 && classId != m_decl->id) {
        EvDebug::Error("CNMessageBase",
                       "%s: class id [%lu] does not name this message [%s] (class id [%u])", op,
                       classId, m_decl->tagName.c_str(), m_decl->id);
        return -1;
    }
    int found = -1;
    const auto& fields = m_decl->fields;
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldDecl& f = fields[i];
        bool match = fieldId != 0 ? f.id == fieldId
                                  : (fieldNo >= 0 ? f.number == fieldNo : f.slot == slotNo);
        if (match) {
            found = static_cast<int>(i);
            break;
        }
    }
    if (found < 0) {
        EvDebug::Error("CNMessageBase", "%s: [%s] has no field number [%d] slot [%d] id [%lu]", op,
                       m_decl->tagName.c_str(), fieldNo, slotNo, fieldId);
        return -1;
    }
    const FieldDecl& f = fields[found];
    // Callers name a field by its number in some calls and by its slot in
    // others; once the id has found it, either of the two is accepted.
    auto agrees = [&f](int n) { return n < 0 || n == f.number || n == f.slot; };
    // For a field with number 7 and slot 2, an address of 7, 2 or -1 passes in either position,
    // while 3 is refused even though the id matched. This catches an id paired with another
    // field's position.
    if (!agrees(fieldNo) || !agrees(slotNo)) {
        EvDebug::Error("CNMessageBase",
                       "%s: [%s] field [%s] is number [%d] slot [%d], addressed as [%d] [%d]", op,
                       m_decl->tagName.c_str(), f.name, f.number, f.slot, fieldNo, slotNo);
        return -1;
    }
    // isSet() and unset() work on fields of every kind and pass anyKind, so the kind they hand
    // over is ignored.
    if (!anyKind && f.kind != kind) {
        EvDebug::Error("CNMessageBase", "%s: [%s] field [%s] holds a %s, not a %s", op,
                       m_decl->tagName.c_str(), f.name, xmlmsg::kindName(f.kind),
                       xmlmsg::kindName(kind));
        return -1;
    }
    return found;
}

namespace {
// The place of field `index` in a message's values (kept in declaration order).
template <class Values>
auto placeOf(Values& values, int index) {
    // Gives the insertion place when the field has no value, so callers must compare the index
    // before using the result. With values for fields 0, 3 and 7, asking for 5 returns the place
    // of 7.
    return std::lower_bound(values.begin(), values.end(), index,
                            [](const auto& v, int i) { return v.index < i; });
}
}  // namespace

// Finds or creates the value; index must come from a successful resolve(). The returned reference
// points into m_values, so it holds only until a value is next inserted or erased.
CNMessageBase::Value& CNMessageBase::value(int index) {
    static_assert(sizeof(Value) == 16, "a value is 16 bytes: a message may hold millions of them");
    auto it = placeOf(m_values, index);
    if (it != m_values.end() && it->index == index) return *it;
    // Inserting exactly at the place found keeps the vector sorted, which the binary search in
    // placeOf() relies on. The index is stored in 16 bits, so a class must have no more than 65536
    // fields.
    return *m_values.emplace(it, static_cast<uint16_t>(index), m_decl->fields[index].kind);
}

// Looks without creating, so const getters leave the message unchanged. A value that exists is not
// necessarily set: reading a list or nested message creates one with the flag still off.
const CNMessageBase::Value* CNMessageBase::valueIf(int index) const {
    auto it = placeOf(m_values, index);
    return it != m_values.end() && it->index == index ? &*it : nullptr;
}

CNMessageBase::Extra& CNMessageBase::extra() const {
    if (!m_extra) m_extra.reset(new Extra());
    return *m_extra;
}

// One object serves all refused accesses of a message, and it is reset on each call. What was
// written through an earlier refused reference is therefore gone by the next one and cannot leak
// into a later read.
CNMessageBase::Scratch& CNMessageBase::scratch() const {
    std::unique_ptr<Scratch>& s = extra().scratch;
    if (!s) s.reset(new Scratch());
    *s = Scratch();
    return *s;
}

// A list counts as set through its flag or its content, because a caller may fill the reference it
// got with forWrite false. After such a getlistint() and one push_back the flag is still false,
// yet the field is reported as set.
bool CNMessageBase::isSet(int fieldNo, unsigned long classId, unsigned long fieldId) const {
    int i = resolve("isSet", fieldNo, -1, classId, fieldId, FieldKind::Int, true);
    if (i < 0) return false;
    const Value* v = valueIf(i);
    if (!v) return false;
    switch (m_decl->fields[i].kind) {
        case FieldKind::IntList: return v->set || !v->m().ints.empty();
        case FieldKind::ULongList: return v->set || !v->m().ulongs.empty();
        case FieldKind::StringList: return v->set || !v->m().texts.empty();
        case FieldKind::ObjectList: return v->set || !v->m().objects.empty();
        // For a nested message the flag alone decides, as a mere read stores an empty message
        // there.
        default: return v->set;
    }
}

void CNMessageBase::unset(int fieldNo, unsigned long classId, unsigned long fieldId) {
    int i = resolve("unset", fieldNo, -1, classId, fieldId, FieldKind::Int, true);
    // The valueIf() test is essential: for a field without a value, placeOf() points at the next
    // field's value or at the end, and erasing there would be wrong.
    if (i >= 0 && valueIf(i)) m_values.erase(placeOf(m_values, i));
}

int64_t CNMessageBase::getint64(int slotNo, unsigned long classId, unsigned long fieldId) const {
    int i = resolve("getint64", -1, slotNo, classId, fieldId, FieldKind::Int);
    const Value* v = i < 0 ? nullptr : valueIf(i);
    return v && v->set ? v->number() : 0;
}

int64_t& CNMessageBase::getint64ByRef(int fieldNo, int slotNo, unsigned long classId,
                                      unsigned long fieldId) {
    int i = resolve("getint64ByRef", fieldNo, slotNo, classId, fieldId, FieldKind::Int);
    if (i < 0) return scratch().number;
    Value& v = value(i);
    // Marked now, because the caller's later write through the reference cannot be seen here.
    v.set = true;
    return v.stableNumber();
}

// The pattern of the scalar setters: a refused address returns before value() is called, so it
// neither creates a value nor alters one.
void CNMessageBase::setint64(int fieldNo, int slotNo, int64_t x, unsigned long classId,
                             unsigned long fieldId) {
    int i = resolve("setint64", fieldNo, slotNo, classId, fieldId, FieldKind::Int);
    if (i < 0) return;
    Value& v = value(i);
    v.number() = x;
    v.set = true;
}

double CNMessageBase::getfloat(int slotNo, unsigned long classId, unsigned long fieldId) const {
    int i = resolve("getfloat", -1, slotNo, classId, fieldId, FieldKind::Float);
    const Value* v = i < 0 ? nullptr : valueIf(i);
    return v && v->set ? v->real() : 0.0;
}

void CNMessageBase::setfloat(int fieldNo, int slotNo, double x, unsigned long classId,
                             unsigned long fieldId) {
    int i = resolve("setfloat", fieldNo, slotNo, classId, fieldId, FieldKind::Float);
    if (i < 0) return;
    Value& v = value(i);
    v.real() = x;
    v.set = true;
}

std::string CNMessageBase::getstring(int fieldNo, int slotNo, unsigned long classId,
                                     unsigned long fieldId) const {
    int i = resolve("getstring", fieldNo, slotNo, classId, fieldId, FieldKind::String);
    const Value* v = i < 0 ? nullptr : valueIf(i);
    return v && v->set ? v->text() : std::string();
}

void CNMessageBase::setstring(int fieldNo, int slotNo, const std::string& x,
                              unsigned long classId, unsigned long fieldId) {
    int i = resolve("setstring", fieldNo, slotNo, classId, fieldId, FieldKind::String);
    if (i < 0) return;
    Value& v = value(i);
    v.text() = x;
    v.set = true;
}

pstring CNMessageBase::getpstringobject(int fieldNo, int slotNo, unsigned long classId,
                                        unsigned long fieldId) const {
    int i = resolve("getpstringobject", fieldNo, slotNo, classId, fieldId, FieldKind::Password);
    const Value* v = i < 0 ? nullptr : valueIf(i);
    // Returns a copy, so changing the result does not change the field; an unset field gives a
    // default pstring.
    return v && v->set ? v->m().password : pstring();
}

void CNMessageBase::setpstringobject(int fieldNo, int slotNo, const bstring& x, int encType,
                                     unsigned long classId, unsigned long fieldId) {
    int i = resolve("setpstringobject", fieldNo, slotNo, classId, fieldId, FieldKind::Password);
    if (i < 0) return;
    Value& v = value(i);
    v.m().password = pstring(x, encType);
    v.set = true;
}

// Not const, since even a read creates the value in order to have a list to refer to.
std::vector<int>& CNMessageBase::getlistint(int fieldNo, int slotNo, unsigned long classId,
                                            unsigned long fieldId, bool forWrite) {
    int i = resolve("getlistint", fieldNo, slotNo, classId, fieldId, FieldKind::IntList);
    if (i < 0) return scratch().ints;
    Value& v = value(i);
    // The flag is only ever raised here: a read after a write does not unset the field.
    v.set = v.set || forWrite;
    return v.m().ints;
}

std::vector<unsigned long>& CNMessageBase::getlistulong(int fieldNo, int slotNo,
                                                        unsigned long classId,
                                                        unsigned long fieldId, bool forWrite) {
    int i = resolve("getlistulong", fieldNo, slotNo, classId, fieldId, FieldKind::ULongList);
    if (i < 0) return scratch().ulongs;
    Value& v = value(i);
    v.set = v.set || forWrite;
    return v.m().ulongs;
}

std::vector<std::string>& CNMessageBase::getliststring(int fieldNo, int slotNo,
                                                       unsigned long classId,
                                                       unsigned long fieldId, bool forWrite) {
    int i = resolve("getliststring", fieldNo, slotNo, classId, fieldId, FieldKind::StringList);
    if (i < 0) return scratch().texts;
    Value& v = value(i);
    v.set = v.set || forWrite;
    return v.m().texts;
}

// Entries added through this reference do not pass through fits(), so the caller must keep them to
// the field's element class.
std::vector<CNMessageBase>& CNMessageBase::getlistobject(int fieldNo, int slotNo,
                                                         unsigned long classId,
                                                         unsigned long fieldId, bool forWrite) {
    int i = resolve("getlistobject", fieldNo, slotNo, classId, fieldId, FieldKind::ObjectList);
    if (i < 0) return scratch().objects;
    Value& v = value(i);
    v.set = v.set || forWrite;
    return v.m().objects;
}

void CNMessageBase::setlistint(int fieldNo, int slotNo, const std::vector<int>* values,
                               unsigned long classId, unsigned long fieldId) {
    int i = resolve("setlistint", fieldNo, slotNo, classId, fieldId, FieldKind::IntList);
    if (i < 0) return;
    Value& v = value(i);
    // A null pointer stores an empty list that still counts as set, which differs from unset(),
    // where the value is removed.
    v.m().ints = values ? *values : std::vector<int>();
    v.set = true;
}

void CNMessageBase::setlistulong(int fieldNo, int slotNo,
                                 const std::vector<unsigned long>* values,
                                 unsigned long classId, unsigned long fieldId) {
    int i = resolve("setlistulong", fieldNo, slotNo, classId, fieldId, FieldKind::ULongList);
    if (i < 0) return;
    Value& v = value(i);
    v.m().ulongs = values ? *values : std::vector<unsigned long>();
    v.set = true;
}

void CNMessageBase::setliststring(int fieldNo, int slotNo, const std::vector<std::string>* values,
                                  unsigned long classId, unsigned long fieldId) {
    int i = resolve("setliststring", fieldNo, slotNo, classId, fieldId, FieldKind::StringList);
    if (i < 0) return;
    Value& v = value(i);
    v.m().texts = values ? *values : std::vector<std::string>();
    v.set = true;
}

// Compares the class numbers, not the declarations. It reads m_decl for the log line, so it may be
// called only after resolve() has succeeded.
bool CNMessageBase::fits(const CNMessageBase& object, const FieldDecl& f, const char* op) const {
    if (object.m_ns == f.ns && object.m_cls == f.cls) return true;
    EvDebug::Error("CNMessageBase", "%s: [%s] field [%s] holds class (%d, %d), not (%d, %d)", op,
                   m_decl->tagName.c_str(), f.name, f.ns, f.cls, object.m_ns, object.m_cls);
    return false;
}

void CNMessageBase::setlistobjectImpl(int fieldNo, int slotNo,
                                      std::vector<CNMessageBase>&& values,
                                      unsigned long classId, unsigned long fieldId) {
    int i = resolve("setlistobject", fieldNo, slotNo, classId, fieldId, FieldKind::ObjectList);
    if (i < 0) return;
    // All entries are checked before the field is touched, so one misfit leaves the old list whole
    // and nothing is stored in part.
    for (const CNMessageBase& m : values)
        if (!fits(m, m_decl->fields[i], "setlistobject")) return;
    Value& v = value(i);
    v.m().objects = std::move(values);
    v.set = true;
}

CNMessageBase& CNMessageBase::getObjectAccessor(bool, bool forWrite, int fieldNo, int slotNo,
                                                unsigned long classId, unsigned long fieldId,
                                                int namespaceNo, int classNo) {
    int i = resolve("getObjectAccessor", fieldNo, slotNo, classId, fieldId, FieldKind::Object);
    const FieldDecl* f = i < 0 ? nullptr : &m_decl->fields[i];
    if (f && (f->ns != namespaceNo || f->cls != classNo)) {
        EvDebug::Error("CNMessageBase",
                       "getObjectAccessor: [%s] field [%s] holds class (%d, %d), not (%d, %d)",
                       m_decl->tagName.c_str(), f->name, f->ns, f->cls, namespaceNo, classNo);
        // A wrong class is handled like a wrong address, so the caller never gets a nested message
        // of a class it did not ask for.
        f = nullptr;
    }
    if (!f) {
        Scratch& s = scratch();
        // The substitute takes the class the caller named, so if that class is declared, follow-up
        // accesses with its field ids still resolve; their writes are simply lost.
        s.object = CNMessageBase(namespaceNo, classNo);
        return s.object;
    }
    Value& v = value(i);
    // A nested message is kept as the single entry of the objects vector and made on first access,
    // even for a read. With forWrite false the flag stays off, so isSet() still answers false.
    if (v.m().objects.empty()) v.m().objects.emplace_back(f->ns, f->cls);
    v.set = v.set || forWrite;
    return v.m().objects.front();
}

void CNMessageBase::setObjectAccessor(const CNMessageBase* object, int fieldNo, int slotNo,
                                      unsigned long classId, unsigned long fieldId) {
    int i = resolve("setObjectAccessor", fieldNo, slotNo, classId, fieldId, FieldKind::Object);
    if (i < 0) return;
    // Passing null unsets the field; the same presence test as in unset() protects its neighbour.
    if (!object) {
        if (valueIf(i)) m_values.erase(placeOf(m_values, i));
        return;
    }
    // Checked before value() is called, so a refused object leaves the field as it was, set or
    // not.
    if (!fits(*object, m_decl->fields[i], "setObjectAccessor")) return;
    Value& v = value(i);
    v.m().objects.assign(1, *object);
    v.set = true;
}
