// Job-control and table filters of the server interface on a real database:
// new ids from the insert itself, renames that keep the owner, refused long
// names, the list, removals with and without security associations, the
// table-filter procedure's inputs and its missing answer, and the caller's
// transaction left to the caller.
#include "../support/CallersTransaction.h"
#include "../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "event/EvEvent.h"
#include "server/ServerInterfaceDB.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

using krdb::DBfault;

// Builds a record from positional values. In the tests below, id 0 makes setJobCtrlFilter insert a
// new row, and any other id addresses the stored row with that id.
JobCtrlFilterInfo filter(long long id, long long userId, long long opType, long long flag, const std::string& name,
                         const std::string& xml = "") {
    JobCtrlFilterInfo f;
    f.id = id;
    f.userId = userId;
    f.opType = opType;
    f.flag = flag;
    f.name = name;
    f.entityAssocXML = xml;
    return f;
}

class ServerFiltersTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        server.reset(new ServerInterfaceDB());
    }
    // Stores a filter through the server and returns the id it reports. gtest's ASSERT macros need
    // a void function, so a failed save is recorded by EXPECT and the test goes on with whatever
    // id holds, -1 if the call did not set it.
    int saved(const JobCtrlFilterInfo& f) {
        int id = -1;
        EXPECT_EQ(0u, server->setJobCtrlFilter(f, err, id, nullptr)) << err;
        return id;
    }
    std::string row(int id) {
        auto rows = queryRows("SELECT name, userId, opType, flag, COALESCE(entityAssocXML, 'NULL') FROM APP_JobCtrlFilter"
                              " WHERE id = " + std::to_string(id));
        return rows.empty() ? "<none>" : rows[0];
    }
    // The default condition holds for every row, so the statement stays valid when the caller only
    // wants the table's size.
    long long count(const std::string& table, const std::string& where = "1 = 1") {
        return queryNumber("SELECT COUNT(*) FROM " + table + " WHERE " + where);
    }
    // Writes the association directly to the table. The tests use entity type 173 with filter ids,
    // and type 3 for an entity that merely shares an id number.
    void associate(int entityType, int entityId, int userId) {
        sql("INSERT INTO AppSecurityAssociation (entityType, entityId, userId) VALUES (" + std::to_string(entityType) +
            ", " + std::to_string(entityId) + ", " + std::to_string(userId) + ")");
    }

    std::unique_ptr<ServerInterfaceDB> server;
    // A marker rather than an empty string, so that a test can tell an error text left alone from
    // one that was overwritten with nothing.
    std::string err = "untouched";
};

TEST_F(ServerFiltersTest, a_new_filter_gets_its_own_rows_id_when_an_older_one_shares_name_user_and_flag) {
    // Row 7 differs from the new filter only in operation type and XML. A lookup of the new id by
    // name, user and flag could return 7 instead of the inserted row's id.
    sql("INSERT INTO APP_JobCtrlFilter (id, name, userId, opType, flag) VALUES (7, 'daily', 5, 1, 2)");
    int id = saved(filter(0, 5, 9, 2, "daily", "<e/>"));
    EXPECT_GT(id, 7);
    EXPECT_EQ("daily 5 9 2 <e/>", row(id));
    EXPECT_EQ("daily 5 1 2 NULL", row(7));
}

TEST_F(ServerFiltersTest, a_change_renames_the_stored_filter_and_keeps_its_owner) {
    int id = saved(filter(0, 5, 1, 2, "first"));
    int newId = -1;
    // User 99 is sent, yet the stored owner stays 5; name, operation type, flag and XML all
    // change. The quotes in the name and the XML must reach the table intact.
    EXPECT_EQ(0u, server->setJobCtrlFilter(filter(id, 99, 3, 4, "O'Brien's", "<e n='x'/>"), err, newId, nullptr))
        << err;
    EXPECT_EQ(id, newId);
    EXPECT_EQ("O'Brien's 5 3 4 <e n='x'/>", row(id));
    EXPECT_EQ("untouched", err);
}

TEST_F(ServerFiltersTest, a_change_of_an_id_that_is_not_stored_gives_100_and_writes_nothing) {
    int newId = -1;
    EXPECT_EQ(100u, server->setJobCtrlFilter(filter(41, 5, 1, 2, "x"), err, newId, nullptr));
    // The output id keeps its starting value and the table stays empty, so a change that finds no
    // row does not turn into an insert.
    EXPECT_EQ(-1, newId);
    EXPECT_NE("untouched", err);
    EXPECT_EQ(0, count("APP_JobCtrlFilter"));
}

TEST_F(ServerFiltersTest, a_name_longer_than_its_column_is_refused_before_anything_is_written) {
    int id = saved(filter(0, 5, 1, 2, "kept"));
    struct Case {
        long long id;
        size_t length;
        // Both sides of the limit, for an insert and for a change: 2049 characters are refused,
        // 2048 are stored.
        unsigned int rc;
    } cases[] = {{0, 2049, kRecordTextTooLong}, {id, 2049, kRecordTextTooLong}, {0, 2048, 0}, {id, 2048, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id) + ", length " + std::to_string(c.length));
        // Taken before the call, so that a refusal can be shown to add no row and to leave the
        // existing one as it was.
        const long long before = count("APP_JobCtrlFilter");
        const std::string stored = row(id);
        int newId = -1;
        std::string e;
        EXPECT_EQ(c.rc, server->setJobCtrlFilter(filter(c.id, 5, 1, 2, std::string(c.length, 'n')), e, newId, nullptr));
        if (c.rc == 0) {
            // The length is measured in the database, which would expose a name that was accepted
            // but cut short.
            EXPECT_EQ(static_cast<long long>(c.length), queryNumber("SELECT LENGTH(name) FROM APP_JobCtrlFilter WHERE id = " +
                                                                    std::to_string(newId)));
            continue;
        }
        EXPECT_NE(std::string::npos, e.find("name")) << e;
        EXPECT_EQ(-1, newId);
        EXPECT_EQ(before, count("APP_JobCtrlFilter"));
        EXPECT_EQ(stored, row(id));
    }
}

TEST_F(ServerFiltersTest, the_list_appends_sign_extends_and_shows_a_missing_entity_xml_as_empty) {
    std::list<JobCtrlFilterInfo> list;
    EXPECT_EQ(0u, server->getJobCtrlFilterlList(list, err, nullptr)) << err;
    EXPECT_TRUE(list.empty());

    // An entry already in the list must stay in front, which makes three entries after two rows
    // are read.
    list.push_back(filter(1000, 0, 0, 0, "caller's"));
    // The low 32 bits of 0x1FFFFFFFF are all ones, so the operation type comes back as the signed
    // value -1 and not as 4294967295.
    int a = saved(filter(0, 5, 0x1FFFFFFFFLL, 2, "a", "<x/>"));
    sql("INSERT INTO APP_JobCtrlFilter (name, userId, opType, flag) VALUES ('no xml', 6, 1, 0)");
    EXPECT_EQ(0u, server->getJobCtrlFilterlList(list, err, nullptr)) << err;
    // ASSERT stops the test here, because the iterator steps below would run past the end of a
    // shorter list.
    ASSERT_EQ(3u, list.size());
    auto it = list.begin();
    EXPECT_EQ("caller's", it->name);
    ++it;
    EXPECT_EQ(a, it->id);
    EXPECT_EQ(5, it->userId);
    EXPECT_EQ(-1, it->opType);
    EXPECT_EQ("<x/>", it->entityAssocXML);
    ++it;
    EXPECT_EQ("no xml", it->name);
    EXPECT_EQ("", it->entityAssocXML);
    EXPECT_EQ("untouched", err);
}

TEST_F(ServerFiltersTest, the_list_removal_skips_id_0_accepts_unknown_ids_and_keeps_security_associations) {
    int a = saved(filter(0, 5, 1, 2, "a"));
    int b = saved(filter(0, 5, 1, 2, "b"));
    associate(173, a, 6);
    // The id 0 entry carries exactly b's name, user, operation type and flag, yet b must survive.
    // The entry for a has only its id filled in and still removes a, so the id alone selects the
    // row.
    std::list<JobCtrlFilterInfo> gone = {filter(0, 5, 1, 2, "b"), filter(999, 0, 0, 0, ""), filter(a, 0, 0, 0, "")};
    EXPECT_EQ(0u, server->removeJobCtrlFilterlList(gone, err, nullptr)) << err;
    EXPECT_EQ("<none>", row(a));
    EXPECT_EQ("b 5 1 2 ", row(b));
    // The association outlives its filter here, whereas removeTableFilter deletes both.
    EXPECT_EQ(1, count("AppSecurityAssociation", "entityId = " + std::to_string(a)));
    EXPECT_EQ("untouched", err);
}

TEST_F(ServerFiltersTest, table_filters_reach_the_procedure_as_flag_operation_type_and_user) {
    // The users must exist: for an id that names no user the call fails with 0x230006EC instead of
    // giving an empty list.
    sql("INSERT INTO UMUsers (id, name) VALUES (1, 'one'), (2, 'two'), (3, 'three')");
    sql("INSERT INTO APP_JobCtrlFilter (id, name, userId, opType, flag, entityAssocXML) VALUES"
        " (1, 'match', 1, 2, 3, '<a x=\"1\"/>'), (2, 'swapped', 1, 3, 2, NULL), (3, 'reversed', 3, 2, 1, NULL),"
        " (4, 'O''Brien & <co>', 1, 2, 3, NULL), (5, 'shared', 2, 2, 3, NULL)");
    // Filter 5 belongs to user 2 and filter 2 to user 1. These associations make them visible to
    // users 1 and 3 as well.
    associate(173, 5, 1);
    associate(173, 2, 3);
    struct Case {
        int first, second, third;
        std::vector<std::string> names;
    } cases[] = {
        {1, 2, 3, {"name=\"match\"", "name=\"O&apos;Brien &amp; &lt;co&gt;\"", "name=\"shared\""}},
        {3, 2, 1, {"name=\"reversed\""}},
        {3, 0, 0, {"name=\"swapped\"", "name=\"reversed\""}},
        {2, 9, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ", " + std::to_string(c.second) + ", " + std::to_string(c.third));
        std::string xml = "caller's";
        EXPECT_EQ(0u, server->getTableFiltersList(c.first, c.second, c.third, xml, err, nullptr)) << err;
        // Position 0 means the caller's earlier text was replaced, not appended to. The list
        // element is there even when no filter matches.
        EXPECT_EQ(0u, xml.find("<App_TableFilterList userId=\"" + std::to_string(c.first) + "\">")) << xml;
        size_t filters = 0;
        for (size_t p = xml.find("<filter "); p != std::string::npos; p = xml.find("<filter ", p + 1)) ++filters;
        // Counting the elements catches an extra filter, which the search for expected names below
        // would miss.
        EXPECT_EQ(c.names.size(), filters) << xml;
        size_t last = 0;
        for (const std::string& n : c.names) {
            size_t at = xml.find(n);
            EXPECT_NE(std::string::npos, at) << n << " in " << xml;
            EXPECT_GE(at, last) << n << " out of order in " << xml;
            last = at;
        }
    }
    std::string xml;
    EXPECT_EQ(0u, server->getTableFiltersList(1, 2, 3, xml, err, nullptr));
    // The stored XML travels inside an attribute value, so its angle brackets and quotes must
    // arrive escaped.
    EXPECT_NE(std::string::npos, xml.find("entityAssocXML=\"&lt;a x=&quot;1&quot;/&gt;\"")) << xml;
}

TEST_F(ServerFiltersTest, a_table_filter_read_without_an_answer_gives_0x230006EC_and_changes_nothing) {
    sql("INSERT INTO UMUsers (id, name) VALUES (1, 'one')");
    struct Case {
        const char* what;
        int user;
        bool injectFailure;
    } cases[] = {{"a user id that names no user", 77, false}, {"a failing procedure", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the second case injects a fault; the first gets no answer because user 77 does not
        // exist. Both must end in the same code, with the caller's XML and error text left as they
        // were.
        if (c.injectFailure) DBfault::failNth(DBfault::Open, 1);
        std::string xml = "caller's";
        EXPECT_EQ(0x230006ECu, server->getTableFiltersList(c.user, 0, 0, xml, err, nullptr));
        EXPECT_EQ("caller's", xml);
        EXPECT_EQ("untouched", err);
        DBfault::reset();
    }
    char text[200];
    EvEvent::evPrintf(text, sizeof text, kProcedureCallFailed);
    EXPECT_EQ(std::string::npos, std::string(text).find("Event 0x")) << text;
}

TEST_F(ServerFiltersTest, removing_a_table_filter_removes_its_row_and_only_its_security_associations) {
    int a = saved(filter(0, 5, 1, 2, "a"));
    int b = saved(filter(0, 5, 1, 2, "b"));
    associate(173, a, 6);
    associate(173, a, 7);
    associate(173, b, 6);
    associate(3, a, 6);  // another kind of entity with the same id
    // The association rows of a for both users go with it. Those of b, and the type 3 row with a's
    // id number, must stay, so the delete has to match on type and id together.
    EXPECT_EQ(0u, server->removeTableFilter(a, 12345, err, nullptr)) << err;
    EXPECT_EQ("<none>", row(a));
    EXPECT_EQ(0, count("AppSecurityAssociation", "entityType = 173 AND entityId = " + std::to_string(a)));
    EXPECT_EQ(1, count("AppSecurityAssociation", "entityType = 173 AND entityId = " + std::to_string(b)));
    EXPECT_EQ(1, count("AppSecurityAssociation", "entityType = 3"));
    EXPECT_EQ("untouched", err);
}

TEST_F(ServerFiltersTest, removing_a_table_filter_that_is_not_stored_gives_100_and_runs_no_procedure) {
    associate(173, 999, 6);  // left behind by someone else: only the procedure would remove it
    EXPECT_EQ(100u, server->removeTableFilter(999, 0, err, nullptr));
    EXPECT_NE("untouched", err);
    EXPECT_EQ(1, count("AppSecurityAssociation"));
}

TEST_F(ServerFiltersTest, a_failing_security_delete_gives_0x230006EC_and_takes_the_row_deletion_back) {
    int a = saved(filter(0, 5, 1, 2, "a"));
    associate(173, a, 6);
    // The injected fault hits the first open, which is the delete of the associations. The caller
    // gets 0x230006EC rather than the database's own code, and the database's text follows the
    // filter's id in err.
    DBfault::failNth(DBfault::Open, 1, DB_ERR_INJECTED, "refused by the test");
    EXPECT_EQ(0x230006ECu, server->removeTableFilter(a, 0, err, nullptr));
    // Cleared before the checks, so that no fault is left armed for the helpers' own queries.
    DBfault::reset();
    EXPECT_EQ("Failed to delete the security associations of table filter [" + std::to_string(a) +
                  "]: refused by the test",
              err);
    // Row and association are both still there, so the two deletions stand or fall together.
    EXPECT_EQ("a 5 1 2 ", row(a));
    EXPECT_EQ(1, count("AppSecurityAssociation"));
    // A conflict lost there runs the whole removal again, which then holds.
    DBfault::failNth(DBfault::Open, 1, DB_ERR_BUSY, "lost to another writer");
    EXPECT_EQ(0u, server->removeTableFilter(a, 0, err, nullptr)) << err;
    DBfault::reset();
    EXPECT_EQ(0, count("AppSecurityAssociation"));
}

TEST_F(ServerFiltersTest, a_callers_transaction_is_left_to_the_caller) {
    int a = saved(filter(0, 5, 1, 2, "a"));
    int b = saved(filter(0, 5, 1, 2, "b"));
    // Without this user, getTableFiltersList(5, ...) below would fail for lack of an answer.
    sql("INSERT INTO UMUsers (id, name) VALUES (5, 'five')");
    // Gives removeTableFilter an association to delete, so both of its deletions take place inside
    // the caller's transaction.
    associate(173, b, 6);
    std::list<JobCtrlFilterInfo> list;
    std::string xml;
    int newId = 0;
    // Each call receives the caller's transaction t where the other tests pass nullptr. The two
    // removals work on different filters, b and a, so neither depends on a row the other has
    // deleted.
    expectCallersTransactionKept(path(), {
        {"setJobCtrlFilter new", [&](DBtran* t) { return server->setJobCtrlFilter(filter(0, 5, 1, 2, "c"), err, newId, t); }},
        {"setJobCtrlFilter change", [&](DBtran* t) { return server->setJobCtrlFilter(filter(a, 5, 1, 2, "a2"), err, newId, t); }},
        {"getJobCtrlFilterlList", [&](DBtran* t) { return server->getJobCtrlFilterlList(list, err, t); }, kReads},
        {"getTableFiltersList", [&](DBtran* t) { return server->getTableFiltersList(5, 0, 0, xml, err, t); }, kReads},
        {"removeTableFilter", [&](DBtran* t) { return server->removeTableFilter(b, 0, err, t); }},
        {"removeJobCtrlFilterlList", [&](DBtran* t) { return server->removeJobCtrlFilterlList({filter(a, 0, 0, 0, "")}, err, t); }},
    });
}

}  // namespace
