// Oracle RAC node records of the main facade, the lookups between physical
// clients and RAC pseudo clients, and the Documentum instance lookup, on a
// real database file with a real password key.
#include "../support/TestDatabase.h"
#include "../support/TestPasswordKey.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBfault.h"
#include "db/layer/DBtran.h"

#include <set>
#include <vector>

namespace {

using krdb::DBfault;
using Records = std::list<OracleRacInstanceInfo>;

class RacInstanceRecordsTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // Physical nodes 3 and 4, RAC pseudo client 5 with the RAC instance 7.
        sql("INSERT INTO APP_Client (id, name) VALUES (3, 'node-a'), (4, 'node-b'), (5, 'racdb')");
        sql("INSERT INTO APP_InstanceName (id, name) VALUES (7, 'RACDB'), (8, 'docs'), (9, 'unused')");
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet) VALUES"
            " (50, 5, 22, 7, 1), (60, 3, 40, 8, 1)");
    }
    static OracleRacInstanceInfo node(int64_t id, int64_t client, const std::string& name) {
        OracleRacInstanceInfo r;
        r.id = id;
        r.instaceId = 7;
        r.clientId = client;
        r.threadId = 1;
        r.instanceNumber = 2;
        r.name = name;
        r.oracleHome = "/u01/app/o'home";
        r.oracleUser = "oracle";
        r.InstanceOraUser = "sys";
        r.InstanceOraPasswd = "3";
        r.InstanceOraService = "svc";
        r.tnsAdmin = "/tns";
        r.sbtLibName = "libsbt.so";
        r.ntPassword = "3";
        return r;
    }
    // Inserts the records (id 0) and returns the rows' ids in list order.
    std::vector<int64_t> store(const Records& records) {
        EXPECT_EQ(0u, facade.setRacInstanceList(records, err, nullptr)) << err;
        std::vector<int64_t> ids;
        Records back;
        EXPECT_EQ(0u, facade.getRacInstanceList(7, back, err, nullptr));
        for (const auto& r : back) ids.push_back(r.id);
        return ids;
    }
    std::set<std::string> names() {
        Records back;
        EXPECT_EQ(0u, facade.getRacInstanceList(7, back, err, nullptr));
        std::set<std::string> out;
        for (const auto& r : back) out.insert(r.name);
        return out;
    }
    TestPasswordKey key;
    AdaptersInterfaceDB facade;
    std::string err = "untouched";
};

TEST_F(RacInstanceRecordsTest, a_list_mixing_ids_and_new_records_updates_and_inserts_in_list_order) {
    std::vector<int64_t> ids = store({node(0, 3, "rac1"), node(0, 4, "rac2")});
    ASSERT_EQ(2u, ids.size());
    // Texts are zero-terminated as the columns store them: a record's text
    // holding a zero byte is written (and copied) up to it.
    OracleRacInstanceInfo changed = node(ids[0], 3, "rac1 renamed");
    changed.oracleHome = std::string("it's home\0 and more", 19);
    changed.flag = 0x80000000;
    OracleRacInstanceInfo added = node(0, 4, std::string("rac3\0x", 6));
    ASSERT_EQ(0u, facade.setRacInstanceList({changed, added, node(ids[1], 4, "rac2 renamed")}, err, nullptr)) << err;
    EXPECT_EQ((std::set<std::string>{"rac1 renamed", "rac2 renamed", "rac3"}), names());

    OracleRacInstanceInfo one;
    ASSERT_EQ(0u, facade.getRacInstanceInfo(7, ids[0], one, err, nullptr));
    EXPECT_EQ("it's home", one.oracleHome);
    EXPECT_EQ(static_cast<int64_t>(static_cast<int32_t>(0x80000000u)), one.flag) << "widened with its sign";
    EXPECT_EQ(3, one.clientId);
    EXPECT_EQ(2, one.instanceNumber);

    OracleRacInstanceInfo untouched = node(77, 77, "as passed");
    EXPECT_EQ(0u, facade.getRacInstanceInfo(7, 999, untouched, err, nullptr));
    EXPECT_EQ("as passed", untouched.name);
    EXPECT_EQ(0u, facade.getRacInstanceInfo(8, ids[0], untouched, err, nullptr)) << "another instance's id";
    EXPECT_EQ(77, untouched.id);
}

TEST_F(RacInstanceRecordsTest, a_missing_id_gives_100_and_an_own_transaction_undoes_the_records_before_it) {
    std::vector<int64_t> ids = store({node(0, 3, "rac1")});
    Records list{node(0, 4, "added first"), node(ids[0], 3, "changed first"), node(999, 3, "missing")};
    err = "untouched";
    EXPECT_EQ(100u, facade.setRacInstanceList(list, err, nullptr));
    EXPECT_NE("untouched", err);
    EXPECT_EQ((std::set<std::string>{"rac1"}), names());

    // In a caller's transaction the records before the failure stay for the caller.
    {
        DBtran tran;
        ASSERT_EQ(0, tran.startTran());
        EXPECT_EQ(100u, facade.setRacInstanceList(list, err, &tran));
        ASSERT_EQ(0, tran.commitTran());
    }
    EXPECT_EQ((std::set<std::string>{"added first", "changed first"}), names());
}

TEST_F(RacInstanceRecordsTest, texts_longer_than_510_bytes_are_refused_before_anything_is_written) {
    std::vector<int64_t> ids = store({node(0, 3, "rac1")});
    const char* fields[] = {"name", "oracleHome", "InstanceOraPasswd", "ntPassword", "sbtLibName"};
    for (const char* field : fields) {
        OracleRacInstanceInfo longer = node(0, 4, "new");
        std::string text(511, 'x');
        std::string f = field;
        if (f == "name") longer.name = text;
        if (f == "oracleHome") longer.oracleHome = text;
        if (f == "InstanceOraPasswd") longer.InstanceOraPasswd = text;
        if (f == "ntPassword") longer.ntPassword = text;
        if (f == "sbtLibName") longer.sbtLibName = text;
        err = "untouched";
        EXPECT_EQ(kRecordTextTooLong, facade.setRacInstanceList({node(ids[0], 3, "changed"), longer}, err, nullptr));
        EXPECT_NE(std::string::npos, err.find("[" + f + "]")) << err;
    }
    EXPECT_EQ((std::set<std::string>{"rac1"}), names());
    OracleRacInstanceInfo fits = node(0, 4, std::string(510, 'n'));
    EXPECT_EQ(0u, facade.setRacInstanceList({fits}, err, nullptr));
}

TEST_F(RacInstanceRecordsTest, remove_by_id_and_by_instance_client_and_name) {
    std::vector<int64_t> ids =
        store({node(0, 3, "o'rac"), node(0, 3, "o'rac"), node(0, 4, "o'rac"), node(0, 4, "other")});
    ASSERT_EQ(4u, ids.size());
    struct Case {
        const char* what;
        OracleRacInstanceInfo record;
        unsigned rc;
        long long left;
    } cases[] = {
        {"by id", node(ids[3], 0, ""), 0, 3},
        {"by instance, client and name: both rows", node(0, 3, "o'rac"), 0, 1},
        {"nothing matches the name", node(0, 4, "x' OR '1'='1"), 100, 1},
        {"missing id", node(999, 4, "o'rac"), 100, 1},
    };
    for (const auto& c : cases) {
        err = "untouched";
        EXPECT_EQ(c.rc, facade.removeRacInstanceList({c.record}, err, nullptr)) << c.what;
        EXPECT_EQ(c.rc != 0, err != "untouched") << c.what;
        EXPECT_EQ(c.left, queryNumber("SELECT COUNT(*) FROM APP_OracleRacInstance")) << c.what;
    }
    EXPECT_EQ(0u, facade.removeRacInstanceList({}, err, nullptr));
}

TEST_F(RacInstanceRecordsTest, version5_passwords_leave_in_the_strong_form_other_texts_unchanged) {
    const std::string legacy = TestPasswordKey::stored("Ora-Pass-1", KRPassword::ENC_LEGACY5);
    const std::string shortFive = "5" + std::string(20, 'A');
    const std::string notFive = "4" + std::string(40, 'A');
    OracleRacInstanceInfo a = node(0, 3, "a"), b = node(0, 4, "b");
    a.InstanceOraPasswd = legacy;
    a.ntPassword = shortFive;
    b.InstanceOraPasswd = notFive;
    b.ntPassword = legacy;
    store({a, b});
    Records back;
    ASSERT_EQ(0u, facade.getRacInstanceList(7, back, err, nullptr));
    ASSERT_EQ(2u, back.size());
    for (const auto& r : back) {
        const std::string& converted = r.name == "a" ? r.InstanceOraPasswd : r.ntPassword;
        const std::string& kept = r.name == "a" ? r.ntPassword : r.InstanceOraPasswd;
        EXPECT_EQ(KRPassword::ENC_STRONG, KRPassword::storedType(converted.c_str())) << r.name;
        EXPECT_EQ("Ora-Pass-1", TestPasswordKey::clear(converted)) << r.name;
        EXPECT_EQ(r.name == "a" ? shortFive : notFive, kept) << r.name;
    }
    EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM APP_OracleRacInstance WHERE InstanceOraPasswd = '" + legacy +
                             "' OR ntPassword = '" + legacy + "'"))
        << "the rows keep the stored text";
}

TEST_F(RacInstanceRecordsTest, no_password_text_reaches_the_log_at_level_10_also_when_the_update_fails) {
    const std::string legacy = TestPasswordKey::stored("Clear-Ora-9", KRPassword::ENC_LEGACY5);
    platform::EvLogCapture cap(10);
    OracleRacInstanceInfo r = node(0, 3, "rac1");
    r.InstanceOraPasswd = legacy;
    r.ntPassword = "Clear-Nt-Pass";
    std::vector<int64_t> ids = store({r});
    r.id = ids[0];
    r.ntPassword = "Changed-Nt-Pass";
    ASSERT_EQ(0u, facade.setRacInstanceList({r}, err, nullptr)) << err;
    DBfault::failNth(DBfault::Update, 1, DB_ERR_INJECTED, "update failed");
    r.ntPassword = "Failing-Nt-Pass";
    EXPECT_EQ(static_cast<unsigned>(DB_ERR_INJECTED), facade.setRacInstanceList({r}, err, nullptr));
    DBfault::reset();
    Records back;
    ASSERT_EQ(0u, facade.getRacInstanceList(7, back, err, nullptr));
    ASSERT_EQ(1u, back.size());
    const std::string strong = back.front().InstanceOraPasswd;
    ASSERT_FALSE(cap.lines().empty());
    for (const auto& line : cap.lines())
        for (const std::string& secret :
             {legacy, strong, std::string("Clear-Ora-9"), std::string("Clear-Nt-Pass"), std::string("Changed-Nt-Pass"),
              std::string("Failing-Nt-Pass")})
            EXPECT_EQ(std::string::npos, line.text.find(secret)) << line.text;
    EXPECT_TRUE(cap.contains("ntPassword = ******"));
    EXPECT_TRUE(cap.contains("Update [APP_OracleRacInstance] table failed"));
}

TEST_F(RacInstanceRecordsTest, client_and_instance_lookups_of_rac_nodes) {
    std::vector<int64_t> ids = store({node(0, 3, "rac1"), node(0, 4, "rac2"), node(0, 3, "rac3")});
    std::string db = "racdb";  // names compare case-blind
    unsigned long racClient = 0, instance = 0;
    std::list<long> nodes{-1};
    ASSERT_EQ(0u, facade.getRacClientInstanceId(3, 11, db, racClient, instance, nodes, err, nullptr)) << err;
    EXPECT_EQ(5u, racClient);
    EXPECT_EQ(7u, instance);
    EXPECT_EQ((std::list<long>{-1, static_cast<long>(ids[0]), static_cast<long>(ids[2])}), nodes);

    for (std::string missing : {std::string("other"), std::string("x' OR 1=1 --")}) {
        racClient = instance = 42;
        nodes.clear();
        err = "untouched";
        EXPECT_EQ(100u, facade.getRacClientInstanceId(3, 11, missing, racClient, instance, nodes, err, nullptr));
        EXPECT_NE("untouched", err);
        EXPECT_EQ(42u, racClient);
        EXPECT_TRUE(nodes.empty());
    }

    unsigned long physical = 0;
    ASSERT_EQ(0u, facade.getPhysicalClientIdfromRACClientId(5, 22, physical, err, nullptr)) << err;
    EXPECT_TRUE(physical == 3 || physical == 4) << physical;
    platform::EvLogCapture cap(1);
    physical = 42;
    EXPECT_EQ(100u, facade.getPhysicalClientIdfromRACClientId(5, 23, physical, err, nullptr));
    EXPECT_TRUE(cap.contains("Could not read Oracle RAC instanceId for clientId=[5],appTypeId=[23],errorCode=[100]."));
    sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet) VALUES (51, 6, 22, 9, 1)");
    EXPECT_EQ(100u, facade.getPhysicalClientIdfromRACClientId(6, 22, physical, err, nullptr));
    EXPECT_TRUE(cap.contains("Could not read physicalClientId for RAC instanceId=[9],appTypeId=[22],errorCode=[100]."));
    EXPECT_EQ(42u, physical);
}

TEST_F(RacInstanceRecordsTest, documentum_instance_by_its_two_properties) {
    sql("INSERT INTO APP_InstanceProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
        " (8, 'DOCUMENTUM DbClientId', 1, '42', 1, 0), (8, 'Oracle SID', 1, 'DOC''SID', 1, 0),"
        " (9, 'DOCUMENTUM DbClientId', 1, '43', 1, 0), (9, 'Oracle SID', 1, 'FREE', 1, 5),"
        " (10, 'DOCUMENTUM DbClientId', 1, '44', 1, 7), (10, 'Oracle SID', 1, 'OLD', 1, 0)");
    struct Case {
        unsigned long dbClient;
        std::string sid;
        unsigned rc;
        unsigned long client, instance;
    } cases[] = {
        {42, "DOC'SID", 0, 3, 8},     // its client from its application id
        {43, "FREE", 0, 77, 9},       // no application id uses it: client unchanged
        {44, "OLD", 100, 77, 78},     // the number property is no longer current
        {42, "FREE", 100, 77, 78},
        {42, "x' OR 1=1 --", 100, 77, 78},
    };
    for (const auto& c : cases) {
        unsigned long client = 77, instance = 78;
        EXPECT_EQ(c.rc, facade.getDocumentumInstanceId(c.dbClient, c.sid, client, instance, err, nullptr)) << c.sid;
        EXPECT_EQ(c.client, client) << c.sid;
        EXPECT_EQ(c.instance, instance) << c.sid;
    }
}

}  // namespace
