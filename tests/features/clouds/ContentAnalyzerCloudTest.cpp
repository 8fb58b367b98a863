// The content-analyzer pseudo client through the factory's facade, on a real
// database, with a small configuration library of the tests
// (tests/modules/TestConfigProbe.cpp) placed in a private library directory
// under the configuration library's name: what is decided without the
// library, the install and removal requests it receives, and each failure.
#include "../../modules/ConfigProbe.h"
#include "../../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBtran.h"
#include "event/EvLog.h"
#include "util/CZuLibrary.h"
#include "util/Settings.h"
#include "xmlmsg/Messages.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Drives configureContentAnalyzerCloud on a facade obtained from getLibraryInterface and checks
// its return code, its log lines and the calls a recording library received. The fixture points
// the library directory setting at a fresh temporary directory, and each test decides which
// library file, if any, lies there. The operation loads that file itself, while the fixture holds
// its own load of the same file to set the answer beforehand and read the recorded calls
// afterwards. A recorded request is unserialized and walked field by field. Rows in
// DMSAnalyticsClient steer whether a request is sent and what it carries.
extern "C" void* getLibraryInterface(int code);

namespace {

using krdb::DBfault;

// Message fields are addressed by a 24-bit hash of their name next to their numeric positions;
// this shortens the lookups in the request checks.
uint32_t field(const char* name) { return xmlmsg::nameHash24(name); }

// Gives each test a database with clients 5 (alpha) and 6 (beta), an empty library directory and a
// facade. No analytics row and no library exist until a test adds them, so a test that does
// neither runs against an unconfigured client.
class ContentAnalyzerCloud : public TestDatabase {
protected:
    // The base set-up comes first because sql() needs its database. mkdtemp replaces the XXXXXX
    // inside tmpl, so the path may be copied to m_dir only after the call.
    void SetUp() override {
        TestDatabase::SetUp();
        char tmpl[] = "/tmp/appmgrdb-configlib-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        m_dir = tmpl;
        platform::Settings::set("Base", "sLibraryDir", m_dir);
        facade.reset(static_cast<AdaptersInterface*>(getLibraryInterface(1)));
        sql("INSERT INTO APP_Client (id, name, net_hostname) VALUES (5, 'alpha', 'alpha.example.com'),"
            " (6, 'beta', 'beta.example.com')");
    }
    // The held library is let go before its directory is deleted, and the setting is cleared so
    // that it does not outlive the fixture. A failed rm is reported without ending the function,
    // so the base tear-down still runs.
    void TearDown() override {
        m_probe.reset();
        platform::Settings::unset("Base", "sLibraryDir");
        std::string cmd = "rm -rf '" + m_dir + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << m_dir;
        TestDatabase::TearDown();
    }
    // Places a built test library as the configuration library: a new file
    // (a library still loaded keeps the old one, which must not change).
    void place(const char* module) {
        std::remove((m_dir + "/" + CZuLibrary::GetLibraryNameForName("LibConfig_App")).c_str());
        std::ifstream in(std::string(TEST_MODULE_DIR) + "/" + CZuLibrary::GetLibraryNameForName(module),
                         std::ios::binary);
        // Copying the stream buffer sets the fail bit on out when nothing was copied, so the check
        // below catches a missing or empty module as well as a target that cannot be written.
        std::ofstream out(m_dir + "/" + CZuLibrary::GetLibraryNameForName("LibConfig_App"), std::ios::binary);
        out << in.rdbuf();
        ASSERT_TRUE(in && out) << module;
    }
    // Places the recording library and keeps it loaded, so that its records
    // outlive the operation's own load; the answer of its entry points.
    std::vector<ConfigProbeCall>* placeProbe(int result = 0, long errorCode = 0) {
        place("TestConfigProbe");
        // Assigning the new object destroys the previous one, so a vector pointer returned by an
        // earlier placeProbe must not be used after this line.
        m_probe = std::make_unique<CZuLibrary>(false);
        EXPECT_FALSE(m_probe->Load(CZuLibrary::GetLibraryNameForName("LibConfig_App")).IsError());
        void* calls = nullptr;
        void* answer = nullptr;
        EXPECT_FALSE(m_probe->GetAddress("configProbeCalls", calls).IsError());
        EXPECT_FALSE(m_probe->GetAddress("configProbeAnswer", answer).IsError());
        // result is what the entry points return and errorCode is what their answer carries. They
        // are separate: the failure table uses 3 with 0 and 0 with 7, and both make the operation
        // fail.
        reinterpret_cast<ConfigProbeAnswerFn>(answer)(result, errorCode);
        // The vector lives inside the loaded library. The pointer is valid only while m_probe
        // keeps that library loaded, and clearing it lets a test count calls from zero.
        auto* recorded = reinterpret_cast<ConfigProbeCallsFn>(calls)();
        recorded->clear();
        return recorded;
    }
    // Only the three arguments vary. The fixed columns come back in the install request:
    // nodeStatus 4 as the node's status, and '1', '2048', '22000', the URL and '/idx' as the five
    // values, in that order.
    void analytics(int clientId, int pseudoClientId, int cloudStatus) {
        sql("INSERT INTO DMSAnalyticsClient (clientId, clientType, nodeStatus, isCAEnabled, jvmMax, caPortNo, caURL,"
            " indexLocation, cloudId, pseudoClientId, cloudStatus) VALUES (" +
            std::to_string(clientId) + ", 1, 4, '1', '2048', '22000', 'http://alpha:22000', '/idx', 9, " +
            std::to_string(pseudoClientId) + ", " + std::to_string(cloudStatus) + ")");
    }
    // User 77 is fixed here, and both request tests look for it as the userId. Without a
    // transaction argument the facade gets null.
    unsigned int configure(unsigned long client, bool install, void* tran = nullptr) {
        return facade->configureContentAnalyzerCloud(client, 77, install, tran);
    }
    std::unique_ptr<AdaptersInterface> facade;
    std::string m_dir;
    std::unique_ptr<CZuLibrary> m_probe;
};

TEST_F(ContentAnalyzerCloud, decided_without_the_library) {
    auto* calls = placeProbe();
    platform::EvLogCapture log(10);
    // Client 0: neither the database nor the library is touched.
    DBfault::failNth(DBfault::Open, 1);
    // The first database open is armed to fail, and neither call performs one. The check below is
    // therefore the first open to be counted and still gets the injected error; had configure
    // opened anything, the fault would be used up.
    EXPECT_EQ(1u, configure(0, true));
    EXPECT_EQ(1u, configure(0, false));
    EXPECT_EQ(2u, log.count("invalid clientId is provided. Please provide correct clientId"));
    EXPECT_EQ(DB_ERR_INJECTED, DBfault::check(DBfault::Open)) << "no database read";
    DBfault::reset();

    // A pseudo client in place: an install has nothing to do.
    analytics(5, 90, 1);
    // Pseudo client 90 with cloudStatus 1 counts as in place. With cloudStatus 0 the same id leads
    // to an update request, as the third case of the next test shows.
    EXPECT_EQ(0u, configure(5, true));
    EXPECT_TRUE(log.contains("Contant analyzer client [90] is already present. Nothing to do."));
    EXPECT_TRUE(calls->empty());
    // With the file gone, a load attempt would fail and log a LoadLibrary( line. A result of 0
    // without that line shows that the decision is made before loading.
    std::remove((m_dir + "/libLibConfig_App.so").c_str());
    EXPECT_EQ(0u, configure(5, true)) << "the library is not even loaded";
    EXPECT_FALSE(log.contains("LoadLibrary("));
}

// Runs three states of the analytics row through an install and checks the whole request each
// time. opType is 1 when no pseudo client is recorded and 3 when one is, so the row with id 90 and
// cloudStatus 0 yields an update.
TEST_F(ContentAnalyzerCloud, an_install_request_describes_a_cloud_of_one_node) {
    const struct {
        const char* what;
        int pseudoClientId, cloudStatus;  // -1: no analytics row
        int opType, status;
        std::vector<std::string> values;
    } cases[] = {
        {"no settings: a new pseudo client with empty values", -1, 0, 1, 0, {"", "", "", "", ""}},
        {"settings without a pseudo client", 0, 0, 1, 4, {"1", "2048", "22000", "http://alpha:22000", "/idx"}},
        {"a pseudo client not yet in place: an update", 90, 0, 3, 4,
         {"1", "2048", "22000", "http://alpha:22000", "/idx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is shared by all cases, so the row of the previous case must go first; the
        // -1 case then truly finds none.
        sql("DELETE FROM DMSAnalyticsClient");
        if (c.pseudoClientId >= 0) analytics(5, c.pseudoClientId, c.cloudStatus);
        auto* calls = placeProbe();
        DBtran tran(true);
        platform::EvLogCapture log(10);
        ASSERT_EQ(0u, configure(5, true, &tran));
        EXPECT_TRUE(log.contains("Successfully configure content analyzer client [alpha_ContentAnalyzer]"));
        ASSERT_EQ(1u, calls->size());
        // This refers to an element of the library's own vector, so the probe must stay loaded and
        // its records untouched until the checks are done.
        const ConfigProbeCall& call = calls->front();
        EXPECT_EQ("createPseudoClient", call.entry);
        EXPECT_EQ(&tran, call.tran) << "the caller's transaction is handed over";

        App::CreatePseudoClientRequest req;
        ASSERT_EQ(0, req.unserialize(call.request)) << call.request;
        CNMessageBase& user = req.getObjectAccessor(false, false, 0, 0, 0, field("processinginstructioninfo"), 18, 74)
                                  .getObjectAccessor(false, false, 1, 1, 0, field("user"), 18, 15);
        EXPECT_EQ(77, user.getint64(0, 0, field("userId")));
        CNMessageBase& info = req.getObjectAccessor(false, false, 1, 1, 0, 0, 30, 161);
        EXPECT_EQ(29, info.getint64(1, 0, 0));
        CNMessageBase& cluster = info.getObjectAccessor(false, false, 23, 23, 0, 0, 30, 565);
        EXPECT_EQ(10, cluster.getint64(3, 0, 0));
        CNMessageBase& cloud = cluster.getObjectAccessor(false, false, 4, 4, 0, 0, 30, 564)
                                   .getObjectAccessor(false, false, 7, 7, 0, field("cloudInfo"), 30, 1740);
        EXPECT_EQ(c.opType, cloud.getint64(2, 0, field("opType")));
        EXPECT_EQ(2, cloud.getint64(1, 0, field("type")));
        // The zero alone would not tell a field sent as 0 from one left out, hence the separate
        // check that it is set.
        EXPECT_TRUE(cloud.isSet(9, 0, 0));
        EXPECT_EQ(0, cloud.getint64(9, 0, 0));
        CNMessageBase& cloudEntity = cloud.getObjectAccessor(false, false, 3, 3, 0, 0, 18, 144);
        EXPECT_EQ("alpha_ContentAnalyzer", cloudEntity.getstring(1, 1, 0, field("cloudName")));
        EXPECT_EQ("alpha_ContentAnalyzer", cloudEntity.getstring(2, 5, 0, 0));
        std::vector<CNMessageBase>& nodes = cloud.getlistobject(4, 4, 0, 0);
        ASSERT_EQ(1u, nodes.size());
        CNMessageBase& node = nodes[0];
        // The node keeps opType 1 in every case, also when the cloud around it carries 3 for an
        // update.
        EXPECT_EQ(1, node.getint64(4, 0, field("opType")));
        EXPECT_EQ(c.status, node.getint64(3, 0, field("status")));
        CNMessageBase& client = node.getObjectAccessor(false, false, 1, 1, 0, 0, 18, 4);
        EXPECT_EQ(5, client.getint64(0, 0, field("clientId")));
        EXPECT_EQ("alpha", client.getstring(1, 1, 0, field("clientName")));
        EXPECT_EQ("alpha.example.com", client.getstring(2, 5, 0, field("hostName")));
        // Names and values are gathered in message order and compared as whole vectors, so a
        // missing, extra or reordered pair fails. Without an analytics row all five names are
        // still sent, each with an empty value.
        std::vector<std::string> names, values;
        for (CNMessageBase& pair : node.getlistobject(2, 2, 0, 0)) {
            names.push_back(pair.getstring(1, 1, 0, field("name")));
            values.push_back(pair.getstring(2, 5, 0, field("value")));
        }
        EXPECT_EQ((std::vector<std::string>{"ISENABLED", "JVMMAXMEMORY", "PORTNO", "URL", "INDEXLOCATION"}), names);
        EXPECT_EQ(c.values, values);
        CNMessageBase& entity = req.getObjectAccessor(false, false, 4, 7, 0, field("entity"), 18, 46);
        // The pseudo client has no host of its own: the name built from 'alpha' and the suffix
        // serves as both client name and host name.
        EXPECT_EQ("alpha_ContentAnalyzer", entity.getstring(18, 48, 0, field("clientName")));
        EXPECT_EQ("alpha_ContentAnalyzer", entity.getstring(19, 52, 0, field("hostName")));
    }
}

TEST_F(ContentAnalyzerCloud, a_removal_sends_the_pseudo_client_or_has_nothing_to_do) {
    auto* calls = placeProbe();
    platform::EvLogCapture log(10);
    // Client 5 has no analytics row yet, which reads as pseudo client 0, and removing it succeeds
    // without a call.
    EXPECT_EQ(0u, configure(5, false));
    EXPECT_TRUE(log.contains("Contant analyzer client [0] is not present. Nothing to do."));
    EXPECT_TRUE(calls->empty());

    analytics(5, 90, 1);
    DBtran tran(true);
    ASSERT_EQ(0u, configure(5, false, &tran));
    EXPECT_TRUE(log.contains("Deleting Client Id [90]"));
    ASSERT_EQ(1u, calls->size());
    EXPECT_EQ("deleteClient", calls->front().entry);
    EXPECT_EQ(&tran, calls->front().tran);
    App::DeleteClientRequest req;
    ASSERT_EQ(0, req.unserialize(calls->front().request)) << calls->front().request;
    CNMessageBase& info = req.getObjectAccessor(false, false, 0, 0, 0, field("processinginstructioninfo"), 18, 74);
    EXPECT_EQ(77, info.getObjectAccessor(false, false, 1, 1, 0, field("user"), 18, 15).getint64(0, 0, field("userId")));
    EXPECT_EQ(1, info.getObjectAccessor(false, false, 3, 3, 0, 0, 18, 70).getint64(5, 0, 0));
    std::vector<CNMessageBase>& entities =
        req.getObjectAccessor(false, false, 1, 1, 0, field("association"), 30, 290).getlistobject(1, 1, 0, field("entity"));
    ASSERT_EQ(1u, entities.size());
    // The request names the pseudo client, 90, and not client 5 that was passed in.
    EXPECT_EQ(90, entities[0].getint64(47, 0, field("clientId")));
    EXPECT_EQ(2, entities[0].getint64(1, 0, 0));
}

// Each row breaks one step: loading, finding the entry point, the call itself, its answer or the
// name lookup. Client 5 has no analytics row, so its install goes ahead; client 6 has pseudo
// client 91, so its removal does; client 8 is not in APP_Client and has no name.
TEST_F(ContentAnalyzerCloud, every_failure_gives_1_with_its_line) {
    analytics(6, 91, 0);
    const struct {
        const char* what;
        const char* module;  // null: no library
        int result;
        long errorCode;
        unsigned long client;
        bool install;
        const char* line;
    } cases[] = {
        {"no library", nullptr, 0, 0, 5, true, "LoadLibrary(libLibConfig_App.so) failed! Err="},
        {"no library for a removal", nullptr, 0, 0, 6, false, "LoadLibrary(libLibConfig_App.so) failed! Err="},
        {"no creation entry point", "TestLoaderProbe", 0, 0, 5, true, "GetProcAddress(createPseudoClient) failed! Err="},
        {"no removal entry point", "TestLoaderProbe", 0, 0, 6, false, "GetProcAddress(deleteClient) failed! Err="},
        {"the creation fails", "TestConfigProbe", 3, 0, 5, true,
         "Failed to configure content analyzer client [alpha_ContentAnalyzer] with error []"},
        {"the answer carries an error code", "TestConfigProbe", 0, 7, 5, true,
         "Failed to configure content analyzer client [alpha_ContentAnalyzer] with ErrorCode[7]"},
        {"the removal fails", "TestConfigProbe", 3, 0, 6, false,
         "Unable to delete client [6]. LibConfigAppClientProp::deleteClient returned error code [3]."},
        {"a client without a name", "TestConfigProbe", 0, 0, 8, true, "Failed to get client name for clientId [8]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both the held library and the file of the previous case go first, so a case with a null
        // module really finds nothing to load.
        m_probe.reset();
        std::remove((m_dir + "/libLibConfig_App.so").c_str());
        if (c.module && std::string(c.module) == "TestConfigProbe")
            placeProbe(c.result, c.errorCode);
        else if (c.module)
            place(c.module);
        platform::EvLogCapture log(10);
        EXPECT_EQ(1u, configure(c.client, c.install));
        EXPECT_TRUE(log.contains(c.line));
    }
}

}  // namespace
