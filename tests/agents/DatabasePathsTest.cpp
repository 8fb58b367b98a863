// The database paths of a client on a real database, with the Oracle object
// library of the test tree loaded for real: the data files of Oracle-type
// instances, the catalogued devices of Sybase instances, the order of the
// answer, and the two failures the reply carries.
#include "../support/TestDatabase.h"

#include "agents/DBUtil.h"
#include "applib/ClientApplicationList.h"
#include "db/layer/DBfault.h"
#include "db/layer/DBtable.h"
#include "event/EvLog.h"
#include "util/CZuLibrary.h"
#include "util/Settings.h"
#include "xmlmsg/MessageCatalog.h"
#include "xmlmsg/Messages.h"

#include "Db/Proc/GetSybasePhyDevList.h"

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using krdb::DBfault;
using platform::EvLogCapture;

// Turns a field or entity name into the number that the message accessors below take beside the
// field position and the tag id.
uint32_t id(const char* name) { return xmlmsg::nameHash24(name); }

// One reply, flattened so that a test can compare it with plain values. The code starts at -99,
// which no test here expects, so an Outcome that was never filled cannot pass for a success.
struct Outcome {
    long long code = -99;
    std::string text;
    // One entry per instance: "id:path,path".
    std::vector<std::string> instances;
};

// The request for a client id (none: no client entity; a client entity
// without the id when `withId` is false), through its XML form.
Wla::ClientDatabasePaths request(std::optional<long long> clientId, bool withId = true) {
    Wla::ClientDatabasePaths m;
    if (clientId) {
        // Only a given id creates the client entity, so std::nullopt leaves it out altogether.
        // With `withId` false the entity exists but holds a name alone, and the id passed in is
        // never sent.
        CNMessageBase& c = m.getObjectAccessor(true, true, 1, 1, m.getTagID(), id("client"), 18, 4);
        if (withId) c.setint64(0, 0, *clientId, c.getTagID(), id("clientId"));
        else c.setstring(1, 1, "named only", c.getTagID(), id("clientName"));
    }
    // The round trip through XML gives the code under test a message that was parsed, not one
    // filled in memory.
    std::string xml;
    EXPECT_EQ(0, m.serialize(xml));
    Wla::ClientDatabasePaths back;
    EXPECT_EQ(0, back.unserialize(xml)) << xml;
    return back;
}

// Reads the reply only after writing and parsing it again, so a value that does not survive
// serialization fails the test. The message itself stays usable, and a test may add to it and call
// this again.
Outcome outcomeOf(Wla::ClientDatabasePaths& m) {
    std::string xml;
    EXPECT_EQ(0, m.serialize(xml));  // what the dispatcher writes back
    Wla::ClientDatabasePaths r;
    EXPECT_EQ(0, r.unserialize(xml)) << xml;
    Outcome o;
    CNMessageBase& e = r.getObjectAccessor(false, false, 3, 3, r.getTagID(), id("errResp"), 22, 422);
    o.code = e.getint64(1, e.getTagID(), id("errorCode"));
    o.text = e.getstring(2, 2, e.getTagID(), id("errorString"));
    for (CNMessageBase& p : r.getlistobject(2, 2, r.getTagID(), id("instancePaths"))) {
        CNMessageBase& inst = p.getObjectAccessor(false, false, 1, 1, p.getTagID(), id("instance"), 18, 8);
        // The id and colon are written before any path is seen. An instance without paths
        // therefore shows as "8:", which differs from an instance that is missing from the reply.
        std::string entry = std::to_string(inst.getint64(0, inst.getTagID(), id("instanceId"))) + ":";
        bool first = true;
        for (const std::string& path : p.getliststring(2, 2, p.getTagID(), id("paths"))) {
            entry += (first ? "" : ",") + path;
            first = false;
        }
        o.instances.push_back(entry);
    }
    return o;
}

// Gives each test the database rows below and a library directory of its own, which the base
// setting points to until TearDown.
class DatabasePathsTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/appmgrdb-dbpaths-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        m_libDir = tmpl;
        platform::Settings::set("Base", "sLibraryDir", m_libDir);
        std::ifstream in(std::string(TEST_MODULE_DIR) + "/libTestOracleObjectApi.so", std::ios::binary);
        // The copy takes the file name derived from the logical library name, since the code under
        // test asks for the library by that name and not by the name of the test build.
        std::ofstream out(m_libDir + "/" + CZuLibrary::GetLibraryNameForName(kOracleObjectLibrary), std::ios::binary);
        out << in.rdbuf();
        // A missing or empty source also stops here: inserting a stream buffer that yields no
        // characters sets the fail state of `out`. Both streams close when SetUp returns, so the
        // file is complete before a test body runs.
        ASSERT_TRUE(in && out);

        // Client 3: Oracle (80) instances 7 (two table spaces in the test
        // library) and 8 (none), Sybase (5) instances 20 (devices) and 21
        // (none), and a file-system agent (33) that has no database paths.
        // Client 4: only the file-system agent.
        sql("INSERT INTO APP_Client (id, name, net_hostname) VALUES (3, 'dbhost', 'dbhost.net'), (4, 'fshost', 'fs.net')");
        sql("INSERT INTO APP_wLAType (type, name) VALUES (80, 'Oracle RAC'), (5, 'Sybase'), (33, 'File System')");
        sql("INSERT INTO APP_WLAName (clientId, appTypeId, status) VALUES (3, 80, 0), (3, 33, 0), (3, 5, 0), (4, 33, 0)");
        sql("INSERT INTO APP_InstanceName (id, name, status) VALUES (7, 'ORCL', 0), (8, 'EMPTY', 0), (20, 'SYB1', 0),"
            " (21, 'SYB2', 0), (30, 'fs', 0)");
        // These rows tie an instance to its client and agent type. Row 103 is the one the device
        // rows below name as sybSubclientId, and instance 30 belongs to both clients.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet) VALUES"
            " (101, 3, 80, 7, 0), (102, 3, 80, 8, 0), (103, 3, 5, 20, 0), (104, 3, 5, 21, 0), (105, 3, 33, 30, 0),"
            " (106, 4, 33, 30, 0)");
        // Two backups of instance 20 saved the same master device: listed once.
        sql("INSERT INTO sybSystemDevices (sybBackupJobId_h, sybBackupJobId_l, orvaneId, sybInstanceId, sybSubclientId,"
            " sybDatabaseId, sybDatabaseName, sybDevNumber, sybDevLogicalName, sybDevPhyName) VALUES"
            " (0, 900, 2, 20, 103, 4, 'sales', 0, 'master', '/syb/master.dat'),"
            " (0, 900, 2, 20, 103, 4, 'sales', 1, 'data1', '/syb/data1.dat'),"
            " (0, 910, 2, 20, 103, 4, 'sales', 0, 'master', '/syb/master.dat')");
    }
    // The setting outlives the fixture object, so it is removed here lest a later test look in a
    // deleted directory. googletest runs TearDown even after a fatal failure in SetUp.
    void TearDown() override {
        platform::Settings::unset("Base", "sLibraryDir");
        std::string cmd = "rm -rf '" + m_libDir + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << m_libDir;
        TestDatabase::TearDown();
    }
    // Expects the call itself to return 0 in every case, failures included: what went wrong
    // travels in the error code and text of the reply.
    Outcome ask(std::optional<long long> clientId, bool withId = true) {
        Wla::ClientDatabasePaths m = request(clientId, withId);
        EXPECT_EQ(0, DBUtil().GetDatabasePathsForClient(m));
        return outcomeOf(m);
    }
    std::string m_libDir;
};

TEST_F(DatabasePathsTest, each_database_instance_gets_its_paths_in_the_listed_order) {
    EvLogCapture log(10);
    const Outcome o = ask(3);
    EXPECT_EQ(0, o.code);
    EXPECT_EQ("", o.text);
    // The expected order: agent types as the application library lists them,
    // then each type's instances as listed for it.
    ClientApplicationList apps;
    std::list<unsigned long> types, ids;
    std::list<std::string> names;
    // The order comes from the same listing calls instead of being written down, so the test fixes
    // the paths of each instance but not how the application library sorts types and instances.
    ASSERT_EQ(0, apps.getApplicationTypes(types, names, 3, nullptr, 6));
    std::vector<std::string> expected;
    for (unsigned long t : types) {
        if (t == 33) continue;
        // Both lists are reused for each type without being cleared here. Ids left over from an
        // earlier type would be added twice and trip the size check below.
        apps.getInstanceList(3, t, ids, names, nullptr, 6);
        for (unsigned long i : ids) {
            if (i == 7) expected.push_back("7:/u01/orcl/system01.dbf,/u01/orcl/system02.dbf,/u02/orcl/users01.dbf");
            if (i == 8) expected.push_back("8:");
            // The master device was inserted first and has the lower device number, yet data1
            // comes first: the answer follows neither of these, and the path saved by two backups
            // appears once.
            if (i == 20) expected.push_back("20:/syb/data1.dat,/syb/master.dat");
            if (i == 21) expected.push_back("21:");
        }
    }
    // Without this check an empty listing would compare equal to an empty reply and the test would
    // prove nothing.
    ASSERT_EQ(4u, expected.size());
    EXPECT_EQ(expected, o.instances);
    EXPECT_TRUE(log.contains("Instance id [7]: Path [/u02/orcl/users01.dbf]", "DBUtil::AddDatafilesToDbPaths"));
    EXPECT_TRUE(log.contains("Instance id [20]: Path [/syb/master.dat]"));
    EXPECT_FALSE(log.contains("Unable to get physical paths"));  // instance 21 simply has no device
}

TEST_F(DatabasePathsTest, a_client_without_database_agents_gets_code_0_and_no_instances) {
    const Outcome o = ask(4);
    EXPECT_EQ(0, o.code);
    EXPECT_EQ("", o.text);
    EXPECT_TRUE(o.instances.empty());
}

// The refusal is reported as code 1 in the reply, with the same text in the log, and no instance
// is added.
TEST_F(DatabasePathsTest, a_request_without_a_client_id_above_0_gets_code_1) {
    struct Case {
        const char* what;
        std::optional<long long> clientId;
        bool withId;
    };
    // The last case is 4294967293, positive as a 64-bit number, but its low 32 bits read as signed
    // give -3. It must be refused like -3, so a check on the 64-bit value alone would not do.
    const Case cases[] = {
        {"no client entity", std::nullopt, true},
        {"no client id", 3, false},
        {"client id 0", 0, true},
        {"client id -3", -3, true},
        {"low 32 bits negative", 0xFFFFFFFDLL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture per case, so the message of an earlier case cannot satisfy a later one.
        EvLogCapture log;
        const Outcome o = ask(c.clientId, c.withId);
        EXPECT_EQ(1, o.code);
        EXPECT_EQ("Client Id is not set in the request", o.text);
        EXPECT_TRUE(o.instances.empty());
        EXPECT_TRUE(log.contains("Client Id is not set in the request", "DBUtil::GetDatabasePathsForClient"));
    }
}

TEST_F(DatabasePathsTest, a_failed_agent_type_listing_gets_code_1_and_no_instances) {
    EvLogCapture log;
    // Armed right before the call, so the first open that fails is the one made for the agent type
    // listing. Client 3 does have instances, which makes the empty list below meaningful.
    DBfault::failNth(DBfault::Open, 1);
    const Outcome o = ask(3);
    DBfault::reset();
    EXPECT_EQ(1, o.code);
    EXPECT_EQ("Not able to get application types for client", o.text);
    EXPECT_TRUE(o.instances.empty());
    EXPECT_TRUE(log.contains("Not able to get application types for client id [3], return code [2000099]"));
}

TEST_F(DatabasePathsTest, a_failing_device_read_keeps_the_instance_and_logs_it) {
    Wla::ClientDatabasePaths m = request(3);
    EvLogCapture log;
    DBfault::failNth(DBfault::Open, 1);
    // Called directly for instance 20 of type 5, because in a full request the first open belongs
    // to the agent type listing and the fault would never reach the device read. The client id is
    // still taken from the message.
    EXPECT_EQ(0, DBUtil().AddDatafilesToDbPaths(20, 5, m));
    DBfault::reset();
    const Outcome o = outcomeOf(m);
    EXPECT_EQ((std::vector<std::string>{"20:"}), o.instances);
    EXPECT_TRUE(log.contains("Unable to get physical paths for client [3], instance [20]"));
    // Another agent type adds nothing.
    EXPECT_EQ(0, DBUtil().AddDatafilesToDbPaths(30, 33, m));
    // The message still holds instance 20 from the first call, so a count of 1 shows that type 33
    // added no entry.
    EXPECT_EQ(1u, outcomeOf(m).instances.size());
}

// The device procedure answers only for an instance of that client, in both
// input paths.
TEST_F(DatabasePathsTest, the_device_procedure_lists_an_instances_devices_once_for_its_own_client) {
    for (int path : {0, 1}) {
        // The switch is static and shared by the whole process, so its value is saved here and put
        // back after the three cases.
        const int saved = DBtable::b_newDBBase;
        DBtable::b_newDBBase = path;
        // Instance 20 has three saved rows but two distinct devices, hence 2. The same instance
        // asked for client 4 gives 0, and so does instance 21, which has no device rows.
        for (auto [client, instance, count] : {std::tuple{3, 20, 2}, std::tuple{4, 20, 0}, std::tuple{3, 21, 0}}) {
            GetSybasePhyDevList proc(nullptr);
            proc.setValues(client, instance);
            int rows = 0, rc;
            // The body is empty because getNextRow counts through the pointer to `rows`. The loop
            // ends on any nonzero code, and the check for 100, the SQL code for no more rows,
            // tells a normal end from an error.
            while ((rc = getNextRow(&proc, &rows, -1, 0)) == 0) {
            }
            EXPECT_EQ(100, rc);
            EXPECT_EQ(count, rows) << client << "/" << instance << " path " << path;
        }
        DBtable::b_newDBBase = saved;
    }
}

}  // namespace
