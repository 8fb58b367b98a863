// Client property reading, writing and removal through the factory object on
// a real database: reads now and as of a time for a local and a refused
// remote caller (sensitive rows withheld, version-5 passwords converted),
// the workstation-backup override; versioned writes with and without preservePIT and their change
// flags, a failing second property (own and caller's transaction), the
// procedure's refusal of an unknown client, removal by object and by name in
// both modes, apostrophes.
#include "../../support/CallersTransaction.h"
#include "ClientTestSupport.h"

#include "access/AppMgrAccessControl.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "util/KRPassword.h"
#include "foundation/OperationFrame.h"
#include "foundation/PropCallBack.h"
#include "util/Settings.h"

#include "applib/ApplProperty.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "db/engine/Engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <thread>
#include <vector>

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

    expectCallersTransactionKept(path(), {{"setProperties", [&](DBtran* t) {
                                               return set({ApplProperty("first", 1, "1", 0)}, false, nullptr, t);
                                           }}});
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

// The exchanges with a database server that writing one existing property
// with preserve-point-in-time costs once the procedure's plan is kept (none
// on the embedded engine): the figures of today's layer, so that a change
// that adds one shows here. The body runs on the server as its routine,
// and its answer decides the operation's end: one exchange carries the
// BEGIN, the call (the owner's check, the current row's read, the name's
// claim, the retiring update and the insert with its identity) and the
// COMMIT behind it. A value unchanged writes nothing, the claim included,
// in that one exchange too. With one writer at a time the same: the
// writer's turn is waited for in that exchange.
TEST_F(ClientProperties, writing_one_existing_property_costs_the_exchanges_counted_here) {
    int flags = -1;
    const krdb::engine::Engine& engine = krdb::engine::current();
    const bool server = std::string(engine.name()) != "sqlite";
    const struct {
        const char* value;
        int type;
        int flags;
        unsigned long long exchanges;  // on a server
    } cases[] = {
        {"v3", 1, 4096, 1},
        {"V3", 1, 4096, 1},  // case counts
        {"V3", 1, 0, 1},     // unchanged: nothing written
        {"V3", 2, 4096, 1},  // another type
    };
    for (const char* oneWriter : {"0", "1"}) {
        SCOPED_TRACE(std::string("dOneWriter ") + oneWriter);
        platform::Settings::set("Database", "dOneWriter", oneWriter);
        ASSERT_EQ(0u, set({ApplProperty("counted", 1, "v1", 0)}, true, &flags)) << err;
        ASSERT_EQ(0u, set({ApplProperty("counted", 1, "v2", 0)}, true, &flags)) << err;  // keeps the plans
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.value) + " " + std::to_string(c.type));
            const unsigned long long before = engine.roundTrips();
            ASSERT_EQ(0u, set({ApplProperty("counted", c.type, c.value, 0)}, true, &flags)) << err;
            EXPECT_EQ(server ? c.exchanges : 0u, engine.roundTrips() - before);
            EXPECT_EQ(c.flags, flags);
        }
    }
    platform::Settings::unset("Database", "dOneWriter");
    EXPECT_EQ(1, rows("attrName = 'counted' AND attrVal = 'V3' AND attrType = 2 AND modified = 0"));
    EXPECT_EQ(10, rows("attrName = 'counted'"));
}

// One writer at a time: an operation whose writer's turn is another's
// waits for it (on a server in its first statement's exchange, the lock
// ahead of its reads; on the embedded engine at its BEGIN) and, served
// once the holder commits, reads what the holder wrote, so it retires
// that row and never meets a conflict to run again; held beyond the busy
// timeout, it answers busy and writes nothing.
TEST_F(ClientProperties, one_writer_at_a_time_an_operation_waits_for_the_turn_and_reads_what_the_holder_wrote) {
    platform::Settings::set("Database", "dOneWriter", "1");
    const struct {
        const char* what;
        const char* busyTimeoutMs;
        bool holderCommits;  // else it holds the turn until the operation has answered
        unsigned expected;
    } cases[] = {
        {"served once the holder commits", "20000", true, 0},
        {"held beyond the busy timeout", "200", false, static_cast<unsigned>(DB_ERR_BUSY)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::Settings::set("Database", "dBusyTimeoutMs", c.busyTimeoutMs);
        const std::string name = std::string("turn ") + c.busyTimeoutMs;
        const OperationFrame::RunCounts runs = OperationFrame::runCounts();
        std::atomic<bool> answered{false};
        unsigned rc = ~0u;
        std::string opErr;
        std::thread writer;
        {
            DBtran holder;
            ASSERT_EQ(0, holder.startTran());
            ASSERT_EQ(0u, set({ApplProperty(name, 1, "holder's", 0)}, true, nullptr, &holder)) << err;
            writer = std::thread([&] {
                ApplProperty p(name, 1, "waiter's", 0);
                rc = clients->setProperties(7, {&p}, true, opErr, nullptr, nullptr);
                answered = true;
            });
            if (c.holderCommits) {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                EXPECT_FALSE(answered.load()) << "it did not wait for the turn";
                EXPECT_EQ(0, holder.commitTran());
            } else {
                writer.join();
                EXPECT_EQ(0, holder.commitTran());
            }
        }
        if (writer.joinable()) writer.join();
        EXPECT_EQ(c.expected, rc) << opErr;
        if (c.expected == 0) {
            EXPECT_EQ(1, rows("attrName = '" + name + "' AND attrVal = 'waiter''s' AND modified = 0"));
            EXPECT_EQ(1, rows("attrName = '" + name + "' AND attrVal = 'holder''s' AND modified <> 0"));
            EXPECT_EQ(runs.runsAgain, OperationFrame::runCounts().runsAgain) << "it met a conflict";
        } else {
            EXPECT_NE(std::string::npos, opErr.find("200 ms")) << "it says how long it waited: " << opErr;
            EXPECT_EQ(1, rows("attrName = '" + name + "'")) << "the holder's row alone";
        }
    }
    platform::Settings::unset("Database", "dBusyTimeoutMs");
    platform::Settings::unset("Database", "dOneWriter");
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

namespace {

struct Sink : PropCallBack {
    int getPropertiesCallback(std::string name, unsigned long, std::string value, unsigned long) override {
        order.push_back(name);
        props[name] = value;
        return 0;
    }
    int getPropertiesCallbackUpdate(std::string name, unsigned long type, std::string value, unsigned long,
                                    bool) override {
        order.push_back("update:" + name);
        props[name] = value;
        updateType = type;
        return 0;
    }
    std::vector<std::string> order;
    std::map<std::string, std::string> props;
    unsigned long updateType = 0;
};

class ClientPropertyRead : public ClientProperties {
protected:
    void SetUp() override {
        ClientProperties::SetUp();
        v5 = TestPasswordKey::stored("pw'1", KRPassword::ENC_LEGACY5);
        // Sensitive names of the client-property table: a user name and a password.
        sql("INSERT INTO APP_CredProps (tableId, attrUserName, attrPwdName, flags) VALUES"
            " (21, 'Secret User', 'Secret Password', 16);"
            "INSERT INTO APP_Client (id, name) VALUES (13, 'remote');"
            "INSERT INTO AppAccessRule (remoteClientId, clientId, accessType) VALUES (13, 7, 0);"
            "INSERT INTO QVGlobalParam (name, value, created, modified) VALUES"
            " ('WBA Configuration Parameters', 'global''s cfg', 1, 0);"
            "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (7, 'plain', 1, 'it''s', 10, 0), (7, 'Secret User', 1, 'user', 10, 0),"
            " (7, 'Secret Password', 1, '" + v5 + "', 10, 0), (7, 'old', 1, 'gone', 5, 20);");
        AppMgrAccessControl::getInstance()->populateSensitivePropSet();
    }
    Sink read(ClientInterface& c, long refTime) {
        Sink s;
        EXPECT_EQ(0u, c.getProperties(7, refTime, err, &s, nullptr)) << err;
        return s;
    }
    std::string v5;
};

TEST_F(ClientPropertyRead, local_and_refused_remote_callers_now_and_as_of_a_time) {
    Sink local = read(*clients, 0);
    EXPECT_EQ((std::vector<std::string>{"plain", "Secret User", "Secret Password",
                                        "update:WBA Configuration Parameters"}),
              local.order);
    EXPECT_EQ("it's", local.props["plain"]);
    EXPECT_EQ("global's cfg", local.props["WBA Configuration Parameters"]);
    const std::string converted = local.props["Secret Password"];
    EXPECT_NE(v5, converted);
    EXPECT_EQ("pw'1", TestPasswordKey::clear(converted));
    EXPECT_EQ(v5, value("SELECT attrVal FROM APP_ClientProp WHERE attrName = 'Secret Password'"))
        << "the conversion changes only what is delivered";

    ClientInterfaceDB remote(13, "remote proc(1)");
    Sink refused = read(remote, 0);
    EXPECT_EQ((std::vector<std::string>{"plain", "update:WBA Configuration Parameters"}), refused.order);

    Sink past = read(*clients, 15);
    EXPECT_EQ((std::vector<std::string>{"plain", "Secret User", "Secret Password", "old",
                                        "update:WBA Configuration Parameters"}),
              past.order);
    EXPECT_EQ((std::vector<std::string>{"old", "update:WBA Configuration Parameters"}), read(*clients, 8).order);
    EXPECT_EQ((std::vector<std::string>{"update:WBA Configuration Parameters"}), read(*clients, 4).order);
}

TEST_F(ClientPropertyRead, the_wba_override_needs_the_agent_and_exactly_1) {
    sql("INSERT INTO APP_wLAType (type, name) VALUES (107, 'wba');");
    struct Case {
        const char* what;
        bool agent;
        const char* value;
        bool delivered;
    } cases[] = {
        {"agent and \"1\"", true, "1", false},
        {"no agent", false, "1", true},
        {"agent and a padded 1", true, " 1", true},
        {"agent and \"true\"", true, "true", true},
    };
    for (const Case& c : cases) {
        sql(std::string("DELETE FROM APP_WLAName; DELETE FROM APP_ClientProp WHERE substr(attrName, 1, 3) = 'WBA';") +
            (c.agent ? "INSERT INTO APP_WLAName (clientId, appTypeId, status) VALUES (7, 107, 2);" : "") +
            "INSERT INTO APP_ClientProp (componentNameId, attrName, attrVal, created, modified) VALUES"
            " (7, 'WBA Override Global settings', '" + c.value + "', 1, 0);");
        Sink s = read(*clients, 0);
        EXPECT_EQ(c.delivered, s.props.count("WBA Configuration Parameters") == 1) << c.what;
        EXPECT_EQ(c.value, s.props["WBA Override Global settings"]) << c.what;
    }
}

// What a warmed read of a client's properties and a lookup of a client by
// its GUID send a database server (nothing on the embedded engine): the
// property read's three reads (the agent check, the properties, the global
// configuration) go in one exchange with its BEGIN, and its COMMIT goes
// in front of the connection's next exchange (no send of its own when
// calls follow each other); the lookup is one statement in no
// transaction of its own, so it sends no COMMIT at all. The fewest of a few
// calls count, so that a cache's look at the database's change version
// falling in one call does not.
TEST_F(ClientPropertyRead, a_warmed_read_and_a_guid_lookup_cost_the_exchanges_counted_here) {
    sql("UPDATE APP_Client SET GUID = 'g''7' WHERE id = 7;");
    AdaptersInterfaceDB facade;
    const krdb::engine::Engine& engine = krdb::engine::current();
    const bool server = std::string(engine.name()) != "sqlite";
    const struct {
        const char* what;
        std::function<void()> call;
        unsigned long long exchanges, unwaited;  // on a server
    } cases[] = {
        {"property read",
         [&] { EXPECT_EQ(4u, read(*clients, 0).order.size()); }, 1, 0},  // its COMMIT goes with the next
        {"GUID lookup",
         [&] {
             unsigned long id = 0;
             EXPECT_EQ(0u, facade.getClientIdFromGUID("g'7", id, err, nullptr)) << err;
             EXPECT_EQ(7u, id);
         },
         1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();  // warms the statements and the caches
        unsigned long long exchanges = ~0ull, unwaited = ~0ull;
        for (int i = 0; i < 3; ++i) {
            const unsigned long long trips = engine.roundTrips(), sends = engine.unwaitedSends();
            c.call();
            exchanges = std::min(exchanges, engine.roundTrips() - trips);
            unwaited = std::min(unwaited, engine.unwaitedSends() - sends);
        }
        EXPECT_EQ(server ? c.exchanges : 0u, exchanges);
        EXPECT_EQ(server ? c.unwaited : 0u, unwaited);
    }
}

TEST_F(ClientPropertyRead, a_failing_read_delivers_nothing) {
    // A read first, so that the caches the call consults hold what they
    // serve and the failure counts the call's own reads: the agent check,
    // then the properties.
    read(*clients, 0);
    DBfault::failNth(DBfault::Fetch, 2);
    Sink s;
    err = "untouched";
    EXPECT_EQ(static_cast<unsigned>(DB_ERR_INJECTED), clients->getProperties(7, 0, err, &s, nullptr));
    EXPECT_NE("untouched", err);
    EXPECT_TRUE(s.order.empty());
}

}  // namespace

namespace {

TEST_F(ClientProperties, a_timezone_resolved_by_name_by_flag_and_offset_by_the_central_client_or_not_at_all) {
    sql("INSERT INTO SchedTimeZone (TimeZoneID, TimeZoneStdName, WindowsTimeZoneStdName, DSTFlag, Bias, Flags) VALUES"
        " (7, 'Eastern Standard Time', 'Eastern Standard Time', 1, 300, 0),"
        " (9, 'India Standard Time', 'India Standard Time', 0, -330, 0),"
        " (11, 'Flagged Time', 'Flagged Time', 1, 180, 1);");
    const std::string kHugeOffset = "1:" + std::string(400, '9') + ":Nowhere";
    struct Case {
        const char* what;
        const char* value;
        bool central;        // the central client has a "timezone id"
        const char* stored;  // the "timezone" row afterwards
        const char* id;      // the "timezone Id" row, "<none>" when none
    } cases[] = {
        {"by name", "1:-5:Eastern Standard Time", false, "1:-5:Eastern Standard Time", "7"},
        {"by flag and offset, rewritten", "0:5.5:Unknown Zone", false, "0|5|India Standard Time", "9"},
        {"a flagged zone is never used", "1:-3:Flagged Time", true, "1:-3:Flagged Time", "42"},
        {"by the central client", "1:3:Nowhere", true, "1:3:Nowhere", "42"},
        {"an offset that is no number matches no zone", "1:0) OR (1=1:Nowhere", true, "1:0) OR (1=1:Nowhere", "42"},
        {"an offset that would widen the condition", "1:0) OR (1=1) OR (1:Nowhere", true,
         "1:0) OR (1=1) OR (1:Nowhere", "42"},
        {"a flag that is no integer", "1 OR 1=1:-5:Nowhere", true, "1 OR 1=1:-5:Nowhere", "42"},
        {"an offset beyond the range of a number", kHugeOffset.c_str(), true, kHugeOffset.c_str(), "42"},
        {"unresolved: no id, the list goes on", "1:3:Nowhere", false, "1:3:Nowhere", "<none>"},
    };
    for (const Case& c : cases) {
        sql("DELETE FROM APP_ClientProp;");
        if (c.central)
            sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrVal, created, modified) VALUES"
                " (2, 'timezone Id', '42', 1, 0);");
        for (bool last : {false, true}) {
            sql("DELETE FROM APP_ClientProp WHERE componentNameId = 7;");
            int flags = 0;
            platform::EvLogCapture log;
            const unsigned rc =
                last ? set({ApplProperty("before", 1, "b", 0), ApplProperty("TimeZone", 1, c.value, 0)}, true, &flags)
                     : set({ApplProperty("timezone", 1, c.value, 0), ApplProperty("after", 1, "a", 0)}, true, &flags);
            ASSERT_EQ(0u, rc) << c.what << ": " << err;
            EXPECT_EQ(c.stored, value("SELECT attrVal FROM APP_ClientProp WHERE componentNameId = 7 AND "
                                      "attrName = 'timezone' AND modified = 0"))
                << c.what;
            EXPECT_EQ(c.id, value("SELECT attrVal FROM APP_ClientProp WHERE componentNameId = 7 AND "
                                  "attrName = 'timezone Id' AND attrType = 8 AND modified = 0"))
                << c.what;
            EXPECT_EQ(1, rows(last ? "attrName = 'before'" : "attrName = 'after'")) << c.what;
            EXPECT_FALSE(log.contains("statement failed")) << c.what << ": the zone look-up is a valid statement";
        }
    }
}

}  // namespace
