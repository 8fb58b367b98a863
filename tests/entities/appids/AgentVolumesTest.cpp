// Volume records of an agent by operation code, their listing, and the SRM
// facts of a client, on a real database.
#include "../../support/CallersTransaction.h"
#include "AgentTestSupport.h"

#include "db/layer/DBcodes.h"
#include "event/EvLog.h"

#include "db/layer/DBtran.h"
#include "foundation/StringTransform.h"

#include "Db/Tbl/APP_DCvolInfo.h"
#include "Db/Tbl/APP_SubClientProp.h"

#include <list>

namespace {

using krdb::DBfault;

// Exercises an agent's volume records and two SRM lookups through the agent interface. Volume
// bundles the arguments of opDCvolProp; op() spreads them into the call and list() reads the
// records back, so the effect of an operation is seen through the interface as well. Clients 7 and
// 8 each get an agent of type 33, which lets a test try to reach one agent's volume through the
// other. The SRM tests write properties straight into the tables and check which agent type or
// subclient is picked. Table-driven cases share one database, so their order matters where a case
// does not clear its rows first.
struct Volume {
    unsigned long id = 0;
    std::string name;
    unsigned long capacity = 0, initialRunStatus = 0, state = 0, flags = 0;
    long refTime = 0;
};

class AgentVolumes : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        mine = agent(7, 33);
        other = agent(8, 33);
    }
    // The Volume is taken by value, so the caller's copy stays as it was whatever the call does
    // with the fields.
    unsigned op(unsigned long opId, Volume v, unsigned long client = 7) {
        return agents->opDCvolProp(client, 33, opId, v.id, v.name, v.capacity, v.initialRunStatus, v.state, v.refTime,
                                   v.flags, err, nullptr);
    }
    // Run status, state and flags get the different values 1, 2 and 3, so that swapped columns
    // would be noticed. The time 777 is far in the past, which tells a kept time from a fresh
    // stamp.
    Volume vol(const char* name, unsigned long capacity = 10, unsigned long id = 0) {
        Volume v;
        v.id = id;
        v.name = name;
        v.capacity = capacity;
        v.initialRunStatus = 1;
        v.state = 2;
        v.flags = 3;
        v.refTime = 777;
        return v;
    }
    // Expects success, so it suits only a client that has an agent of type 33.
    std::list<DCVolAndMountPathData> list(unsigned long client = 7) {
        std::list<DCVolAndMountPathData> out;
        EXPECT_EQ(0u, agents->getVolAndMountPathData(client, 33, out, err, nullptr));
        return out;
    }
    // Searches the volumes of both agents, since op() does not hand back the id of an inserted
    // record. 0 means that no volume has the name.
    int idOf(const char* name) {
        std::list<DCVolAndMountPathData> all = list(7);
        for (const auto& d : list(8)) all.push_back(d);
        for (const auto& d : all)
            if (d.volName == name) return static_cast<int>(d.volId);
        return 0;
    }
    int mine = 0, other = 0;
};

TEST_F(AgentVolumes, insert_list_update_and_delete_by_operation_code) {
    ASSERT_EQ(0u, op(1, vol("C:\\"))) << err;
    ASSERT_EQ(0u, op(1, vol("D:\\ O'Brien's", 20))) << err;
    std::list<DCVolAndMountPathData> vols = list();
    ASSERT_EQ(2u, vols.size());
    const DCVolAndMountPathData& c = vols.front();
    EXPECT_GT(c.volId, 0) << "the database assigns the id";
    EXPECT_EQ(mine, c.wlaNameId);
    EXPECT_EQ("C:\\", c.volName);
    EXPECT_EQ(10, c.capacity);
    EXPECT_EQ(1, c.initialRunStatus);
    EXPECT_EQ(2, c.state);
    EXPECT_EQ(3, c.flags);
    // vol() passed 777, so a value above a billion shows that the caller's time was replaced.
    EXPECT_GT(c.refTime, 1000000000) << "an insert is stamped with the present time";
    EXPECT_EQ("D:\\ O'Brien's", vols.back().volName);

    // The cases run in order on the volumes C and D. The ones that must do nothing pass capacity
    // 99 and still expect the stored 10; operation 3 then empties the list, and the last case
    // relies on that.
    const struct {
        const char* what;
        unsigned long opId;
        Volume v;
        unsigned rc;
        int volumes;                 // the agent's volume records afterwards
        const char* capacityOf;      // a volume whose capacity is checked afterwards
        long long capacity;
    } cases[] = {
        {"2 does nothing", 2, vol("C:\\", 99), 0, 2, "C:\\", 10},
        {"7 is ignored", 7, vol("C:\\", 99), 0, 2, "C:\\", 10},
        {"5 by name, with a quote", 5, vol("D:\\ O'Brien's", 55), 0, 2, "D:\\ O'Brien's", 55},
        {"5 by a name the agent lacks", 5, vol("E:\\", 55), 100, 2, "C:\\", 10},
        {"4 of an unknown id", 4, vol("", 0, 99999), 100, 2, "C:\\", 10},
        {"3 deconfigures all", 3, vol(""), 0, 0, nullptr, 0},
        {"3 with nothing left", 3, vol(""), 0, 0, nullptr, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        platform::EvLogCapture log;
        err = "untouched";
        EXPECT_EQ(k.rc, op(k.opId, k.v));
        // Here a result of 100 comes without any text in err.
        EXPECT_EQ("untouched", err);
        EXPECT_EQ(k.volumes, static_cast<int>(list().size()));
        // Once the list is empty there is no volume to look at, and the case says so with a null
        // name.
        if (k.capacityOf) {
            for (const auto& d : list()) {
                if (d.volName == k.capacityOf) {
                    EXPECT_EQ(k.capacity, d.capacity);
                }
            }
        }
        if (k.opId == 7) {
            EXPECT_TRUE(log.contains("Unknown OperationId [7] ignored."));
        }
    }

    ASSERT_EQ(0u, op(1, vol("F:\\")));
    const int f = idOf("F:\\");
    // With an id set, operation 5 finds the record by that id and the name becomes a value to
    // write. Without an id the name itself is the key, as in the cases above.
    Volume byId = vol("F:\\ renamed", 66, f);
    byId.refTime = 1234;
    ASSERT_EQ(0u, op(5, byId)) << err;
    ASSERT_EQ(1u, list().size());
    EXPECT_EQ("F:\\ renamed", list().front().volName);
    EXPECT_EQ(1234, list().front().refTime) << "an update keeps the caller's time";
    EXPECT_EQ(0u, op(4, vol("", 0, f)));
    EXPECT_TRUE(list().empty());
}

// Client 7 uses the id of a volume that belongs to client 8. Both calls must answer 100 as if the
// id did not exist, because the record is looked up within the caller's own agent.
TEST_F(AgentVolumes, another_agents_volume_is_neither_deleted_nor_moved) {
    ASSERT_EQ(0u, op(1, vol("theirs"), 8));
    const int theirs = idOf("theirs");
    ASSERT_NE(0, theirs);
    EXPECT_EQ(100u, op(4, vol("", 0, theirs)));
    EXPECT_EQ(100u, op(5, vol("stolen", 1, theirs)));
    std::list<DCVolAndMountPathData> vols = list(8);
    ASSERT_EQ(1u, vols.size());
    EXPECT_EQ("theirs", vols.front().volName);
    EXPECT_EQ(other, vols.front().wlaNameId);
    EXPECT_TRUE(list(7).empty());
}

TEST_F(AgentVolumes, missing_identification_and_long_names_give_1001) {
    // One byte past the limit; the name of exactly 800 bytes is tried further down and must be
    // accepted.
    const std::string longName(801, 'v');
    const struct {
        const char* what;
        unsigned long opId;
        Volume v;
        const char* text;
    } cases[] = {
        {"update without id or name", 5, vol(""), "VolId or instanceId/volumeName required for update operation"},
        {"insert of a name past 800 bytes", 1, vol(longName.c_str()),
         "Volume name is longer than the 800 bytes a volume name may hold"},
        {"update of a name past 800 bytes", 5, vol(longName.c_str()),
         "Volume name is longer than the 800 bytes a volume name may hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        err.clear();
        EXPECT_EQ(1001u, op(c.opId, c.v));
        EXPECT_EQ(c.text, err);
    }
    EXPECT_EQ(0u, op(1, vol(std::string(800, 'v').c_str()))) << "800 bytes fit";
    EXPECT_EQ(1u, list().size());
    // The deconfigure text needs an agent row id of 0.
    sql("UPDATE APP_WLAName SET id = 0 WHERE id = " + std::to_string(mine));
    err.clear();
    // With the agent row renumbered to 0, the lookup of the agent still succeeds but yields an id
    // that counts as missing, which leads to the 1001.
    EXPECT_EQ(1001u, op(3, vol("")));
    EXPECT_EQ("wLaNameId required for Deconfigure operation", err);
}

TEST_F(AgentVolumes, a_missing_agent_returns_its_code_and_leaves_the_list) {
    // The list starts with one entry, so the test can tell a list left alone on failure from one
    // replaced on success. Client 9 has no agent; client 7 has one without volumes, so its
    // successful read must leave the list empty.
    std::list<DCVolAndMountPathData> out{DCVolAndMountPathData{1, 2, 3, 4, 5, 6, 7, "kept"}};
    err = "untouched";
    EXPECT_EQ(100u, agents->getVolAndMountPathData(9, 33, out, err, nullptr));
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ("kept", out.front().volName);
    EXPECT_EQ(100u, op(1, vol("x"), 9));
    EXPECT_EQ("untouched", err);
    EXPECT_EQ(0u, agents->getVolAndMountPathData(7, 33, out, err, nullptr));
    EXPECT_TRUE(out.empty()) << "the list is replaced";
}

// The two failures differ in their text: a failed insert fills err, while a failed deconfigure
// returns the code and leaves err as it was.
TEST_F(AgentVolumes, a_failed_insert_or_delete_writes_nothing) {
    DBfault::failNth(DBfault::Insert, 1, DB_ERR_INJECTED, "insert failed");
    EXPECT_EQ(static_cast<unsigned>(DB_ERR_INJECTED), op(1, vol("x")));
    EXPECT_EQ("insert failed", err) << "the insert's failure reaches err";
    DBfault::reset();
    ASSERT_EQ(0u, op(1, vol("x")));
    DBfault::failNth(DBfault::Delete, 1, DB_ERR_INJECTED, "delete failed");
    err = "untouched";
    EXPECT_EQ(static_cast<unsigned>(DB_ERR_INJECTED), op(3, vol("")));
    EXPECT_EQ("untouched", err);
    DBfault::reset();
    EXPECT_EQ(1u, list().size());
}

class AgentSRM : public AgentTest {
protected:
    // An SRM agent on client 9 that names `client` as its proxy client.
    void names(unsigned long appType, unsigned long client) {
        // The property hangs on the id of the new agent row and holds the client's number as text;
        // modified = 0 makes it the current value.
        const int id = agent(9, appType);
        sql("INSERT INTO APP_WLAProp (componentNameId, attrName, attrVal, modified) VALUES (" + std::to_string(id) +
            ", 'SRM Proxy Client', '" + std::to_string(client) + "', 0)");
    }
};

TEST_F(AgentSRM, proxy_agent_type_by_read_code) {
    // Client 7 holds 605 before 600; client 8 holds only 605.
    agent(7, 605);
    // Type 605 was created first and so has the lower id, although 600 is the smaller type. An
    // answer of 605 therefore shows a choice by id and not by type.
    agent(7, 600);
    agent(8, 605);
    const struct {
        const char* what;
        int namings;   // SRM agents naming the client: 0 gives 100, 1 gives 0, 2 gives 1004
        unsigned long client;
        unsigned rc;
        unsigned long appType;
    } cases[] = {
        {"no proxy: the 600 agent", 0, 7, 0, 600},
        {"a proxy (0): the first SRM agent by id", 1, 7, 0, 605},
        {"a proxy (1004) counts alike", 2, 7, 0, 605},
        {"no proxy and no 600 agent", 0, 8, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the properties are cleared. The agents that earlier rounds created on client 9
        // stay, but without a property they name nobody.
        sql("DELETE FROM APP_WLAProp");
        // The first naming comes from a 600 agent and the second from a 605 agent, so two namings
        // give the read two rows.
        for (int i = 0; i < c.namings; ++i) names(i == 0 ? 600 : 605, c.client);
        unsigned long appType = 4242;
        err = "untouched";
        EXPECT_EQ(c.rc, agents->isSRMproxyAgent(c.client, appType, err, nullptr));
        // In the last case the output is set to 0 and does not keep 4242, so a failed call does
        // overwrite the caller's value.
        EXPECT_EQ(c.appType, appType);
        EXPECT_EQ("untouched", err);
    }
}

TEST_F(AgentSRM, srm_action_subclient_by_read_code) {
    // Only 40 and 41 are live subclients of agent type 33. 42 and 43 have a status bit set that
    // rules them out, and 44 belongs to type 29.
    sql("INSERT INTO APP_Application (id, clientId, appTypeId, subclientStatus) VALUES"
        " (40, 7, 33, 0), (41, 7, 33, 0), (42, 7, 33, 4), (43, 7, 33, 2), (44, 7, 29, 0)");
    // None and several give the same code, 0x80001, and differ only in the output: 0 when no
    // subclient matches, the caller's own value when more than one does. The id is meaningful only
    // with a return of 0.
    const struct {
        const char* what;
        const char* props;  // subclients carrying a current "Include SRM Action"
        unsigned rc;
        unsigned long subclient;
    } cases[] = {
        {"one live subclient", "41", 0, 41},
        {"deleted, uninstalled and other agents do not count", "42, 43, 44", 0x80001, 0},
        {"several (1004): the id stays", "40, 41", 0x80001, 4242},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sql("DELETE FROM APP_SubClientProp");
        // The subclient numbers go into the IN list, and the statement writes one property row for
        // each subclient found there.
        sql(std::string("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrVal, modified) "
                        "SELECT id, 'Include SRM Action', '1', 0 FROM APP_Application WHERE id IN (") +
            c.props + ")");
        unsigned long subclient = 4242;
        err = "untouched";
        EXPECT_EQ(c.rc, agents->getCurrentSRMActionSubClient(7, 33, subclient, err, nullptr));
        EXPECT_EQ(c.subclient, subclient);
        EXPECT_EQ("untouched", err);
    }

    // The read runs on the caller's transaction and sees its work.
    sql("DELETE FROM APP_SubClientProp");
    // Starts at 0 so that the 40 expected at the end can only come from the read inside the
    // transaction.
    unsigned long subclient = 0;
    expectCallersTransactionKept(path(), {
        {"the caller's property row", [&](DBtran* t) {
             APP_SubClientProp p(t);
             p.getDataPtr()->componentNameId = 40;
             copyToField(p.getDataPtr()->attrName, "Include SRM Action");
             return p.rowInsert(true);
         }},
        {"getCurrentSRMActionSubClient",
         [&](DBtran* t) { return agents->getCurrentSRMActionSubClient(7, 33, subclient, err, t); }, kReads},
    });
    // The property table was emptied before, so subclient 40 could be found only through the row
    // the first step wrote on the same transaction.
    EXPECT_EQ(40u, subclient);
}

}  // namespace
