// The exported factory, reached as a host reaches it: through dlopen of the
// built library, and through the example host program.
#include "catalog/AdaptersInterfaceDB.h"
#include "entities/appids/AppTypeInterfaceDB.h"
#include "entities/appids/BSInterfaceDB.h"
#include "entities/instances/InstInterfaceDB.h"
#include "entities/instances/SCInterfaceDB.h"
#include "entities/clients/clientinterfacedb.h"

#include "../support/TestDatabase.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Factory = void* (*)(int);

// Loads the built library in a child process, as a host loads it, and runs
// check on its factory; check answers what it found wrong (empty: nothing).
// The child keeps the library's load-time registrations out of this test
// process, which has the library's code linked in already.
void inLoadedLibrary(const std::function<std::string(Factory)>& check) {
    // EXPECT_EXIT runs the block in a child process and passes only when that child exits with
    // code 0. The empty pattern matches any output, so the exit code alone decides. When the code
    // is wrong, gtest prints what the child wrote to stderr, which is how the text returned by
    // check reaches the test report.
    EXPECT_EXIT(
        {
            void* lib = dlopen(APPMGR_LIBRARY_PATH, RTLD_NOW);
            if (!lib) {
                // Exit codes 2, 3 and 1 tell a failed load, a missing symbol and a failed check
                // apart. std::_Exit ends the child without running static destructors or atexit
                // handlers, so nothing registered while loading can change the code on the way
                // out.
                std::fprintf(stderr, "cannot load: %s\n", dlerror());
                std::_Exit(2);
            }
            auto factory = reinterpret_cast<Factory>(dlsym(lib, "getLibraryInterface"));
            if (!factory) {
                // dlsym looks the name up literally, so a factory exported with C++ linkage would
                // carry a mangled name and end up here.
                std::fprintf(stderr, "getLibraryInterface is not exported under its plain name\n");
                std::_Exit(3);
            }
            const std::string wrong = check(factory);
            std::fprintf(stderr, "%s", wrong.c_str());
            std::fflush(stderr);
            std::_Exit(wrong.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// 0 and 17 are the direct neighbours of the valid range, while -1 and 1000 cover a negative and a
// far-off code. Wrong answers are collected, so one run reports every failing code.
TEST(LibInterfaceDB, codes_outside_1_to_16_yield_null) {
    inLoadedLibrary([](Factory factory) {
        std::string wrong;
        for (int code : {0, 17, -1, 1000})
            if (factory(code) != nullptr) wrong += "an object for code " + std::to_string(code) + "\n";
        return wrong;
    });
}

// The classes' type information crosses the boundary: the host casts to the
// implementation classes the library exports.
TEST(LibInterfaceDB, requester_pair_defaults_to_the_servers_own_client) {
    // The factory returns void*, which carries no type. It has to be cast back to the interface
    // type first, and only then can dynamic_cast use the object's type information to reach the
    // implementation class. Casting the void* straight to the implementation would skip that
    // check.
    inLoadedLibrary([](Factory factory) {
        std::string wrong;
        auto* client = static_cast<ClientInterface*>(factory(4));
        auto* impl = dynamic_cast<ClientInterfaceDB*>(client);
        // The explicit std::string keeps the return type the same as in the other returns; a
        // lambda with differing return types does not compile.
        if (!impl) return std::string("code 4 is no ClientInterfaceDB\n");
        // A fresh object must already hold client id 2 and an empty connection string, since
        // nothing has been set on it between the factory call and this check.
        if (impl->m_remoteClientId != 2u || !impl->m_remoteConnectionStr.empty()) wrong += "client requester\n";
        // The caller owns what the factory returns and deletes it through the interface type.
        delete client;
        auto* adapters = static_cast<AdaptersInterface*>(factory(1));
        auto* a = dynamic_cast<AdaptersInterfaceDB*>(adapters);
        if (!a) return wrong + "code 1 is no AdaptersInterfaceDB\n";
        if (a->remoteClientId != 2u || !a->remoteConnectionStr.empty()) wrong += "facade requester\n";
        delete adapters;
        return wrong;
    });
}

TEST(LibInterfaceDB, each_call_yields_a_new_object) {
    inLoadedLibrary([](Factory factory) {
        std::string wrong;
        // Both objects are alive at the same time when their addresses are compared. Deleting the
        // first before asking for the second would let the allocator reuse the address and make
        // two separate objects look like one.
        void* a = factory(8);
        void* b = factory(8);
        if (a == b) wrong += "the same object twice\n";
        delete static_cast<SCInterface*>(a);
        if (!dynamic_cast<SCInterfaceDB*>(static_cast<SCInterface*>(b))) wrong += "code 8 is no SCInterfaceDB\n";
        delete static_cast<SCInterface*>(b);
        return wrong;
    });
}

// The host runs as its own process on a fresh database with the example rows:
// a database it did not create.
class ExampleHost : public TestDatabase {};

TEST_F(ExampleHost, loads_the_library_releases_all_sixteen_objects_and_lists_through_the_facade) {
    // The seed files are loaded in this order through the fixture's own connection before the host
    // starts. The stream is checked after reading, so a file that did not open stops the test with
    // its name instead of seeding nothing.
    for (const char* file : {"client-lists.sql", "client-lookups.sql", "entity-tree.sql", "network.sql", "requests.sql",
                             "archive-copies.sql"}) {
        std::ifstream seed(std::string(APPMGR_SOURCE_DIR) + "/examples/seed/" + file);
        std::stringstream text;
        text << seed.rdbuf();
        ASSERT_TRUE(seed) << file;
        sql(text.str());
    }
    // The host finds its database through this settings file: the connection info when the tests
    // run against a server, otherwise a database path, with path() supplying the value in both
    // cases. The unnamed ofstream is destroyed at the end of the statement, so the file is closed
    // and complete before popen starts the host.
    std::string ini = sideFile(".ini");
    std::ofstream(ini) << "[Database]\n"
                       << (testdb::onServer() ? "sEngine=postgresql\nsPgConnInfo=" : "sConfigDbPath=") << path()
                       << "\n[Logging]\ndDebugLevel=0\n";
    // The variable is set for this one command only, and the quotes keep a settings path with
    // spaces together. Sending stderr into stdout puts the host's error messages into out, where a
    // failing expectation prints them.
    std::string cmd = "APPMGR_SETTINGS='" + ini + "' " + EXAMPLE_HOST_PATH + " " + APPMGR_LIBRARY_PATH + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, p);
    std::string out;
    // A line longer than the buffer arrives in pieces that out joins again: 600 characters come as
    // 255, 255 and 90. That is why lines are searched in the whole text and not chunk by chunk.
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    // pclose waits for the command to end and returns its wait status, which is 0 only for a
    // normal exit with code 0. A host that crashes after printing every line still fails here.
    int status = pclose(p);
    EXPECT_EQ(0, status) << out;
    // Each entry is searched for anywhere in the output, so neither the order nor extra lines
    // matter. The values follow from the seed rows, so changing a seed file means changing the
    // entries here. Hiding by 0x82, for instance, drops clients 4 and 5 from the full list.
    // Neighbouring literals without a comma between them form one entry, as in the stored
    // procedure reply.
    for (const char* line : {"all interface objects obtained and released",
                             "getOrvaneList(parent 2) -> 0: 3 branch office;",
                             "getClientList(hide 0) -> 0: 2 ; 3 alpha; 4 bravo; 5 charlie;",
                             "getClientList(hide 0x82) -> 0: 2 ; 3 alpha;",
                             "getClientList(group 1) -> 0: 3 alpha; 4 bravo;",
                             "getClientGroupList(all) -> 0: 1 servers; 2 laptops;",
                             "getClientGroupList(hide 0x400) -> 0: 1 servers;",
                             "getClientGroupList(client 3) -> 0: 1 servers;",
                             "getClientListOfType(platform 1) -> 0: 3 alpha; 4 bravo;",
                             "getClientListByAppType(33) -> 0: 3 alpha; 5 charlie;",
                             "getClientListByAppGroup(1) -> 0: 3 alpha; 4 bravo; 3 alpha; 5 charlie;",
                             "getAllClientNetHostName -> 0: 2 server.example.net; 3 alpha.example.net;",
                             "getClientList(with operating systems) -> 0: 2 ; 3 alpha; 5 charlie;",
                             "getApplicationTypes(client 3) -> 0: 33 File System; 34 SQL Server;",
                             "getInstanceList(client 3, type 34) -> 0: 5 SQLINST1;",
                             "getInstanceList(archive group 50) -> 0: 5;",
                             "getBackupSetList(client 3, type 33) -> 0: 10 defaultBackupSet; 11 weekly;",
                             "getBackupSetList(policies) -> 0: 12 gold policy;",
                             "getSubclientList(backup set 10, hide 0x2) -> 0: 100 default; 101 documents; 104 databases;",
                             "getSiblingSubclientList(100) -> 0: 101 documents; 104 databases;",
                             "getSubclientList(client 3) -> 0: 100 default; 101 documents; 102 old; 103 weekly-docs; 104 databases;",
                             "getAssociatedSubclient(100) -> 0: 103;",
                             "getApplications(archive group 50) -> 0: 2:100 2:101 2:104 (EZ backup sets: no)",
                             "getAppIdList(client 3, type 33): 2:100 2:101 2:102 2:103 -> 0",
                             "getAppIdString(103): 2:103 -> 0",
                             "GetAppTypeNameIdPair(name 'SQL Server'): 34 -> 0",
                             "getClientId(instance 5): client 3 agent type 34 -> 0",
                             "getDefaultSubclient(client 3, type 33): 100 -> 0",
                             "getDefaultBackupsetInstanceId(alpha.example.net, 33): client 3 instance 1 backup set 10",
                             "getSubclientClientAppTypeInfo(100): alpha agent type 33 silo copy no -> 0",
                             "getSimOSType(client 3): 10 Windows Server 2022 type 6 -> 0",
                             "getTimeZone(CET): 31 (UTC+01:00) Central European Time bias -60 -> 0",
                             "getJavaGUIWebURL: https://console.example.net/Default.asp?jnlp=addin.jnlp&hbName=server.example.net -> 0",
                             "executeStoredProcedure(0x0E0E0001): <?xml version='1.0' encoding='utf-8' ?>"
                             "<ExampleReply><ExampleRequest name=\"it's\"/></ExampleReply> -> 0",
                             "setPlatformInfo(client 3, type 7) -> 0",
                             "getPlatformInfo(client 3, type 7): /opt/example agent -> 0",
                             "getBackupSetContent(11): 103 /home/docs; 100 /etc; -> 0",
                             "lookupkeys -> 0xa0010 [Api not implemented.]", "main facade lists read",
                             "setProperties(Monitoring Type) -> 0, getProperties -> 0: 6",
                             "remove associations of policy 1 -> 0", "log-monitoring policy written, read and removed",
                             "client create(example-host-client) -> 0", "client modify(unchanged) -> 0",
                             "client modify(release 15) -> 0",
                             "client lookup: release 15, install dir /opt/example -> 0",
                             "client setProperties(Example Host Note) -> 0", "client remove -> 0",
                             "client lookup after the removal -> 100", "client created, modified and removed"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

}  // namespace
