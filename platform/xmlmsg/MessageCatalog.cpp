// Stand-in for the platform's XML message library: the catalogue of message
// classes, filled from the per-namespace declarations in ns/*.def on first
// use, and checked for consistency so that declaration slips show early.
#include "xmlmsg/MessageCatalog.h"

#include "event/EvDebug.h"
#include "xmlmsg/Messages.h"

#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <unordered_map>

namespace xmlmsg {

// Turns class declarations into a table that can be searched by number, element name or class id.
// The decl helpers build the fields, each .def file expands into a NamespaceDecl constant, and the
// Registry constructor passes these to addLocked, which checks them, fills in derived values and
// indexes the classes. The Catalog methods, apart from fieldIndexByName, reach the one Registry
// through registry() and lock it, shared for reading and exclusive for adding. Classes are only
// appended, so a pointer handed out can be used after the lock is released.
const char* kindName(FieldKind kind) {
    switch (kind) {
        case FieldKind::Int: return "integer";
        case FieldKind::Float: return "float";
        case FieldKind::String: return "text";
        case FieldKind::Password: return "password";
        case FieldKind::Object: return "message";
        case FieldKind::IntList: return "integer list";
        case FieldKind::ULongList: return "unsigned list";
        case FieldKind::StringList: return "text list";
        case FieldKind::ObjectList: return "message list";
    }
    return "?";
}

bool isScalar(FieldKind kind) {
    return kind == FieldKind::Int || kind == FieldKind::Float || kind == FieldKind::String ||
           kind == FieldKind::Password;
}

// Masking once at the end is enough, because the 32-bit wrap-around leaves the low 24 bits intact.
// For example, "ab" gives 31 * 97 + 98 = 3105. A null or empty name gives 0, which check reports
// as a missing field id.
uint32_t nameHash24(const char* name) {
    uint32_t h = 0;
    for (const char* p = name; p && *p; ++p) h = 31u * h + static_cast<unsigned char>(*p);
    return h & 0xFFFFFFu;
}

namespace decl {
namespace {
// Keeps the name pointer without copying the text, so the name must outlive the declaration, as a
// string literal does.
FieldDecl make(int number, const char* name, FieldKind kind, int ns = 0, int cls = 0) {
    FieldDecl f;
    f.number = number;
    f.slot = number;
    f.name = name;
    f.id = nameHash24(name);
    f.kind = kind;
    f.ns = ns;
    f.cls = cls;
    return f;
}
}  // namespace
FieldDecl fInt(int n, const char* name) { return make(n, name, FieldKind::Int); }
FieldDecl fFloat(int n, const char* name) { return make(n, name, FieldKind::Float); }
FieldDecl fStr(int n, const char* name) { return make(n, name, FieldKind::String); }
FieldDecl fPwd(int n, const char* name) { return make(n, name, FieldKind::Password); }
FieldDecl fObj(int n, const char* name, int ns, int cls) {
    return make(n, name, FieldKind::Object, ns, cls);
}
FieldDecl fInts(int n, const char* name) { return make(n, name, FieldKind::IntList); }
FieldDecl fULongs(int n, const char* name) { return make(n, name, FieldKind::ULongList); }
FieldDecl fStrs(int n, const char* name) { return make(n, name, FieldKind::StringList); }
FieldDecl fObjs(int n, const char* name, int ns, int cls) {
    return make(n, name, FieldKind::ObjectList, ns, cls);
}
// Takes a copy and returns it changed, so the overrides nest: withSlot(5, withId(7, fInt(3,
// "jobId"))) has number 3, slot 5 and id 7.
FieldDecl withSlot(int slot, FieldDecl f) {
    f.slot = slot;
    return f;
}
FieldDecl withId(uint32_t id, FieldDecl f) {
    f.id = id;
    return f;
}
}  // namespace decl

namespace {

// Element and attribute names must be plain XML names.
bool isXmlName(const char* s) {
    // The codec writes names into the XML unescaped, so a name with a space or a quote has to be
    // caught here. "a-1" passes, "-a" fails on its first character.
    if (!s || !*s) return false;
    auto first = static_cast<unsigned char>(*s);
    if (!(std::isalpha(first) || first == '_')) return false;
    for (const char* p = s + 1; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.')) return false;
    }
    return true;
}

// The deque owns the entries and three of the maps point into it, so a class is indexed in all
// three or in none. A shared lock is enough for check; addLocked needs the exclusive one.
struct Registry {
    std::shared_mutex mu;
    std::deque<ClassDecl> classes;  // a deque: entries never move
    std::map<std::pair<int, int>, const ClassDecl*> byNumber;
    std::unordered_map<std::string, const ClassDecl*> byTag;
    std::unordered_map<uint32_t, const ClassDecl*> byId;
    std::map<int, std::string> nsNames;
    std::vector<std::string> problems;

    Registry();
    // Both run with the lock held (or during construction).
    std::vector<std::string> check(const NamespaceDecl& ns) const;
    std::vector<std::string> addLocked(const NamespaceDecl& ns);
};

std::string where(const NamespaceDecl& ns, const ClassDecl& c) {
    return std::string(ns.name) + "::" + c.name + " (" + std::to_string(ns.ns) + ", " +
           std::to_string(c.cls) + ")";
}

// An explicit id wins. Otherwise the namespace number fills the top byte and the name hash the
// lower 24 bits: namespace 1 with a class named "ab" gives 0x01000C21. The number must not exceed
// 255 to fit in that byte.
uint32_t classIdOf(int ns, const ClassDecl& c) {
    return c.id ? c.id : ((static_cast<uint32_t>(ns) << 24) | nameHash24(c.name));
}

// Compares the declarations with each other through the local sets and with the catalogue through
// the maps, so checking a namespace that was already added reports its classes as declared twice.
// Whether the element classes of nested fields exist is left to Catalog::problems.
std::vector<std::string> Registry::check(const NamespaceDecl& ns) const {
    std::vector<std::string> out;
    auto nsIt = nsNames.find(ns.ns);
    // The same number under the same name is no conflict, so a later call can add more classes to
    // a known namespace.
    if (nsIt != nsNames.end() && nsIt->second != ns.name)
        out.push_back("namespace " + std::to_string(ns.ns) + " declared as both " + nsIt->second +
                      " and " + ns.name);
    std::set<int> numbers;
    std::set<std::string> names;
    std::set<uint32_t> ids;
    for (const ClassDecl& c : ns.classes) {
        std::string w = where(ns, c);
        std::string tag = std::string(ns.name) + "_" + c.name;
        uint32_t id = classIdOf(ns.ns, c);
        if (!isXmlName(tag.c_str())) out.push_back(w + ": class name is not an XML name");
        if (!numbers.insert(c.cls).second || byNumber.count({ns.ns, c.cls}))
            out.push_back(w + ": class number declared twice");
        if (!names.insert(c.name).second || byTag.count(tag))
            out.push_back(w + ": class name declared twice");
        if (!ids.insert(id).second || byId.count(id))
            out.push_back(w + ": class id " + std::to_string(id) + " declared twice");
        std::set<int> fnums, fslots;
        std::set<std::string> fnames;
        std::set<uint32_t> fids;
        for (const FieldDecl& f : c.fields) {
            std::string fw = w + " field " + std::to_string(f.number) + " [" + f.name + "]";
            if (!isXmlName(f.name)) out.push_back(fw + ": name is not an XML name");
            if (!fnums.insert(f.number).second) out.push_back(fw + ": number declared twice");
            if (!fslots.insert(f.slot).second) out.push_back(fw + ": slot declared twice");
            if (!fnames.insert(f.name).second) out.push_back(fw + ": name declared twice");
            if (f.id == 0 || !fids.insert(f.id).second)
                out.push_back(fw + ": field id missing or declared twice");
        }
    }
    return out;
}

std::vector<std::string> Registry::addLocked(const NamespaceDecl& ns) {
    // This must come before the loop below: once the classes are indexed, each would be reported
    // as a duplicate of itself.
    std::vector<std::string> found = check(ns);
    // An existing entry is left alone, so the first name given to a number stays, and so do the
    // pointers namespaceName has returned.
    nsNames.emplace(ns.ns, ns.name);
    // The maps grow as the loop runs, so of two colliding classes in the same declaration the
    // first is kept. A bad name or a duplicate field is reported but does not keep a class out.
    for (const ClassDecl& c : ns.classes) {
        ClassDecl copy = c;
        copy.ns = ns.ns;
        copy.id = classIdOf(ns.ns, c);
        copy.tagName = std::string(ns.name) + "_" + c.name;
        // A class that collides with one already known is left out; the
        // collision is among the problems reported.
        if (byNumber.count({copy.ns, copy.cls}) || byTag.count(copy.tagName) ||
            byId.count(copy.id))
            continue;
        classes.push_back(std::move(copy));
        const ClassDecl* p = &classes.back();
        byNumber[{p->ns, p->cls}] = p;
        byTag[p->tagName] = p;
        byId[p->id] = p;
    }
    // Outside construction this logs with the exclusive lock held, so the log call must not come
    // back into Catalog: std::shared_mutex is not recursive.
    for (const std::string& s : found) {
        EvDebug::Error("XmlMessageCatalog", "Declaration problem: %s", s.c_str());
        problems.push_back(s);
    }
    return found;
}

// The built-in namespaces, one declaration file each.
#define XMLMSG_CLASS(name, cls, id, ...) \
    ClassDecl{0, cls, #name, id, &makeMessage<XMLMSG_NS_NAME::name>, {__VA_ARGS__}, {}},

using namespace decl;

// XMLMSG_NS_NAME must be defined while the .def file is included, because XMLMSG_CLASS uses it to
// pick the typed class that make builds. Each ClassDecl starts with namespace number 0; addLocked
// sets the real one from the NamespaceDecl.
#define XMLMSG_NS_NAME KRGui
const NamespaceDecl kKRGui{1, "KRGui", {
#include "xmlmsg/ns/KRGui.def"
}};
#undef XMLMSG_NS_NAME
#define XMLMSG_NS_NAME TMMsg
const NamespaceDecl kTMMsg{12, "TMMsg", {
#include "xmlmsg/ns/TMMsg.def"
}};
#undef XMLMSG_NS_NAME
#define XMLMSG_NS_NAME EVGui
const NamespaceDecl kEVGui{13, "EVGui", {
#include "xmlmsg/ns/EVGui.def"
}};
#undef XMLMSG_NS_NAME
#define XMLMSG_NS_NAME DMSContentIndexing
const NamespaceDecl kDMSContentIndexing{14, "DMSContentIndexing", {
#include "xmlmsg/ns/DMSContentIndexing.def"
}};
#undef XMLMSG_NS_NAME
#define XMLMSG_NS_NAME KrEntities
const NamespaceDecl kKrEntities{18, "KrEntities", {
#include "xmlmsg/ns/KrEntities.def"
}};
#undef XMLMSG_NS_NAME
#define XMLMSG_NS_NAME Common
const NamespaceDecl kCommon{20, "Common", {
#include "xmlmsg/ns/Common.def"
}};
#undef XMLMSG_NS_NAME
#define XMLMSG_NS_NAME VirtualServer
const NamespaceDecl kVirtualServer{26, "VirtualServer", {
#include "xmlmsg/ns/VirtualServer.def"
}};
#undef XMLMSG_NS_NAME
#define XMLMSG_NS_NAME JobManager
const NamespaceDecl kJobManager{21, "JobManager", {
#include "xmlmsg/ns/JobManager.def"
}};
#undef XMLMSG_NS_NAME
#define XMLMSG_NS_NAME Wla
const NamespaceDecl kWla{22, "Wla", {
#include "xmlmsg/ns/Wla.def"
}};
#undef XMLMSG_NS_NAME
#define XMLMSG_NS_NAME App
const NamespaceDecl kApp{30, "App", {
#include "xmlmsg/ns/App.def"
}};
#undef XMLMSG_NS_NAME
#define XMLMSG_NS_NAME LogMonitoring
const NamespaceDecl kLogMonitoring{35, "LogMonitoring", {
#include "xmlmsg/ns/LogMonitoring.def"
}};
#undef XMLMSG_NS_NAME
#define XMLMSG_NS_NAME Api
const NamespaceDecl kApi{118, "Api", {
#include "xmlmsg/ns/Api.def"
}};
#undef XMLMSG_NS_NAME
#undef XMLMSG_CLASS

// A built-in namespace gets into the catalogue by being listed here, and in a collision the class
// of the earlier one stays. No lock is taken, because other threads cannot reach the object before
// it is complete.
Registry::Registry() {
    for (const NamespaceDecl* ns : {&kKRGui, &kTMMsg, &kEVGui, &kDMSContentIndexing, &kKrEntities, &kCommon,
                                    &kVirtualServer, &kJobManager, &kWla, &kApp, &kLogMonitoring, &kApi})
        addLocked(*ns);
}

Registry& registry() {
    // A local static is initialised once even when several threads arrive together. The first call
    // must come after the namespace constants above are initialised, because the constructor reads
    // them.
    static Registry r;
    return r;
}

}  // namespace

const ClassDecl* Catalog::find(int ns, int cls) {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mu);
    auto it = r.byNumber.find({ns, cls});
    return it == r.byNumber.end() ? nullptr : it->second;
}

const ClassDecl* Catalog::findByTag(const char* tagName) {
    if (!tagName) return nullptr;
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mu);
    auto it = r.byTag.find(tagName);
    return it == r.byTag.end() ? nullptr : it->second;
}

const ClassDecl* Catalog::findById(uint32_t classId) {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mu);
    auto it = r.byId.find(classId);
    return it == r.byId.end() ? nullptr : it->second;
}

const char* Catalog::namespaceName(int ns) {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mu);
    auto it = r.nsNames.find(ns);
    return it == r.nsNames.end() ? nullptr : it->second.c_str();
}

std::vector<std::string> Catalog::add(const NamespaceDecl& ns) {
    Registry& r = registry();
    // One exclusive lock covers the check and the insertion, so two threads adding the same class
    // cannot both find it free. Class and field names are stored as pointers, so the caller's text
    // must live as long as the catalogue.
    std::unique_lock<std::shared_mutex> lock(r.mu);
    return r.addLocked(ns);
}

std::vector<std::string> Catalog::check(const NamespaceDecl& ns) {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mu);
    return r.check(ns);
}

std::vector<std::string> Catalog::problems() {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mu);
    // Missing element classes are added to this copy only, so such a report disappears once the
    // class is added. For example, fObj(1, "entity", 18, 46) is reported as long as class 46 of
    // namespace 18 is unknown.
    std::vector<std::string> out = r.problems;
    // Element classes may live in namespaces declared later, so references
    // are checked against everything known now.
    for (const ClassDecl& c : r.classes)
        for (const FieldDecl& f : c.fields)
            if ((f.kind == FieldKind::Object || f.kind == FieldKind::ObjectList) &&
                !r.byNumber.count({f.ns, f.cls}))
                out.push_back(c.tagName + " field " + std::to_string(f.number) + " [" + f.name +
                              "]: element class (" + std::to_string(f.ns) + ", " +
                              std::to_string(f.cls) + ") is not declared");
    return out;
}

// Returns the position in the field list, not the number or slot: if the first field is fInt(3,
// "jobId"), that name gives 0. Case matters, and the first of equal names wins. Callers must test
// for -1 before indexing with the result.
int Catalog::fieldIndexByName(const ClassDecl& c, std::string_view name) {
    for (size_t i = 0; i < c.fields.size(); ++i)
        if (name == c.fields[i].name) return static_cast<int>(i);
    return -1;
}

}  // namespace xmlmsg
