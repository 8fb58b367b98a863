// Derived texts, registry and row helpers of binding declarations.
#include "db/layer/DBdecl.h"

#include "db/layer/KRDBDataTypeBase.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <strings.h>

namespace krdb {

// The bar ends each code rather than separating two, so no columns give an empty text and the last
// code has its bar too.
std::string ObjectDecl::schemaText() const {
    std::string s;
    for (int i = 0; i < columnCount; ++i) {
        s += columns[i].code;
        s += '|';
    }
    return s;
}

std::string ObjectDecl::columnList() const {
    std::string s;
    for (int i = 0; i < columnCount; ++i) {
        if (i) s += ", ";
        s += columns[i].name;
    }
    return s;
}

// ObjectKind has no value for a view, so whatever is neither a procedure nor a cursor is labelled
// a table.
std::string ObjectDecl::label() const {
    const char* word = kind == ObjectKind::Procedure ? "Procedure "
                       : kind == ObjectKind::Cursor  ? "Cursor "
                                                     : "Table ";
    return std::string(word) + className;
}

// The quotes around a text belong to the format, so the caller passes the bare text. Each
// placeholder fixes the argument's type: int for 'i', long long for 'b', a C string for the rest.
std::string ObjectDecl::paramFormat() const {
    std::string s;
    for (int i = 0; i < paramCount; ++i) {
        if (i) s += ',';
        switch (paramTypes[i]) {
            case 'i': s += "%d"; break;
            case 'b': s += "%lld"; break;
            case 'q': s += "'%s'"; break;
            default: s += "N'%s'"; break;
        }
    }
    return s;
}

// Compares without regard to case but does not trim, so a declared key name that carries blanks
// has to go through trimBlanks first.
int ObjectDecl::columnIndex(const char* name) const {
    for (int i = 0; i < columnCount; ++i)
        if (strcasecmp(columns[i].name, name) == 0) return i;
    return -1;
}

bool ObjectDecl::refusesNoRow() const {
    // Both option texts are read through their pointers and must not be null; empty means none.
    // The identity may be null and is tested before use.
    if (foreignKeyCount > 0 || *options.uniqueColumns || *options.extraDdl) return false;
    // A key of the identity alone: the database gives each row its own.
    return keyCount == 0 ||
           (keyCount == 1 && identity && *identity && strcasecmp(trimBlanks(keys[0]).c_str(), identity) == 0);
}

namespace {
// A static inside a function is made on first use, so declarations can register during static
// initialisation, whatever the order in which source files are initialised.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, const ObjectDecl*>& registry() {
    static std::map<std::string, const ObjectDecl*> r;
    return r;
}
std::string lower(const std::string& s) {
    std::string r = s;
    // tolower is undefined for negative values, which a plain char above 127 may have; hence the
    // cast to unsigned char first.
    for (auto& c : r) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return r;
}
}  // namespace

// Only the pointer is kept, so the declaration must outlive the registry. A second one whose name
// differs at most in case replaces the first.
void registerDecl(const ObjectDecl* decl) {
    std::lock_guard<std::mutex> lock(registryMutex());
    registry()[lower(decl->dbName)] = decl;
}

// The order is that of the lower-cased names, not of registration. The caller gets its own list
// and walks it without the lock.
std::vector<const ObjectDecl*> allDecls() {
    std::lock_guard<std::mutex> lock(registryMutex());
    std::vector<const ObjectDecl*> v;
    for (auto& kv : registry()) v.push_back(kv.second);
    return v;
}

const ObjectDecl* findDecl(const std::string& dbName) {
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(lower(dbName));
    return it == registry().end() ? nullptr : it->second;
}

std::string trimBlanks(const std::string& s) {
    // For " id " b is 1 and e is 2, so two characters are kept. A text of blanks alone has no b
    // and gives an empty result.
    size_t b = s.find_first_not_of(' ');
    size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::string quoteIdentifier(const std::string& name) {
    std::string q = "\"";
    for (char c : trimBlanks(name)) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

// Treats the row as raw memory and frees nothing: a row that already owns heap texts must pass
// through destroyRow first, or they leak.
void initRow(void* row, const ObjectDecl& d) {
    char* base = static_cast<char*>(row);
    // Every field's empty value is all zero bits (0, an empty fixed text, no
    // heap text, a cleared date and time): a row whose size is known is
    // cleared in one pass instead of field by field.
    if (d.rowSize > 0) {
        std::memset(base, 0, d.rowSize);
        return;
    }
    for (int i = 0; i < d.columnCount; ++i) {
        const ColumnDecl& c = d.columns[i];
        char* f = base + c.offset;
        switch (c.letter) {
            case 'i': *reinterpret_cast<int32_t*>(f) = 0; break;
            case 'b':
            case 'x': *reinterpret_cast<int64_t*>(f) = 0; break;
            case 't': new (f) DB_DATETIME(); break;
            default:
                if (c.size > 0)
                    std::memset(f, 0, static_cast<size_t>(c.size));
                else
                    *reinterpret_cast<char**>(f) = nullptr;
        }
    }
}

void destroyRow(void* row, const ObjectDecl& d) {
    char* base = static_cast<char*>(row);
    for (int i = 0; i < d.columnCount; ++i) {
        const ColumnDecl& c = d.columns[i];
        if (!c.isHeapText()) continue;
        char*& p = *reinterpret_cast<char**>(base + c.offset);
        // Heap texts must come from new char[]. The pointer is cleared afterwards, so destroying
        // the row twice does no harm.
        delete[] p;
        p = nullptr;
    }
}

// The target must already be initialised, because its old heap texts are freed here; each row ends
// up owning its own copy.
void copyRow(void* dst, const void* src, const ObjectDecl& d) {
    // Copying a row onto itself would free each heap text before reading it.
    if (dst == src) return;
    char* to = static_cast<char*>(dst);
    const char* from = static_cast<const char*>(src);
    for (int i = 0; i < d.columnCount; ++i) {
        const ColumnDecl& c = d.columns[i];
        if (c.isHeapText()) {
            char*& p = *reinterpret_cast<char**>(to + c.offset);
            const char* q = *reinterpret_cast<char* const*>(from + c.offset);
            delete[] p;
            // Cleared before the allocation: if new throws, the row holds null and not a freed
            // pointer that destroyRow would delete again.
            p = nullptr;
            if (q) {
                size_t n = std::strlen(q);
                p = new char[n + 1];
                std::memcpy(p, q, n + 1);
            }
        } else if (c.letter == 't') {
            *reinterpret_cast<DB_DATETIME*>(to + c.offset) =
                *reinterpret_cast<const DB_DATETIME*>(from + c.offset);
        } else {
            // Numbers are declared with size 0, so their width comes from the letter. A fixed text
            // is copied as its whole buffer, including what follows the terminator.
            size_t n = c.letter == 'i' ? 4 : (c.letter == 'b' || c.letter == 'x') ? 8 : static_cast<size_t>(c.size);
            std::memcpy(to + c.offset, from + c.offset, n);
        }
    }
}

}  // namespace krdb
