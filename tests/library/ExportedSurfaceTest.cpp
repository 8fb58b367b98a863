// The dynamic symbols of the built libAppMgrDB.so against the list of what it
// exports (cmake/AppMgrDB.surface): nothing outside it, nothing of it missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string kind;  // class, function or data
    std::string name;
};

std::vector<Entry> surface(const std::string& path) {
    std::vector<Entry> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        Entry e;
        words >> e.kind >> e.name;
        out.push_back(e);
    }
    return out;
}

// Demangled names of the symbols the library defines in its dynamic table.
std::vector<std::string> definedSymbols(const std::string& library) {
    std::vector<std::string> out;
    FILE* p = popen(("nm -D -C --defined-only '" + library + "'").c_str(), "r");
    if (!p) return out;
    std::string line;
    char buf[4096];
    while (fgets(buf, sizeof buf, p)) {
        line += buf;
        if (line.back() != '\n') continue;
        line.pop_back();
        // "<address> <type> <name>"
        size_t a = line.find(' ');
        size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        if (b != std::string::npos) out.push_back(line.substr(b + 1));
        line.clear();
    }
    pclose(p);
    return out;
}

// The declaration a symbol belongs to: type information, virtual tables and
// thunks belong to their class.
std::string owner(std::string s) {
    for (const char* prefix : {"typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ", "non-virtual thunk to ",
                               "virtual thunk to ", "guard variable for "}) {
        const std::string p(prefix);
        if (s.compare(0, p.size(), p) == 0) s = s.substr(p.size());
    }
    return s;
}

bool belongs(const std::string& symbol, const Entry& e) {
    auto startsWith = [&](const std::string& p) { return symbol.compare(0, p.size(), p) == 0; };
    if (e.kind == "class") return symbol == e.name || startsWith(e.name + "::");
    if (e.kind == "function") return symbol == e.name || startsWith(e.name + "(");
    return symbol == e.name || symbol == e.name + "[abi:cxx11]";
}

TEST(ExportedSurface, the_library_exports_exactly_the_listed_surface) {
    const std::vector<Entry> entries = surface(std::string(APPMGR_SOURCE_DIR) + "/cmake/AppMgrDB.surface");
    ASSERT_FALSE(entries.empty());
    const std::vector<std::string> symbols = definedSymbols(APPMGR_LIBRARY_PATH);
    ASSERT_FALSE(symbols.empty()) << "nm could not read " << APPMGR_LIBRARY_PATH;
    std::map<std::string, int> found;
    std::vector<std::string> outside;
    for (const std::string& s : symbols) {
        // An AddressSanitizer build adds an ODR indicator beside each
        // exported variable: the sanitizer's symbol, not the library's.
        if (s.compare(0, 11, "__odr_asan.") == 0) continue;
        const std::string o = owner(s);
        bool listed = false;
        for (const Entry& e : entries) {
            if (belongs(o, e)) {
                ++found[e.kind + " " + e.name];
                listed = true;
                break;
            }
        }
        if (!listed) outside.push_back(s);
    }
    for (const std::string& s : outside) ADD_FAILURE() << "exported but not part of the surface: " << s;
    for (const Entry& e : entries)
        EXPECT_TRUE(found.count(e.kind + " " + e.name)) << "part of the surface but not exported: " << e.kind << " "
                                                         << e.name;
    EXPECT_EQ(1, found["function getLibraryInterface"]) << "the factory, under its plain name";
}

}  // namespace
