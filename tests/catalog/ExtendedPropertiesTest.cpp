// Extended properties of application ids through the main facade on a real
// database: versioned writes with and without preservePIT read as of both
// times, the digest test (an unchanged value writes nothing), removal by
// object (N'...') and by name, the five ids kept apart, apostrophes, a
// caller's transaction and two writers of one property.
#include "../support/CallersTransaction.h"
#include "../support/TestDatabase.h"

#include "applib/ApplProperty.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "db/tsql/Tsql.h"
#include "foundation/PropCallBack.h"
#include "util/Md5Digest.h"


#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>

// Returns an untyped pointer, so each caller casts it to AdaptersInterface. The tests put the
// result in a unique_ptr, which makes them its owner.
extern "C" void* getLibraryInterface(int code);

namespace {

using krdb::DBfault;

// Collects what getProperties hands over, one callback per property. The maps are keyed by name,
// so a second value under the same name would replace the first and not show up as a duplicate.
struct Sink : PropCallBack {
    int getPropertiesCallback(std::string name, unsigned long type, std::string value, unsigned long id) override {
        props[name] = value;
        types[name] = type;
        // Summed rather than stored, so that one comparison with 0 covers the ids of all
        // properties read.
        ids += static_cast<long>(id);
        return 0;
    }
    std::map<std::string, std::string> props;
    std::map<std::string, unsigned long> types;
    long ids = 0;
};

std::string md5(const std::string& text) {
    // An MD5 digest is 32 hexadecimal digits, and one more byte holds the terminating zero.
    char out[33];
    build_MD5_msg(text.c_str(), out, sizeof out);
    return out;
}

class ExtendedProperties : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        facade.reset(static_cast<AdaptersInterface*>(getLibraryInterface(1)));
        ASSERT_NE(nullptr, facade);
        sql("INSERT INTO APP_Client (id, name) VALUES (7, 'c7');");
        // The agent sets all five ids that make up the key of a property. The client sets only
        // clientId, and its properties are expected in rows whose other four ids are 0.
        agent.clientId = 7, agent.appTypeId = 33, agent.instanceId = 1, agent.backupSetId = 4, agent.subclientId = 9;
        client.clientId = 7;
    }
    // Reads the table by its own query on the database file and not through the facade, so stored
    // rows are checked independently of the calls under test. A failing query is reported and
    // gives -1, which no expected count equals.
    long long number(const std::string& query) {
        std::string why;
        const std::optional<long long> n = owndb::number(path(), query, &why);
        if (!n) ADD_FAILURE() << why << "\n" << query;
        return n.value_or(-1);
    }
    // The list holds a pointer to the caller's property, not a copy. The property has to live
    // until the call returns, which a temporary argument does.
    unsigned int set(const AppIdInfo& id, const ApplProperty& p, bool pit, int* flags, void* tran = nullptr) {
        std::list<const ApplProperty*> l{&p};
        return facade->setProperties(id, l, pit, err, tran, flags);
    }
    // Uses a new Sink for each read, so nothing from an earlier read remains. A refTime of 0 asks
    // for the current values, any other for those valid at that time.
    Sink read(const AppIdInfo& id, long refTime) {
        Sink s;
        EXPECT_EQ(0u, facade->getProperties(id, refTime, err, &s, nullptr)) << err;
        return s;
    }

    std::unique_ptr<AdaptersInterface> facade;
    AppIdInfo agent, client;
    std::string err = "untouched";
};

TEST_F(ExtendedProperties, a_new_property_then_the_digest_skips_an_unchanged_value) {
    // Taken before the write, so created >= now also holds when the clock moves on during the
    // call.
    const long long now = time(nullptr);
    int flags = -1;
    ASSERT_EQ(0u, set(agent, ApplProperty("O'Neil's key", 2, "it's 'quoted'", 0), false, &flags)) << err;
    EXPECT_EQ(4096, flags);
    EXPECT_EQ(1, number("SELECT COUNT(*) FROM APP_ExtendedProperties WHERE modified = 0 AND created >= " +
                        std::to_string(now) + " AND MD5 = '" + md5("it's 'quoted'") + "' AND attrType = 2"));

    // Unchanged value (also with another type): one read, no write at all.
    DBfault::failNth(DBfault::Insert, 1);
    // With both faults armed, the first insert or update would make the call fail. A result of 0
    // therefore shows that neither was tried, with and without preservePIT.
    DBfault::failNth(DBfault::Update, 1);
    for (bool pit : {false, true}) {
        flags = -1;
        ASSERT_EQ(0u, set(agent, ApplProperty("O'Neil's key", 5, "it's 'quoted'", 0), pit, &flags)) << err;
        EXPECT_EQ(0, flags);
    }
    DBfault::reset();
    EXPECT_EQ(1, number("SELECT COUNT(*) FROM APP_ExtendedProperties"));
    // The type is still 2 although 5 was passed twice: only the value's digest decides whether to
    // write, so a change of type alone is not stored.
    EXPECT_EQ(2, number("SELECT attrType FROM APP_ExtendedProperties"));

    flags = -1;
    std::list<const ApplProperty*> none;
    ASSERT_EQ(0u, facade->setProperties(agent, none, true, err, nullptr, &flags));
    EXPECT_EQ(0, flags);
}

TEST_F(ExtendedProperties, a_change_with_and_without_preserve_pit_read_as_of_both_times) {
    const long long now = time(nullptr);
    // The rows are inserted directly because the test needs a created time of 100, long before the
    // present. Modified 0 marks a row as current.
    sql("INSERT INTO APP_ExtendedProperties (clientId, appTypeId, instance, backupSet, subclientId, attrType, "
        "attrName, attrVal, MD5, created, modified, ccpId) VALUES (7, 33, 1, 4, 9, 1, 'kept', 'old', '" + md5("old") +
        "', 100, 0, 6), (7, 33, 1, 4, 9, 1, 'rewritten', 'old', '" + md5("old") + "', 100, 0, 0);");
    int flags = 0;
    // With preservePIT the old row is retired and a new one added. The old row gets the present
    // time as modified, and the new one takes over ccpId 6.
    ASSERT_EQ(0u, set(agent, ApplProperty("kept", 1, "new", 0), true, &flags)) << err;
    EXPECT_EQ(4096, flags);
    ASSERT_EQ(0u, set(agent, ApplProperty("rewritten", 3, "new'", 0), false, &flags)) << err;

    EXPECT_EQ(2, number("SELECT COUNT(*) FROM APP_ExtendedProperties WHERE attrName = 'kept'"));
    EXPECT_EQ(1, number("SELECT COUNT(*) FROM APP_ExtendedProperties WHERE attrName = 'kept' AND attrVal = 'old' "
                        "AND modified >= " + std::to_string(now)));
    EXPECT_EQ(6, number("SELECT ccpId FROM APP_ExtendedProperties WHERE attrName = 'kept' AND modified = 0"));
    // Without preservePIT value, type and digest change in the same row, and created stays 100.
    EXPECT_EQ(1, number("SELECT COUNT(*) FROM APP_ExtendedProperties WHERE attrName = 'rewritten' AND created = 100 "
                        "AND attrVal = 'new''' AND attrType = 3 AND MD5 = '" + md5("new'") + "'"));

    // At 150 the retired row of 'kept' was still valid, created at 100 and modified only now, so
    // its old value comes back.
    Sink before = read(agent, 150);
    EXPECT_EQ("old", before.props["kept"]);
    EXPECT_EQ("new'", before.props["rewritten"]);  // rewritten in place: no history
    Sink current = read(agent, 0);
    EXPECT_EQ("new", current.props["kept"]);
    EXPECT_EQ(1u, current.types["kept"]);
    // No property came with a non-zero id, although a row behind them has ccpId 6.
    EXPECT_EQ(0, current.ids);
    // The new row may have been created in this very second, so a created time equal to refTime
    // has to count as already valid.
    Sink asOfNow = read(agent, static_cast<long>(time(nullptr)));
    EXPECT_EQ("new", asOfNow.props["kept"]);
    EXPECT_TRUE(read(agent, 50).props.empty());
}

TEST_F(ExtendedProperties, the_five_ids_keep_properties_apart) {
    ASSERT_EQ(0u, set(client, ApplProperty("p", 1, "client's", 0), false, nullptr)) << err;
    ASSERT_EQ(0u, set(agent, ApplProperty("p", 1, "agent's", 0), false, nullptr)) << err;
    EXPECT_EQ("client's", read(client, 0).props["p"]);
    EXPECT_EQ("agent's", read(agent, 0).props["p"]);
    // Differs from the agent in the subclient alone, which must be enough to find nothing.
    AppIdInfo other = agent;
    other.subclientId = 10;
    EXPECT_TRUE(read(other, 0).props.empty());
}

TEST_F(ExtendedProperties, removal_by_object_and_by_name) {
    struct Case {
        const char* what;
        bool byName, pit;
        long long rowsLeft;  // of the property, after the removal
    } cases[] = {
        {"by object, retiring", false, true, 2},
        {"by object, deleting the current row", false, false, 1},
        {"by name, retiring", true, true, 2},
        {"by name, deleting the current row", true, false, 1},
    };
    for (const Case& c : cases) {
        // Each case starts again from one retired and one current agent row, plus a client row of
        // the same name that no removal may touch.
        sql("DELETE FROM APP_ExtendedProperties;"
            "INSERT INTO APP_ExtendedProperties (clientId, appTypeId, instance, backupSet, subclientId, attrName, "
            "attrVal, created, modified) VALUES (7, 33, 1, 4, 9, 'it''s', 'retired', 10, 20),"
            " (7, 33, 1, 4, 9, 'it''s', 'current', 20, 0), (7, 0, 0, 0, 0, 'it''s', 'client''s', 20, 0);");
        int flags = 0;
        if (c.byName) {
            // The second name has no row. That must neither fail the call nor keep the first from
            // being removed.
            std::list<std::string> names{"it's", "nobody's"};
            ASSERT_EQ(0u, facade->removeProperties(agent, names, c.pit, err, nullptr, &flags)) << c.what << err;
        } else {
            ApplProperty p("it's", 0, "", 0), q("nobody's", 0, "", 0);
            std::list<const ApplProperty*> props{&p, &q};
            ASSERT_EQ(0u, facade->removeProperties(agent, props, c.pit, err, nullptr, &flags)) << c.what << err;
        }
        EXPECT_EQ(4096, flags) << c.what;
        EXPECT_TRUE(read(agent, 0).props.empty()) << c.what;
        // Retired: still read as of a time before the removal; deleted: gone.
        EXPECT_EQ(c.pit ? "current" : "", read(agent, 25).props["it's"]) << c.what;
        // The row valid from 10 to 20 was no longer current, so both kinds of removal leave it
        // alone.
        EXPECT_EQ("retired", read(agent, 15).props["it's"]) << c.what;
        EXPECT_EQ(c.rowsLeft, number("SELECT COUNT(*) FROM APP_ExtendedProperties WHERE appTypeId = 33")) << c.what;
        EXPECT_EQ("client's", read(client, 0).props["it's"]) << c.what;
    }
}

TEST_F(ExtendedProperties, failures_return_the_code_and_a_text) {
    ASSERT_EQ(0u, set(agent, ApplProperty("a", 1, "1", 0), false, nullptr)) << err;
    struct Case {
        const char* what;
        DBfault::Op op;
        int call;  // 0 get, 1 set, 2 remove
    } cases[] = {
        {"get: open", DBfault::Open, 0},   {"get: fetch", DBfault::Fetch, 0},
        {"set: open", DBfault::Open, 1},   {"set: update", DBfault::Update, 1},
        {"remove: delete", DBfault::Delete, 2},
    };
    for (const Case& c : cases) {
        // Clears a fault the previous case may have left armed, before the next is set to hit the
        // first operation of its kind.
        DBfault::reset();
        DBfault::failNth(c.op, 1);
        err = "untouched";
        Sink s;
        unsigned rc = 0;
        ApplProperty p("a", 1, "2", 0);
        std::list<std::string> names{"a"};
        if (c.call == 0) rc = facade->getProperties(agent, 0, err, &s, nullptr);
        if (c.call == 1) rc = set(agent, p, false, nullptr);
        if (c.call == 2) rc = facade->removeProperties(agent, names, false, err, nullptr, nullptr);
        EXPECT_EQ(static_cast<unsigned>(DB_ERR_INJECTED), rc) << c.what;
        EXPECT_NE("untouched", err) << c.what;
    }
    DBfault::reset();
    // The injected failures of set and remove left the stored value at 1, not 2 and not gone.
    EXPECT_EQ("1", read(agent, 0).props["a"]);

    // A name of 129 characters is refused, and the row count shows that nothing was stored for it.
    const std::string longName(129, 'n');
    EXPECT_NE(0u, set(agent, ApplProperty(longName, 1, "v", 0), false, nullptr));
    EXPECT_EQ(1, number("SELECT COUNT(*) FROM APP_ExtendedProperties"));
}

TEST_F(ExtendedProperties, a_callers_transaction_is_never_committed) {
    Sink s;
    // setProperties stands first because getProperties then has to find the uncommitted value
    // through the same transaction.
    expectCallersTransactionKept(path(), {
        {"setProperties", [&](DBtran* t) { return set(agent, ApplProperty("t", 1, "v", 0), true, nullptr, t); }},
        {"getProperties", [&](DBtran* t) { return facade->getProperties(agent, 0, err, &s, t); }, kReads},
    });
    EXPECT_EQ("v", s.props["t"]) << "read in the transaction";
}

// Both threads may find no row and each want to insert one. Both calls must succeed and still
// leave a single current row; which value wins is open. The race is run five times because a
// single round may not make the threads overlap.
TEST_F(ExtendedProperties, two_writers_of_one_new_property_leave_one_current_row) {
    for (int round = 0; round < 5; ++round) {
        sql("DELETE FROM APP_ExtendedProperties;");
        // Starts as failure, so a writer that never stored its result would be noticed. Each
        // thread writes only its own element, and the results are read after both joins, so no
        // lock is needed.
        unsigned rc[2] = {1, 1};
        auto writer = [&](int i) {
            // Each writer has a facade of its own, so the two share the database but no facade
            // object.
            std::unique_ptr<AdaptersInterface> own(static_cast<AdaptersInterface*>(getLibraryInterface(1)));
            ApplProperty p("race", 1, "v" + std::to_string(i), 0);
            std::list<const ApplProperty*> l{&p};
            std::string e;
            rc[i] = own->setProperties(agent, l, false, e, nullptr, nullptr);
        };
        std::thread a(writer, 0), b(writer, 1);
        a.join();
        b.join();
        EXPECT_EQ(0u, rc[0]);
        EXPECT_EQ(0u, rc[1]);
        EXPECT_EQ(1, number("SELECT COUNT(*) FROM APP_ExtendedProperties WHERE modified = 0"));
    }
}

}  // namespace
