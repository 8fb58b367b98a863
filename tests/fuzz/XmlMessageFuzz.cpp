// Fuzz target of the XML message stand-in: reads arbitrary bytes as a
// message (through the decoder and into a message of every field kind),
// renders them for the log, and checks that whatever was read can be written
// and read back to the same text. Built with libFuzzer by run_fuzz.sh; the
// unit tests run it through the plain driver XmlMessageFuzzReplay.cpp on a
// seeded set of inputs.
#include "util/Settings.h"
#include "xmlmsg/CNMessageBase.h"
#include "xmlmsg/MessageCatalog.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int kNs = 240;
std::string g_keyFile;

void setUp() {
    using namespace xmlmsg::decl;
    xmlmsg::NamespaceDecl ns{kNs, "Fz", {}};
    ns.classes.push_back({0, 1, "Inner", 0, nullptr, {fInt(1, "id"), fStr(2, "label")}, {}});
    ns.classes.push_back({0, 2, "All", 0, nullptr,
                          {fInt(1, "n"), fFloat(2, "r"), fStr(3, "s"), fPwd(4, "p"),
                           fObj(5, "o", kNs, 1), fInts(6, "li"), fULongs(7, "lu"),
                           fStrs(8, "ls"), fObjs(9, "lo", kNs, 1), fObj(10, "self", kNs, 2)},
                          {}});
    xmlmsg::Catalog::add(ns);
    // A key so that password fields can be read and written.
    char path[] = "/tmp/xmlfuzz_keyXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, std::string(32, '\x33').data(), 32) != 32) std::abort();
    close(fd);
    g_keyFile = path;
    std::atexit([] { std::remove(g_keyFile.c_str()); });
    platform::Settings::set("Security", "sPasswordKeyFile", g_keyFile);
    // Log lines go nowhere: the fuzzer's own output is what matters.
    platform::Settings::set("Logging", "sDebugLogFile", "/dev/null");
}

// Two messages write the same text. Passwords are written with a fresh
// nonce each time, so the texts are compared as the log shows them
// (passwords masked, everything else as written) and in length.
bool sameText(const CNMessageBase& a, const CNMessageBase& b) {
    std::string x, y;
    if (a.serialize(x) != 0 || b.serialize(y) != 0 || x.size() != y.size()) return false;
    return logXML("", &a) == logXML("", &b);
}

// What was read must be writable, and what was written must read back to the same text.
void roundTrip(const CNMessageBase& m) {
    std::string out;
    if (m.serialize(out) != 0) std::abort();
    CNMessageBase again(m.getNamespaceNo(), m.getClassNo());
    if (again.unserialize(out) != 0) std::abort();
    if (!sameText(m, again)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (setUp(), true);
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);

    XMLDecoder decoder;
    std::unique_ptr<CNMessageBase> m(decoder.unSerialize(text));
    if (m) roundTrip(*m);

    CNMessageBase all(kNs, 2);
    if (all.unserialize(text) == 0) {
        roundTrip(all);
        // Copies hold the same values and undeclared content.
        CNMessageBase copy(all);
        if (!sameText(all, copy)) std::abort();
    }

    (void)logXML(text);
    return 0;
}
