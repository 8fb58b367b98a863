// Client property writing and removal through the factory object on a real
// database: versioned writes with and without preservePIT and their change
// flags, a failing second property (own and caller's transaction), the
// procedure's refusal of an unknown client, removal by object and by name in
// both modes, apostrophes.
#include "ClientTestSupport.h"

#include "app/ApplProperty.h"
#include "db/DBcodes.h"
#include "db/DBtran.h"

#include <list>

namespace {

using krdb::DBfault;

class ClientProperties : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        sql("INSERT INTO APP_Client (id, name) VALUES (7, 'c7');");
    }
    unsigned int set(std::initializer_list<ApplProperty> props, bool pit, int* flags, void* tran = nullptr) {
        held.assign(props.begin(), props.end());
        std::list<const ApplProperty*> l;
        for (const auto& p : held) l.push_back(&p);
        return clients->setProperties(7, l, pit, err, tran, flags);
    }
    long long rows(const std::string& where) {
        return number("SELECT COUNT(*) FROM APP_ClientProp WHERE componentNameId = 7 AND " + where);
    }
    std::list<ApplProperty> held;
};

TEST_F(ClientProperties, versioned_writes_and_their_change_flags) {
    int flags = -1;
    ASSERT_EQ(0u, set({ApplProperty("O'Neil's", 1, "v'1", 0), ApplProperty("other", 2, "x", 0)}, true, &flags))
        << err;
    EXPECT_EQ(4096, flags);
    EXPECT_EQ(1, rows("attrName = 'O''Neil''s' AND attrVal = 'v''1' AND modified = 0"));

    ASSERT_EQ(0u, set({ApplProperty("O'Neil's", 1, "v'1", 0)}, true, &flags)) << err;
    EXPECT_EQ(0, flags) << "an unchanged value is no change";

    ASSERT_EQ(0u, set({ApplProperty("O'Neil's", 1, "v2", 0)}, true, &flags)) << err;
    EXPECT_EQ(4096, flags);
    EXPECT_EQ(2, rows("attrName = 'O''Neil''s'"));
    EXPECT_EQ(1, rows("attrName = 'O''Neil''s' AND attrVal = 'v2' AND modified = 0"));

    ASSERT_EQ(0u, set({ApplProperty("other", 2, "y", 0)}, false, &flags)) << err;
    EXPECT_EQ(4096, flags);
    EXPECT_EQ(1, rows("attrName = 'other'"));
    EXPECT_EQ(1, rows("attrName = 'other' AND attrVal = 'y' AND modified = 0"));

    ASSERT_EQ(0u, set({}, true, &flags)) << err;
    EXPECT_EQ(0, flags);
}

TEST_F(ClientProperties, a_failing_second_property_keeps_nothing) {
    DBfault::failNth(DBfault::Open, 2);
    err = "untouched";
    EXPECT_EQ(static_cast<unsigned>(DB_ERR_INJECTED),
              set({ApplProperty("first", 1, "1", 0), ApplProperty("second", 1, "2", 0)}, false, nullptr));
    EXPECT_NE("untouched", err);
    DBfault::reset();
    EXPECT_EQ(0, rows("1 = 1"));

    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    ASSERT_EQ(0u, set({ApplProperty("first", 1, "1", 0)}, false, nullptr, &tran)) << err;
    ASSERT_TRUE(tran.isStarted());
    ASSERT_EQ(0, tran.rollbackTran());
    EXPECT_EQ(0, rows("1 = 1"));
}

TEST_F(ClientProperties, the_procedure_refuses_an_unknown_client) {
    ApplProperty p("n", 1, "v", 0);
    std::list<const ApplProperty*> l{&p};
    int flags = -1;
    EXPECT_EQ(1u, clients->setProperties(4321, l, false, err, nullptr, &flags));
    EXPECT_NE(std::string::npos, err.find("4321")) << err;
    EXPECT_EQ(0, flags);
    EXPECT_EQ(0, number("SELECT COUNT(*) FROM APP_ClientProp"));
}

TEST_F(ClientProperties, removal_by_object_and_by_name_in_both_modes) {
    struct Case {
        const char* what;
        bool byName, pit;
        long long rowsLeft;
    } cases[] = {
        {"object, logical", false, true, 1},
        {"object, physical", false, false, 0},
        {"name, logical", true, true, 1},
        {"name, physical", true, false, 0},
    };
    for (const Case& c : cases) {
        sql("DELETE FROM APP_ClientProp;"
            "INSERT INTO APP_ClientProp (componentNameId, attrName, attrVal, created, modified) VALUES"
            " (7, 'it''s', 'v', 10, 0), (8, 'it''s', 'v', 10, 0);");
        int flags = 0;
        if (c.byName) {
            std::list<std::string> names{"it's", "nobody's"};
            ASSERT_EQ(0u, clients->removeProperties(7, names, c.pit, err, nullptr, &flags)) << c.what << err;
        } else {
            ApplProperty p("it's", 0, "", 0), q("x' OR '1'='1", 0, "", 0);
            std::list<const ApplProperty*> props{&p, &q};
            ASSERT_EQ(0u, clients->removeProperties(7, props, c.pit, err, nullptr, &flags)) << c.what << err;
        }
        EXPECT_EQ(4096, flags) << c.what;
        EXPECT_EQ(0, rows("modified = 0")) << c.what;
        EXPECT_EQ(c.rowsLeft, rows("1 = 1")) << c.what;
        EXPECT_EQ(1, number("SELECT COUNT(*) FROM APP_ClientProp WHERE componentNameId = 8 AND modified = 0"))
            << c.what;
    }
    std::list<std::string> none;
    int flags = -1;
    ASSERT_EQ(0u, clients->removeProperties(7, none, true, err, nullptr, &flags));
    EXPECT_EQ(0, flags);
    DBfault::failNth(DBfault::Delete, 1);
    std::list<std::string> one{"a"};
    err = "untouched";
    EXPECT_EQ(static_cast<unsigned>(DB_ERR_INJECTED), clients->removeProperties(7, one, false, err, nullptr, nullptr));
    EXPECT_NE("untouched", err);
}

}  // namespace
