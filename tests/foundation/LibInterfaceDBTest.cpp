// The exported factory, reached as a host reaches it: through dlopen of the
// built library, and through the example host program.
#include "catalog/AdaptersInterfaceDB.h"
#include "entities/AppTypeInterfaceDB.h"
#include "entities/BSInterfaceDB.h"
#include "entities/InstInterfaceDB.h"
#include "entities/SCInterfaceDB.h"
#include "entities/clientinterfacedb.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using Factory = void* (*)(int);

// Each test loads the library afresh and unloads it afterwards, so objects made by the factory are
// deleted in the test body, before TearDown drops the handle.
class LibInterfaceDB : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves undefined functions during the load, so a missing one fails here with
        // dlerror's text and not at a later call.
        m_lib = dlopen(APPMGR_LIBRARY_PATH, RTLD_NOW);
        ASSERT_NE(nullptr, m_lib) << dlerror();
        m_factory = reinterpret_cast<Factory>(dlsym(m_lib, "getLibraryInterface"));
        ASSERT_NE(nullptr, m_factory) << "exported under its plain name";
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when the handle may still be null.
        if (m_lib) dlclose(m_lib);
    }
    void* m_lib = nullptr;
    Factory m_factory = nullptr;
};

TEST_F(LibInterfaceDB, codes_outside_1_to_16_yield_null) {
    // 0 and 17 sit just outside either end of the range.
    for (int code : {0, 17, -1, 1000}) EXPECT_EQ(nullptr, m_factory(code)) << code;
}

TEST_F(LibInterfaceDB, requester_pair_defaults_to_the_servers_own_client) {
    // A void pointer carries no type, so it is first cast to the interface; only then can
    // dynamic_cast check the concrete class.
    auto* client = static_cast<ClientInterface*>(m_factory(4));
    auto* impl = dynamic_cast<ClientInterfaceDB*>(client);
    ASSERT_NE(nullptr, impl);
    EXPECT_EQ(2u, impl->m_remoteClientId);
    EXPECT_EQ("", impl->m_remoteConnectionStr);
    delete client;
    auto* adapters = static_cast<AdaptersInterface*>(m_factory(1));
    auto* a = dynamic_cast<AdaptersInterfaceDB*>(adapters);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(2u, a->remoteClientId);
    EXPECT_EQ("", a->remoteConnectionStr);
    delete adapters;
}

TEST_F(LibInterfaceDB, each_call_yields_a_new_object) {
    void* a = m_factory(8);
    void* b = m_factory(8);
    // Both objects are still alive here, so the allocator cannot have reused one address for the
    // other.
    EXPECT_NE(a, b);
    delete static_cast<SCInterface*>(a);
    EXPECT_NE(nullptr, dynamic_cast<SCInterfaceDB*>(static_cast<SCInterface*>(b)));
    delete static_cast<SCInterface*>(b);
}

TEST(ExampleHost, loads_the_library_and_releases_all_sixteen_objects) {
    std::string cmd = std::string(EXAMPLE_HOST_PATH) + " " + APPMGR_LIBRARY_PATH;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, p);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    // pclose gives the wait status, which is 0 only if the command exited normally with code 0.
    int status = pclose(p);
    EXPECT_EQ(0, status) << out;
    EXPECT_NE(out.find("all interface objects obtained and released"), std::string::npos) << out;
}

}  // namespace
