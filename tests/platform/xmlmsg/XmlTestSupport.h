// Shared pieces of the XML message stand-in tests: a test namespace with one
// class per field kind, and a fixture that provides a password key file.
#pragma once
#include "event/EvLog.h"
#include "util/Settings.h"
#include "xmlmsg/CNMessageBase.h"
#include "xmlmsg/MessageCatalog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace xmltest {

constexpr int kNs = 250;
constexpr int kInner = 1;
constexpr int kAll = 2;
constexpr int kChain = 3;
constexpr int kTree = 4;

// Registers the test namespace once per process.
inline void declareTestNamespace() {
    static const bool done = [] {
        using namespace xmlmsg::decl;
        xmlmsg::NamespaceDecl ns{kNs, "XmlTest", {}};
        ns.classes.push_back({0, kInner, "Inner", 0, nullptr,
                              {fInt(1, "id"), fStr(2, "label")}, {}});
        ns.classes.push_back({0, kAll, "AllKinds", 0, nullptr,
                              {fInt(1, "count"), fFloat(2, "ratio"), fStr(3, "name"),
                               fPwd(4, "secret"), fObj(5, "inner", kNs, kInner),
                               fInts(6, "codes"), fULongs(7, "ids"), fStrs(8, "tags"),
                               fObjs(9, "items", kNs, kInner), withSlot(20, fInt(10, "slotted")),
                               fPwd(11, "legacySecret")},
                              {}});
        ns.classes.push_back({0, kChain, "Chain", 0, nullptr,
                              {fObj(1, "child", kNs, kChain), fInt(2, "level")}, {}});
        ns.classes.push_back({0, kTree, "Tree", 0, nullptr,
                              {fObjs(1, "kids", kNs, kTree), fStrs(2, "tags")}, {}});
        EXPECT_TRUE(xmlmsg::Catalog::add(ns).empty());
        return true;
    }();
    (void)done;
}

// Field ids of the test classes: the hash of their names.
inline unsigned long fid(const char* name) { return xmlmsg::nameHash24(name); }
inline unsigned long allId() { return xmlmsg::Catalog::find(kNs, kAll)->id; }
inline unsigned long innerId() { return xmlmsg::Catalog::find(kNs, kInner)->id; }
inline unsigned long chainId() { return xmlmsg::Catalog::find(kNs, kChain)->id; }

// Gives each test a fresh password key file and the default input limits,
// and keeps the log lines of the test in a capture (m_log).
class XmlFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_log.reset(new platform::EvLogCapture());
        declareTestNamespace();
        char path[] = "/tmp/xmlmsg_keyXXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        std::string key(32, '\x5a');
        ASSERT_EQ(static_cast<ssize_t>(key.size()), write(fd, key.data(), key.size()));
        close(fd);
        m_keyFile = path;
        platform::Settings::set("Security", "sPasswordKeyFile", m_keyFile);
    }
    void TearDown() override {
        std::remove(m_keyFile.c_str());
        platform::Settings::unset("Security", "sPasswordKeyFile");
        platform::Settings::unset("XmlMessage", "dMaxBytes");
        platform::Settings::unset("XmlMessage", "dMaxDepth");
        m_log.reset();
    }
    std::string m_keyFile;
    std::unique_ptr<platform::EvLogCapture> m_log;
};

}  // namespace xmltest
