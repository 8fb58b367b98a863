// Stand-in for the platform's XML message library: the catalogue of message
// classes. Each namespace declares its classes as data (ns/*.def); a class
// knows its element name, class id and typed fields, which the codec uses.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CNMessageBase;

namespace xmlmsg {

enum class FieldKind : uint8_t {
    Int,         // 64-bit integer (also flags, enumerations and unsigned ids)
    Float,       // double
    String,      // text
    Password,    // text that is never written in clear
    Object,      // one nested message
    IntList,     // 32-bit integers
    ULongList,   // unsigned 64-bit integers
    StringList,  // texts
    ObjectList,  // nested messages of one class
};

const char* kindName(FieldKind kind);
bool isScalar(FieldKind kind);

// The 24-bit field-name hash: h = 31 * h + c over the characters (32-bit
// wrap-around), masked with 0xFFFFFF.
uint32_t nameHash24(const char* name);

struct FieldDecl {
    int number = 0;      // field number
    int slot = 0;        // position index (defaults to the number)
    const char* name = "";
    uint32_t id = 0;     // field id (defaults to the hash of the name)
    FieldKind kind = FieldKind::Int;
    int ns = 0;          // element class of Object and ObjectList fields
    int cls = 0;
};

struct ClassDecl {
    int ns = 0;
    int cls = 0;
    const char* name = "";
    uint32_t id = 0;     // class id; 0 in a declaration means (ns << 24) | hash of the name
    CNMessageBase* (*make)() = nullptr;  // builds the typed message, when there is one
    std::vector<FieldDecl> fields;
    // Filled when the namespace is added to the catalogue.
    std::string tagName;  // "Namespace_Class"
};

struct NamespaceDecl {
    int ns = 0;
    const char* name = "";
    std::vector<ClassDecl> classes;
};

// Helpers for declarations: fInt(3, "jobId"), fObj(1, "entity", 18, 46), and
// withSlot / withId where the slot or the field id differs from the defaults.
namespace decl {
FieldDecl fInt(int number, const char* name);
FieldDecl fFloat(int number, const char* name);
FieldDecl fStr(int number, const char* name);
FieldDecl fPwd(int number, const char* name);
FieldDecl fObj(int number, const char* name, int ns, int cls);
FieldDecl fInts(int number, const char* name);
FieldDecl fULongs(int number, const char* name);
FieldDecl fStrs(int number, const char* name);
FieldDecl fObjs(int number, const char* name, int ns, int cls);
FieldDecl withSlot(int slot, FieldDecl field);
FieldDecl withId(uint32_t id, FieldDecl field);
}  // namespace decl

// The process-wide catalogue. Lookups are thread-safe; entries never move
// once added, so the pointers handed out stay valid for the process.
class Catalog {
public:
    static const ClassDecl* find(int ns, int cls);
    static const ClassDecl* findByTag(const char* tagName);
    static const ClassDecl* findById(uint32_t classId);
    static const char* namespaceName(int ns);  // null when unknown
    // Adds a namespace (the built-in ones are added on first use). Problems
    // found (duplicate numbers, names or ids, unknown element classes) are
    // logged and returned; a namespace with problems is still added.
    static std::vector<std::string> add(const NamespaceDecl& ns);
    // The problems adding `ns` would report, without adding it.
    static std::vector<std::string> check(const NamespaceDecl& ns);
    // Problems found in everything added so far.
    static std::vector<std::string> problems();
    // Index of a field in its class declaration, -1 when absent.
    static int fieldIndexByName(const ClassDecl& c, std::string_view name);
};

template <class T>
CNMessageBase* makeMessage() {
    return new T();
}

}  // namespace xmlmsg
