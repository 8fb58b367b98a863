// Subclient property writes and removals through the factory's object and on
// a stack-built one: row by row below 1000 properties or for agent type 81,
// staged from 1000 on (told apart by the time the rows carry: staged writes
// take the backup set's dirty mark), values longer than a staging row, two
// threads staging at once (both succeed on a server; on the embedded engine
// a wait past the busy timeout answers busy with its text), failures in an
// own and in a caller's transaction, the exchanges a warmed staged write
// costs on a server, and the component properties of mailbox and document
// properties.
#include "../../support/LayerSql.h"
#include "../../support/TestDatabase.h"

#include "foundation/AppConstants.h"
#include "applib/ApplProperty.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBfault.h"
#include "db/layer/DBtran.h"
#include "db/engine/Engine.h"
#include "entities/instances/SCInterfaceDB.h"
#include "util/Settings.h"

#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" void* getLibraryInterface(int code);

namespace {

const long long kDirty = 1500000000;

class SubclientPropertyWrite : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sc.reset(static_cast<SCInterface*>(getLibraryInterface(8)));
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName) VALUES "
            "(10, 5, 33, 7, 22, 'a'), (11, 5, 33, 7, 22, 'b'), (12, 5, 81, 7, 23, 'c');"
            "INSERT INTO APP_BackupSetProp (componentNameId, attrName, attrType, attrVal, created, modified) "
            "VALUES (22, 'Subclient Dirty', 1, '1500000000', 1, 0), (23, 'Subclient Dirty', 1, '1500000000', 1, 0)");
    }
    // n properties "p<i>" = "v<i>", owned by the returned vector.
    static std::vector<ApplProperty> make(int n, const std::string& prefix = "p") {
        std::vector<ApplProperty> v;
        for (int i = 0; i < n; ++i) v.emplace_back(prefix + std::to_string(i), 1, "v" + std::to_string(i), 0);
        return v;
    }
    static std::list<const ApplProperty*> ptrs(const std::vector<ApplProperty>& v) {
        std::list<const ApplProperty*> l;
        for (const auto& p : v) l.push_back(&p);
        return l;
    }
    // Through the layer's translation: a condition may LIKE a case-blind column.
    long long n(const std::string& where) {
        return queryNumber(testdb::layerSql("SELECT COUNT(*) FROM APP_SubClientProp WHERE " + where));
    }
    std::unique_ptr<SCInterface> sc;
};

TEST_F(SubclientPropertyWrite, lists_of_1000_are_staged_unless_agent_type_81) {
    const struct {
        int subclient, count;
        bool staged;
    } cases[] = {{10, 999, false}, {11, 1000, true}, {12, 1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subclient);
        auto props = make(c.count);
        std::string err;
        int flags = -1;
        const long long before = static_cast<long long>(time(nullptr));
        ASSERT_EQ(0u, sc->setProperties(c.subclient, ptrs(props), true, err, nullptr, &flags)) << err;
        EXPECT_EQ(0x6000, flags);
        const std::string mine = "componentNameId = " + std::to_string(c.subclient) + " AND modified = 0";
        EXPECT_EQ(c.count, n(mine));
        if (c.staged) EXPECT_EQ(c.count, n(mine + " AND created = " + std::to_string(kDirty)));
        else EXPECT_EQ(c.count, n(mine + " AND created >= " + std::to_string(before)));
        EXPECT_EQ(1, n(mine + " AND attrName = 'p998' AND attrVal = 'v998'"));
    }
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_SubClientPropTemp"));
}

TEST_F(SubclientPropertyWrite, long_values_in_a_bulk_write_are_stored_whole) {
    auto props = make(1000);
    const std::string big(5000, 'x');
    props[500] = ApplProperty("big", 1, big + "'; DROP TABLE APP_SubClientProp; --", 0);
    props[501] = ApplProperty("O'Brien", 1, "it's", 0);
    std::string err;
    ASSERT_EQ(0u, sc->setProperties(11, ptrs(props), false, err, nullptr, nullptr)) << err;
    EXPECT_EQ(5000 + 35, queryNumber("SELECT LENGTH(attrVal) FROM APP_SubClientProp WHERE attrName = 'big'"));
    EXPECT_EQ(1, n("attrName = 'big' AND created = " + std::to_string(kDirty)));
    EXPECT_EQ(1, n("attrName = 'O''Brien' AND attrVal = 'it''s'"));
    EXPECT_EQ(1000, n("componentNameId = 11"));
}

// A name the table would not keep as given is refused, and nothing of the
// call is written, row by row and staged: one longer than its column (the
// procedure's parameter would cut it to 2048 characters, and two long names
// would land on one row), and one holding the character NUL (read up to it
// by the database, whole by the checks of the name). One of exactly 2048
// characters is stored whole.
TEST_F(SubclientPropertyWrite, a_name_the_table_would_not_keep_as_given_is_refused_and_nothing_written) {
    const struct {
        const char* what;
        std::string name;
        const char* refusedWith;  // null: stored whole
    } names[] = {
        {"10000 characters", std::string(10000, 'n'), "longer than its type"},
        {"2049 characters", std::string(2049, 'n'), "longer than its type"},
        {"a NUL inside", std::string("Name\0x", 6), "character NUL"},
        {"2048 characters", std::string(2048, 'n'), nullptr},
    };
    for (const auto& c : names) {
        for (int count : {3, 1000}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(count) + " properties");
            sql("DELETE FROM APP_SubClientProp");
            auto props = make(count);
            props[1] = ApplProperty(c.name, 1, "v", 0);
            std::string err;
            const unsigned int rc = sc->setProperties(11, ptrs(props), true, err, nullptr, nullptr);
            if (!c.refusedWith) {
                EXPECT_EQ(0u, rc) << err;
                EXPECT_EQ(count, n("componentNameId = 11"));
                EXPECT_EQ(2048, queryNumber("SELECT MAX(LENGTH(attrName)) FROM APP_SubClientProp"));
                continue;
            }
            EXPECT_NE(0u, rc);
            EXPECT_NE(std::string::npos, err.find(c.refusedWith)) << err;
            EXPECT_EQ(0, n("componentNameId = 11"));
        }
    }
}

// The exchanges with a database server a staged write of 1000 properties costs
// once the plans are kept, two writes warming the connection (none on the
// embedded engine): the figures of today's layer, so that a change that adds
// one shows here. The subclient's row with the BEGIN and the backup set's dirty
// mark; the rows staged (one statement) in front of the merge procedure, run
// on the server as its routine (its claim, the owner's check, the retiring
// update, the insert, the staging table emptied) with the COMMIT behind it,
// the call ending the work. The procedure is only ever called after its transaction
// staged rows: its definition, kept from the first call, is not read again.
TEST_F(SubclientPropertyWrite, a_warmed_staged_write_costs_the_exchanges_counted_here) {
    const krdb::engine::Engine& engine = krdb::engine::current();
    const bool server = std::string(engine.name()) != "sqlite";
    std::string err;
    sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName) VALUES "
        "(13, 5, 33, 7, 22, 'd')");
    auto first = make(1000);
    ASSERT_EQ(0u, sc->setProperties(11, ptrs(first), true, err, nullptr, nullptr)) << err;  // keeps the plans
    ASSERT_EQ(0u, sc->setProperties(13, ptrs(first), true, err, nullptr, nullptr)) << err;
    const struct {
        const char* what;
        int subclient;
        const char* prefix;
        unsigned long long exchanges;  // on a server
    } cases[] = {
        {"every name new to the subclient", 10, "p", 2},
        {"every name's value changed, its earlier row retired", 11, "q", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto props = make(1000);
        for (auto& p : props) p = ApplProperty(p.getName(), 1, std::string(c.prefix) + p.getValue(), 0);
        const unsigned long long before = engine.roundTrips();
        ASSERT_EQ(0u, sc->setProperties(c.subclient, ptrs(props), true, err, nullptr, nullptr)) << err;
        EXPECT_EQ(server ? c.exchanges : 0u, engine.roundTrips() - before);
        EXPECT_EQ(1000, n("componentNameId = " + std::to_string(c.subclient) + " AND modified = 0 AND attrVal LIKE '" +
                          c.prefix + "v%'"));
    }
    // A staged removal of every name, history kept, after one that kept its
    // plans: the agent type's read with the BEGIN and the dirty mark; the
    // names staged (one statement) in front of the removal procedure as the
    // server's routine, with the COMMIT behind it.
    ASSERT_EQ(0u, sc->removeProperties(13, ptrs(first), true, err, nullptr, nullptr)) << err;
    const unsigned long long before = engine.roundTrips();
    ASSERT_EQ(0u, sc->removeProperties(11, ptrs(first), true, err, nullptr, nullptr)) << err;
    EXPECT_EQ(server ? 2u : 0u, engine.roundTrips() - before);
    EXPECT_EQ(0, n("componentNameId = 11 AND modified = 0"));
}

// A database made by an older build keeps a staging table whose ids are
// never given twice: a bulk write on it answers as on the current table, and
// completing the database (manage_config_db over it) makes the table again
// in the current form, keeping a row left in it and its index.
TEST_F(SubclientPropertyWrite, an_older_staging_table_answers_alike_and_is_made_again_when_completed) {
    // The older form differs only in the embedded engine's own id counter
    // (AUTOINCREMENT), read from its catalogue.
    if (testdb::onServer()) GTEST_SKIP() << "the older staging table is a form of the embedded engine only";
    sql("DROP TABLE APP_SubClientPropTemp;"
        "CREATE TABLE \"APP_SubClientPropTemp\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT,"
        " \"attrName\" TEXT COLLATE KRNOCASE DEFAULT '', \"attrType\" INTEGER DEFAULT 0,"
        " \"attrVal\" TEXT COLLATE KRNOCASE DEFAULT '');"
        "CREATE INDEX \"APP_SubClientPropTemp_name\" ON \"APP_SubClientPropTemp\" (\"attrName\", \"id\")");
    const std::string older =
        "SELECT COUNT(*) FROM sqlite_master WHERE name = 'APP_SubClientPropTemp' AND sql LIKE '%AUTOINCREMENT%'";
    // 1000 properties with p3 staged twice (the later value wins) in place of p10.
    auto props = make(1000);
    props[10] = ApplProperty("P3", 2, "later", 0);
    auto write = [&](int subclient) {
        std::string err;
        ASSERT_EQ(0u, sc->setProperties(subclient, ptrs(props), true, err, nullptr, nullptr)) << err;
        ASSERT_EQ(0u, sc->setProperties(subclient, ptrs(props), true, err, nullptr, nullptr)) << err;
        EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_SubClientPropTemp"));
    };
    auto rows = [&](int subclient) {
        return queryRows("SELECT attrName, attrType, attrVal, created, modified FROM APP_SubClientProp"
                         " WHERE componentNameId = " + std::to_string(subclient) + " ORDER BY id");
    };
    write(10);
    ASSERT_EQ(1, queryNumber(older));
    sql("INSERT INTO APP_SubClientPropTemp (id, attrName, attrType, attrVal) VALUES (41, 'left', 1, 'over')");
    std::string e;
    ASSERT_TRUE(krdb::createDatabase(path(), e)) << e;
    EXPECT_EQ(0, queryNumber(older));
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM sqlite_sequence WHERE name = 'APP_SubClientPropTemp'"));
    EXPECT_EQ((std::vector<std::string>{"41 left 1 over"}), queryRows("SELECT * FROM APP_SubClientPropTemp"));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index'"
                             " AND name = 'APP_SubClientPropTemp_name'"));
    sql("DELETE FROM APP_SubClientPropTemp");
    write(11);
    const std::vector<std::string> older10 = rows(10);
    ASSERT_EQ(999u, older10.size());
    EXPECT_EQ(older10, rows(11));
    EXPECT_EQ(1, n("componentNameId = 11 AND attrName = 'p3' AND attrType = 2 AND attrVal = 'later' AND modified = 0"));
    EXPECT_EQ(0, n("componentNameId = 11 AND attrName = 'p10'"));
    // Completing the current form again changes nothing.
    ASSERT_TRUE(krdb::createDatabase(path(), e)) << e;
    EXPECT_EQ(0, queryNumber(older));
}

TEST_F(SubclientPropertyWrite, unchanged_values_leave_the_change_flags_at_0) {
    auto props = make(3);
    std::string err;
    int flags = -1;
    ASSERT_EQ(0u, sc->setProperties(10, ptrs(props), true, err, nullptr, &flags)) << err;
    EXPECT_EQ(0x6000, flags);
    ASSERT_EQ(0u, sc->setProperties(10, ptrs(props), true, err, nullptr, &flags)) << err;
    EXPECT_EQ(0, flags);
    EXPECT_EQ(3, n("componentNameId = 10"));
}

TEST_F(SubclientPropertyWrite, two_threads_staging_at_once_keep_their_own_rows) {
    // Two subclients of one backup set, written at once. On the embedded
    // engine one waits for the other's write lock, and should it wait past
    // the busy timeout the busy code goes back with its text and nothing of
    // it stays. On a server both run side by side, each seeing only its own
    // staged rows and claiming only its own subclient: both succeed.
    auto a = make(1200, "a");
    auto b = make(1200, "b");
    unsigned int ra = 1, rb = 1;
    std::string ea, eb;
    std::thread ta([&] {
        SCInterfaceDB db;
        ra = db.setProperties(10, ptrs(a), true, ea, nullptr, nullptr);
    });
    std::thread tb([&] {
        SCInterfaceDB db;
        rb = db.setProperties(11, ptrs(b), true, eb, nullptr, nullptr);
    });
    ta.join();
    tb.join();
    const struct {
        unsigned int rc;
        const std::string& err;
        const char* mine;
        const char* other;
    } sides[] = {{ra, ea, "componentNameId = 10 AND attrName LIKE 'a%'", "componentNameId = 10 AND attrName LIKE 'b%'"},
                 {rb, eb, "componentNameId = 11 AND attrName LIKE 'b%'", "componentNameId = 11 AND attrName LIKE 'a%'"}};
    for (const auto& side : sides) {
        SCOPED_TRACE(side.mine);
        if (testdb::onServer()) {
            EXPECT_EQ(0u, side.rc) << side.err;
        }
        if (side.rc == 0) {
            EXPECT_EQ(1200, n(side.mine));
        } else {
            EXPECT_EQ(static_cast<unsigned int>(DB_ERR_BUSY), side.rc) << side.err;
            EXPECT_FALSE(side.err.empty());
            EXPECT_EQ(0, n(side.mine));
        }
        EXPECT_EQ(0, n(side.other));
    }
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_SubClientPropTemp"));
}

TEST_F(SubclientPropertyWrite, a_conflict_lost_by_the_staged_procedure_runs_the_operation_again) {
    // The procedure that applies the staged rows (its open is the third of
    // the call) loses a conflict once: the operation runs again and stores
    // everything; with no run left the busy code goes back with its text
    // and nothing is stored.
    auto props = make(1000);
    for (const char* runsAgain : {"3", "0"}) {
        SCOPED_TRACE(std::string("dConflictRetries = ") + runsAgain);
        platform::Settings::set("Database", "dConflictRetries", runsAgain);
        const bool retried = std::string(runsAgain) != "0";
        struct {
            const char* what;
            bool removes;  // the rows are there before, and gone after a run that succeeds
            std::function<unsigned int(std::string&)> call;
        } cases[] = {
            {"setProperties", false,
             [&](std::string& e) { return sc->setProperties(11, ptrs(props), true, e, nullptr, nullptr); }},
            {"removeProperties", true,
             [&](std::string& e) { return sc->removeProperties(11, ptrs(props), false, e, nullptr, nullptr); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // The removal has the rows to remove; the write starts from none.
            sql("DELETE FROM APP_SubClientProp");
            std::string err;
            if (c.removes) {
                ASSERT_EQ(0u, sc->setProperties(11, ptrs(props), true, err, nullptr, nullptr)) << err;
            }
            krdb::DBfault::failNth(krdb::DBfault::Open, 3, DB_ERR_BUSY, "injected conflict");
            const unsigned int rc = c.call(err);
            krdb::DBfault::reset();
            if (retried) {
                EXPECT_EQ(0u, rc) << err;
            } else {
                EXPECT_EQ(static_cast<unsigned int>(DB_ERR_BUSY), rc) << err;
                EXPECT_NE(std::string::npos, err.find("injected conflict")) << err;
            }
            EXPECT_EQ(retried != c.removes ? 1000 : 0, n("componentNameId = 11 AND modified = 0"));
        }
    }
    platform::Settings::unset("Database", "dConflictRetries");
}

TEST_F(SubclientPropertyWrite, failures_commit_nothing) {
    const struct {
        const char* what;
        int count;
        krdb::DBfault::Op op;
        int nth;
    } cases[] = {
        {"row by row, third procedure read", 5, krdb::DBfault::Open, 4},
        {"staged, fifth staging insert", 1000, krdb::DBfault::Insert, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto props = make(c.count);
        for (bool callerTran : {false, true}) {
            krdb::DBfault::failNth(c.op, c.nth);
            std::string err;
            if (callerTran) {
                DBtran tran(true);
                EXPECT_NE(0u, sc->setProperties(11, ptrs(props), true, err, &tran, nullptr));
                EXPECT_EQ(0, n("componentNameId = 11")) << "the caller's transaction stays uncommitted";
                tran.rollbackTran();
            } else {
                EXPECT_NE(0u, sc->setProperties(11, ptrs(props), true, err, nullptr, nullptr));
            }
            EXPECT_FALSE(err.empty());
            EXPECT_EQ(0, n("componentNameId = 11"));
            krdb::DBfault::reset();
        }
    }
    // An unknown subclient: the procedure refuses, nothing is written.
    auto one = make(1);
    std::string err;
    EXPECT_NE(0u, sc->setProperties(999, ptrs(one), true, err, nullptr, nullptr));
    EXPECT_FALSE(err.empty());
    auto many = make(1000);
    err.clear();
    EXPECT_EQ(static_cast<unsigned int>(-1), sc->setProperties(999, ptrs(many), true, err, nullptr, nullptr));
    EXPECT_NE(std::string::npos, err.find("Subclient [999] does not exist.")) << "the procedure's refusal, in its words: "
                                                                              << err;
    EXPECT_EQ(0, n("componentNameId = 999"));
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_SubClientPropTemp"));
}

TEST_F(SubclientPropertyWrite, mailbox_and_document_properties_write_their_component_properties) {
    // Entries are escaped (a blank as "+1"); the no-value entry stands for
    // the empty text; missing entries are empty.
    const std::string mailbox = "smtp@x|one|two+1words|" + no_value_prop + "|four|five|{GUID}";
    const struct {
        int type;
        const char* value;
        const char* expected;  // "property=text" in property order
    } cases[] = {
        {111, mailbox.c_str(), "7:1100=smtp@x 7:1101=two words 7:1102= 7:1103={GUID}"},
        {101, "a|b|c", "9:1400=c 9:1401= 9:1402="},
        {101, "0|1|2|3|4|5|6|7|8", "9:1400=2 9:1401=6 9:1402=7"},
        {1, "a|b|c|d", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        sql("DELETE FROM APP_SubClientProp; DELETE FROM APP_ComponentProp");
        std::vector<ApplProperty> props{ApplProperty("structured", c.type, c.value, 0), ApplProperty("next", 1, "n", 0)};
        std::string err;
        ASSERT_EQ(0u, sc->setProperties(10, ptrs(props), true, err, nullptr, nullptr)) << err;
        const long long propId =
            queryNumber("SELECT id FROM APP_SubClientProp WHERE attrName = 'structured' AND modified = 0");
        std::string got;
        for (const std::string& r : queryRows("SELECT componentType || ':' || propertyTypeId || '=' || stringVal FROM "
                                              "APP_ComponentProp WHERE componentId = " + std::to_string(propId) +
                                              " AND dataType = 1 AND modified = 0 ORDER BY propertyTypeId"))
            got += (got.empty() ? "" : " ") + r;
        EXPECT_EQ(c.expected, got);
        EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_ComponentProp WHERE componentId <> " + std::to_string(propId)));
    }
}

TEST_F(SubclientPropertyWrite, staged_writes_write_no_component_properties) {
    auto props = make(1000);
    props[3] = ApplProperty("mailbox", 111, "a|b|c|d|e|f|g", 0);
    std::string err;
    ASSERT_EQ(0u, sc->setProperties(11, ptrs(props), true, err, nullptr, nullptr)) << err;
    EXPECT_EQ(1, n("attrName = 'mailbox' AND attrType = 111"));
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_ComponentProp"));
}

TEST_F(SubclientPropertyWrite, a_failing_component_write_ends_the_call_with_its_code) {
    // The opens: the subclient's row, the first property's procedure, then
    // the read of its first component property (failed); the later property
    // would succeed, and must not hide the failure.
    std::vector<ApplProperty> props{ApplProperty("mailbox", 111, "a|b|c|d|e|f|g", 0), ApplProperty("next", 1, "n", 0)};
    for (bool callerTran : {false, true}) {
        SCOPED_TRACE(callerTran);
        krdb::DBfault::failNth(krdb::DBfault::Open, 3);
        std::string err;
        if (callerTran) {
            DBtran tran(true);
            EXPECT_EQ(static_cast<unsigned int>(DB_ERR_INJECTED), sc->setProperties(10, ptrs(props), true, err, &tran, nullptr));
            EXPECT_EQ(0, n("componentNameId = 10")) << "the caller's transaction stays uncommitted";
            tran.rollbackTran();
        } else {
            EXPECT_EQ(static_cast<unsigned int>(DB_ERR_INJECTED), sc->setProperties(10, ptrs(props), true, err, nullptr, nullptr));
        }
        krdb::DBfault::reset();
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(0, n("componentNameId = 10"));
        EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_ComponentProp"));
    }
}

TEST_F(SubclientPropertyWrite, removals_by_objects_and_by_names) {
    const struct {
        const char* what;
        int count;
        bool preservePIT;
        bool byNames;
        bool staged;
    } cases[] = {
        {"objects, history kept", 3, true, false, false},
        {"objects, deleted", 3, false, false, false},
        {"names, history kept", 3, true, true, false},
        {"names, deleted", 3, false, true, false},
        {"staged objects, history kept", 1000, true, false, true},
        {"staged objects, deleted", 1000, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sql("DELETE FROM APP_SubClientProp");
        auto props = make(c.count);
        props.emplace_back("not there", 1, "", 0);  // no current row: no error
        std::string err;
        ASSERT_EQ(0u, sc->setProperties(10, ptrs(props), false, err, nullptr, nullptr)) << err;
        const long long before = static_cast<long long>(time(nullptr));
        sql("DELETE FROM APP_SubClientProp WHERE attrName = 'not there'");
        int flags = -1;
        unsigned int rc;
        if (c.byNames) {
            std::list<std::string> names;
            for (const auto& p : props) names.push_back(p.getName());
            rc = sc->removeProperties(10, names, c.preservePIT, err, nullptr, &flags);
        } else {
            rc = sc->removeProperties(10, ptrs(props), c.preservePIT, err, nullptr, &flags);
        }
        ASSERT_EQ(0u, rc) << err;
        EXPECT_EQ(0x6000, flags);
        EXPECT_EQ(0, n("modified = 0"));
        const long long kept = n("modified <> 0");
        EXPECT_EQ(c.preservePIT ? c.count : 0, kept);
        if (c.preservePIT) {
            EXPECT_EQ(c.count, n(c.staged ? "modified = " + std::to_string(kDirty)
                                          : "modified >= " + std::to_string(before)));
        }
    }
    std::string err;
    EXPECT_EQ(0u, sc->removeProperties(10, std::list<std::string>(), true, err, nullptr, nullptr));
}

}  // namespace
