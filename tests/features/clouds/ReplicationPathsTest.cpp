// The facade's continuous-replication questions on a real database, through
// the factory's facade object. Pairs are subclients whose current "FR ..."
// properties hold their paths, destination client and GUIDs:
//
//   client 40: pair 200 /data/a -> 41:/copy/a (G1), 201 /data/b -> 41:/copy/b (G1),
//              203 /data/gone -> 41 (deleted), 204 /data/c -> 43 (no destination
//              path or GUID), 205 a subclient that is no pair
//   client 42: pair 202 /x -> 41:/copy/a (G1), the same volume as pair 200
#include "../../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "event/EvLog.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

// Drives the facade's replication questions against a test database: the path and volume lists,
// the clean-up of pair jobs, and the static check of agent types. The fixture inserts clients,
// subclients and their properties in SetUp and then obtains the facade from getLibraryInterface.
// The tests compare returned lists, codes, log lines and the caller's error text. Failures are
// armed through DBfault just before a call and reset right after it, so the checks that follow run
// on an undisturbed database.
extern "C" void* getLibraryInterface(int code);

namespace {

using krdb::DBfault;
using Texts = std::list<std::string>;

class ReplicationPaths : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // The factory hands back a void pointer, so this cast is unchecked: code 1 has to yield an
        // AdaptersInterface. The unique_ptr takes ownership and deletes it through that type.
        facade.reset(static_cast<AdaptersInterface*>(getLibraryInterface(1)));
        sql("INSERT INTO APP_Client (id, name) VALUES (40, 'source'), (41, 'target'), (42, 'other'), (43, 'far')");
        sql("INSERT INTO APP_BackupSetName (id, name, status) VALUES (30, 'RepSet', 0), (31, 'Other', 0)");
        // Status 2 on subclient 203 is what makes it the deleted pair. Its properties stay
        // current, so this status alone has to keep /data/gone and /copy/gone out of the lists.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, "
            "subclientStatus) VALUES (200, 40, 33, 1, 30, 'p200', 0), (201, 40, 33, 1, 30, 'p201', 0), "
            "(202, 42, 33, 1, 31, 'p202', 0), (203, 40, 33, 1, 30, 'p203', 2), (204, 40, 33, 1, 30, 'p204', 0), "
            "(205, 40, 33, 1, 30, 'plain', 0)");
        pair(200, "/data/a", "41", "/copy/a", "G1");
        pair(201, "/data/b", "41", "/copy/b", "G1");
        pair(202, "/x", "41", "/copy/a", "G1");
        pair(203, "/data/gone", "41", "/copy/gone", "G9");
        pair(204, "/data/c", "43", "", "");
        // A nonzero modified time marks a row as superseded. /old/a carries 5 where the rows of
        // pair() carry 0, so it must not appear beside /copy/a.
        sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
            "(205, 'Something Else', 1, 'x', 1, 0),"
            // a superseded destination path of pair 200
            "(200, 'FR Destination Path', 1, '/old/a', 1, 5)");
    }
    // Writes the properties of one pair in a single INSERT. An empty argument produces no row at
    // all instead of a row with an empty value, which is how pair 204 comes to lack a path and a
    // GUID. At least one argument must be non-empty, or nothing would follow VALUES, and the texts
    // go in unescaped, so they must hold no single quote.
    void pair(int id, const std::string& src, const std::string& destClient, const std::string& dest,
              const std::string& guid) {
        std::string values;
        // Appends one row, with a comma before all but the first. For pair 200 the text begins
        // (200, 'FR Source Path', 1, '/data/a', 1, 0) and then grows by ", (200, 'FR Destination
        // Client', ...".
        auto add = [&](const char* name, const std::string& v) {
            if (v.empty()) return;
            values += std::string(values.empty() ? "" : ", ") + "(" + std::to_string(id) + ", '" + name +
                      "', 1, '" + v + "', 1, 0)";
        };
        add("FR Source Path", src);
        add("FR Destination Client", destClient);
        add("FR Destination Path", dest);
        add("FR Destination GUID", guid);
        sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES " +
            values);
    }
    // Flattens the records to texts that GoogleTest can compare and print. An entry whose two
    // fields are empty becomes "|", which differs from having no entry.
    static std::vector<std::string> volumes(const std::list<DestVolumesInfo>& v) {
        std::vector<std::string> out;
        for (const auto& e : v) out.push_back(e.destPath + "|" + e.destGUID);
        return out;
    }
    // As a member of the derived fixture it is destroyed before the TestDatabase base.
    std::unique_ptr<AdaptersInterface> facade;
};

// Paths come one per pair, while volumes are distinct. Client 41 is the destination of pairs 200,
// 201 and 202, so it has three paths but two volumes, since 200 and 202 share /copy/a and G1.
TEST_F(ReplicationPaths, each_list_holds_the_live_pairs_in_pair_order_and_is_emptied_first) {
    const struct {
        unsigned int client;
        std::vector<std::string> destPaths, volumes, srcPaths;
    } cases[] = {
        {41, {"/copy/a", "/copy/b", "/copy/a"}, {"/copy/a|G1", "/copy/b|G1"}, {}},
        {40, {}, {}, {"/data/a", "/data/b", "/data/c"}},
        {42, {}, {}, {"/x"}},
        {43, {""}, {"|"}, {}},  // a pair without destination path or GUID: empty texts
        {99, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        // The text and the lists start filled so that a call which skipped clearing its list, or
        // touched the text on success, would show. Client 99 has no pairs and still answers 0 with
        // empty lists.
        std::string err = "caller's text";
        Texts dest{"left over"}, src{"left over"};
        std::list<DestVolumesInfo> vols{DestVolumesInfo{"left", "over"}};
        EXPECT_EQ(0, facade->GetAllCDRDestinationPathsByClient(c.client, dest, err));
        EXPECT_EQ(0, facade->GetCDRDestinationVolsByDestClient(c.client, vols, err));
        EXPECT_EQ(0, facade->GetAllCDRSourcePathsByClient(c.client, src, err));
        EXPECT_EQ(c.destPaths, std::vector<std::string>(dest.begin(), dest.end()));
        EXPECT_EQ(c.volumes, volumes(vols));
        EXPECT_EQ(c.srcPaths, std::vector<std::string>(src.begin(), src.end()));
        EXPECT_EQ("caller's text", err);
    }
}

// The lists run on no transaction: a caller's open transaction does not
// hide committed pairs from them, and they read none of its own changes.
TEST_F(ReplicationPaths, the_lists_answer_from_committed_pairs_whatever_the_caller_holds) {
    // This transaction is open but is not passed to the call below. That it is still started
    // afterwards shows the call did not end it.
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    std::string err;
    Texts dest;
    EXPECT_EQ(0, facade->GetAllCDRDestinationPathsByClient(41, dest, err));
    EXPECT_EQ(3u, dest.size());
    EXPECT_TRUE(tran.isStarted());
    EXPECT_EQ(0, tran.rollbackTran());
}

// The lambdas capture nothing, so they convert to the plain function pointer Op. That lets three
// calls with different list types share one loop, each reporting its final list size through n.
TEST_F(ReplicationPaths, a_failed_read_gives_minus_one_and_the_line_and_keeps_the_callers_text) {
    using Op = int (*)(AdaptersInterface&, std::string&, size_t&);
    const struct {
        const char* what;
        Op run;
        const char* source;
    } ops[] = {
        {"destination paths",
         [](AdaptersInterface& a, std::string& e, size_t& n) {
             Texts l{"x"};
             int rc = a.GetAllCDRDestinationPathsByClient(41, l, e);
             n = l.size();
             return rc;
         },
         "AdaptersInterfaceDB::GetAllCDRDestinationPathsByClient"},
        {"destination volumes",
         [](AdaptersInterface& a, std::string& e, size_t& n) {
             std::list<DestVolumesInfo> l(1);
             int rc = a.GetCDRDestinationVolsByDestClient(41, l, e);
             n = l.size();
             return rc;
         },
         "AdaptersInterfaceDB::GetCDRDestinationVolsByDestClient"},
        {"source paths",
         [](AdaptersInterface& a, std::string& e, size_t& n) {
             Texts l{"x"};
             int rc = a.GetAllCDRSourcePathsByClient(40, l, e);
             n = l.size();
             return rc;
         },
         "AdaptersInterfaceDB::GetAllCDRSourcePathsByClient"},
    };
    // A failed open leaves 0 entries, which also shows that the leftover entry is cleared before
    // the read. A failure on the second fetch leaves the one row already read. Each query has at
    // least two rows to give, so the second fetch falls within the data.
    const struct {
        DBfault::Op op;
        int nth;
        size_t kept;  // rows read before the failure stay in the list
    } faults[] = {{DBfault::Open, 1, 0}, {DBfault::Fetch, 2, 1}};
    for (const auto& o : ops) {
        for (const auto& fault : faults) {
            SCOPED_TRACE(std::string(o.what) + (fault.op == DBfault::Open ? ", open" : ", second fetch"));
            platform::EvLogCapture log(1);
            std::string err = "caller's text";
            // 99 matches neither expected size, so an operation that did not set n would fail the
            // check.
            size_t n = 99;
            DBfault::failNth(fault.op, fault.nth, DB_ERR_INJECTED);
            EXPECT_EQ(-1, o.run(*facade, err, n));
            DBfault::reset();
            EXPECT_EQ(fault.kept, n);
            EXPECT_EQ("caller's text", err);
            // The three calls share one log wording, and the id in it is the client asked about.
            // It must match the ids written in the lambdas above.
            const int client = std::string(o.what) == "source paths" ? 40 : 41;
            EXPECT_TRUE(log.contains("No pairs found for destination client [ " + std::to_string(client) + " ]",
                                     o.source));
        }
    }
}

// The cases run in order on the same rows and build on each other: the second repeats the first
// and finds nothing, hence 100. A job id of 0 stands for all jobs of the pair.
TEST_F(ReplicationPaths, cleaning_a_pairs_job_forgets_it_and_nothing_to_clean_is_100) {
    sql("INSERT INTO AppCDRPairJob (pairId, jobId) VALUES (200, 7), (200, 8), (201, 7), (202, 5)");
    // In the last case (1ul << 32) + 202 is 4294967498, whose low 32 bits are 202, and the job id
    // likewise comes down to 5, so the row "202 5" goes. The shift needs an unsigned long wider
    // than 32 bits.
    const struct {
        const char* what;
        unsigned long pair, job;
        int rc;
        std::vector<std::string> left;
    } cases[] = {
        {"one job of a pair", 200, 7, 0, {"200 8", "201 7", "202 5"}},
        {"no such job", 200, 7, 100, {"200 8", "201 7", "202 5"}},
        {"every job of a pair", 200, 0, 0, {"201 7", "202 5"}},
        {"a pair without jobs", 300, 0, 100, {"201 7", "202 5"}},
        {"ids above 2^31 - 1 reach the procedure as their low 32 bits", (1ul << 32) + 202, (1ul << 32) + 5, 0,
         {"201 7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::EvLogCapture log(4);
        std::string err = "caller's text";
        EXPECT_EQ(c.rc, facade->CleanCDRJobByPairId(c.pair, c.job, err, nullptr));
        EXPECT_EQ("caller's text", err);
        EXPECT_EQ(c.left, queryRows("SELECT pairId, jobId FROM AppCDRPairJob ORDER BY pairId, jobId"));
        // The success line is expected for 100 as well: finding nothing to clean is not logged as
        // a failure.
        EXPECT_TRUE(log.contains("completed successfully", "AdaptersInterfaceDB::CleanCDRJobByPairId"));
    }
}

TEST_F(ReplicationPaths, a_failed_clean_up_gives_the_database_code_and_its_text) {
    sql("INSERT INTO AppCDRPairJob (pairId, jobId) VALUES (200, 7)");
    platform::EvLogCapture log(10);
    std::string err;
    // The text armed here is what the caller must receive. Unlike the lists, which answer -1 and
    // leave the text alone, the clean-up passes on the database code and fills err.
    DBfault::failNth(DBfault::Open, 1, DB_ERR_INJECTED, "clean-up refused");
    EXPECT_EQ(DB_ERR_INJECTED, facade->CleanCDRJobByPairId(200, 7, err, nullptr));
    DBfault::reset();
    EXPECT_EQ("clean-up refused", err);
    EXPECT_TRUE(log.contains("Failed with errorCode [" + std::to_string(DB_ERR_INJECTED) + "] -[clean-up refused]",
                             "AdaptersInterfaceDB::CleanCDRJobByPairId"));
    EXPECT_FALSE(log.contains("completed successfully"));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM AppCDRPairJob"));
}

// The check is static and needs no database. The last case shows that the type is compared at full
// width: 2^32 + 600 is not taken for 600, whereas the clean-up cuts its ids to 32 bits.
TEST(StorageResourceManagementTypes, only_the_listed_agent_types_are_srm_ones) {
    const struct {
        unsigned long type;
        bool srm;
    } cases[] = {{0, true},    {600, true},  {601, true},  {602, true},  {603, false}, {604, true},
                 {607, true},  {608, false}, {649, false}, {650, true},  {651, false}, {652, true},
                 {653, false}, {1, false},   {33, false},  {(1ul << 32) + 600, false}};
    for (const auto& c : cases) EXPECT_EQ(c.srm, AdaptersInterfaceDB::isSRMappType(c.type)) << c.type;
}

}  // namespace
