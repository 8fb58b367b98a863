// A subclient's effective content read through the factory's code-8 object:
// stored rows current, as of a time and as of the dirty mark, the subclient
// policy's rows, plans, local and decoupled content, the pseudo entries by
// client release, global filters by agent type with their "CN_" twins,
// company filters, and IsLocalContentEnabled under a failing read.
#include "../../support/CallersTransaction.h"
#include "../../support/SubclientContentFixture.h"

#include "db/layer/DBtran.h"
#include "foundation/ContentCallBack.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using krdb::DBfault;

// Records what initContent hands over, in the order it arrives. The case flag has to come before
// the first entry; if not, the text starts with a marker and no expected string matches. Entries
// are not sorted, so the order is part of each expectation.
struct Sink : ContentCallBack {
    std::string got;
    int caseCalls = 0;
    bool caseSensitive = false;
    void initContentCallback(unsigned long type, std::string text) override {
        if (caseCalls == 0) got += "(before case) ";
        got += (got.empty() ? "" : " ") + std::to_string(type) + ":" + text;
    }
    void SetCaseSensitive(bool cs) override {
        ++caseCalls;
        caseSensitive = cs;
    }
};

class SubclientContentRead : public SubclientContentFixture {
protected:
    void SetUp() override {
        // Runs first because the inserts below go into the database that the base fixture
        // prepares.
        SubclientContentFixture::SetUp();
        // Clients by release 11, 12, 13; clients on operating systems 49 and 118.
        clientsByRelease();
        // Clients 8 and 9 share a release and differ in operating system, which matters for agent
        // type 38. The dirty marks sit on backup sets 23 and 24, so a test chooses a mark by
        // choosing the backup set.
        sql("INSERT INTO APP_Client (id, name, net_hostname, simOperatingSystemId, releaseId) VALUES"
            " (8, 'c8', 'h8', 49, 13), (9, 'c9', 'h9', 118, 13);"
            "INSERT INTO APP_BackupSetProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (23, 'Subclient Dirty', 1, '130', 1, 0), (24, 'Subclient Dirty', 1, '1', 1, 0)");
    }
    // Status bit 4 makes the subclient a deleted one, and the modification time is then set to
    // 100, so that a read at 50 finds it still alive. The default backup set 22 gets no dirty mark
    // here.
    void app(int id, int client, int type, int backupSet = 22, int status = 0) {
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, "
            "subclientStatus, modified) VALUES (" +
            std::to_string(id) + "," + std::to_string(client) + "," + std::to_string(type) + ",1," +
            std::to_string(backupSet) + ",'sc" + std::to_string(id) + "'," + std::to_string(status) + "," +
            (status & 4 ? "100" : "0") + ")");
    }
    // Own rows: content C:\a (created 100), filter *.tmp, and C:\old valid from 50 to 150.
    void rows(int owner) {
        // The expected strings list these in the order of insertion: a, *.tmp, old.
        sql("INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified) VALUES (" +
            std::to_string(owner) + ", 1, 'C:\\a', 100, 0), (" + std::to_string(owner) + ", 2, '*.tmp', 100, 0), (" +
            std::to_string(owner) + ", 1, 'C:\\old', 50, 150)");
    }
    // Adds one current entry. The path goes into the SQL text unescaped, so it must not contain an
    // apostrophe.
    void row(int owner, int type, const std::string& path, int created = 100) {
        sql("INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified) VALUES (" +
            std::to_string(owner) + "," + std::to_string(type) + ",'" + path + "'," + std::to_string(created) +
            ", 0)");
    }
    // Each call adds another current row. To change a parameter that is already set, a test has to
    // update or delete the old row instead.
    void param(const std::string& name, const std::string& value) {
        sql("INSERT INTO QVGlobalParam (name, value, created, modified) VALUES ('" + name + "','" + value +
            "', 1, 0)");
    }
    // Also checks on each read that the call succeeds and that the case flag is announced exactly
    // once, even if the subclient does not exist or has no content.
    Sink read(unsigned long id, long refTime = 0, bool includeSCP = false, int type = 0, bool fromHB = false,
              void* tran = nullptr) {
        Sink s;
        std::string err;
        EXPECT_EQ(0u, sc->initContent(id, refTime, err, &s, tran, includeSCP, type, fromHB)) << err;
        EXPECT_EQ(1, s.caseCalls);
        return s;
    }
};

// A dirty mark of 130 means reading as of 129: 'C:\old', valid until 150, is included, and
// 'C:\new', created at 135, is not. A mark of 1 gives the current rows, where it is the other way
// round. At the caller's time of 500 'C:\old' would be missing, so its presence proves that the
// mark wins.
TEST_F(SubclientContentRead, stored_rows_current_as_of_a_time_and_before_the_dirty_mark) {
    app(10, 5, 2);
    rows(10);
    app(12, 5, 2, 23);  // dirty mark 130: read as of 129
    rows(12);
    row(12, 1, "C:\\new", 135);
    app(13, 5, 2, 24);  // dirty mark 1: read current
    rows(13);
    row(13, 1, "C:\\new", 135);
    const struct {
        unsigned long id;
        long refTime;
        int type;
        const char* expected;
    } cases[] = {
        {10, 0, 0, "1:C:\\a 2:*.tmp"},
        {10, 120, 0, "1:C:\\a 2:*.tmp 1:C:\\old"},
        {10, 160, 0, "1:C:\\a 2:*.tmp"},
        {10, 0, 2, "2:*.tmp"},
        {12, 0, 0, "1:C:\\a 2:*.tmp 1:C:\\old"},
        {12, 500, 0, "1:C:\\a 2:*.tmp 1:C:\\old"},  // the mark wins over the caller's time
        {13, 0, 0, "1:C:\\a 2:*.tmp 1:C:\\new"},
        {99, 0, 0, ""},  // no such subclient
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " at " + std::to_string(c.refTime) + " type " + std::to_string(c.type));
        EXPECT_EQ(c.expected, read(c.id, c.refTime, false, c.type).got);
    }
}

TEST_F(SubclientContentRead, case_sensitivity_follows_the_agent_type) {
    const struct {
        unsigned long id;
        int type;
        bool sensitive;
    } cases[] = {{10, 33, false}, {11, 17, true}, {12, 64, true}, {13, 81, true}, {14, 2, false}, {99, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Id 99 is left out on purpose: an unknown subclient must still answer, with the flag off.
        if (c.id != 99) app(static_cast<int>(c.id), 5, c.type);
        EXPECT_EQ(c.sensitive, read(c.id).caseSensitive);
    }
}

// The properties are the same for all cases, so the entries depend on the client and the deletion
// alone: client 6 gets none, client 7 the two system state entries, and client 5 the OCS entry as
// well.
TEST_F(SubclientContentRead, pseudo_entries_by_release_unless_deleted) {
    const struct {
        int id, client, status;
        const char* expected;
    } cases[] = {
        {10, 6, 0, ""},
        {11, 7, 0, "1:[System State] 1:[System State BCD]"},
        {12, 5, 0, "1:[System State] 1:[System State BCD] 1:[OCS]"},
        {13, 5, 4, ""},  // deleted, read current
        {14, 0, 0, ""},  // client 0 has no release
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        app(c.id, c.client, 2, 22, c.status);
        prop(c.id, "Backup System State", "1");
        prop(c.id, "Backup OCS", "1");
        EXPECT_EQ(c.expected, read(c.id).got);
    }
    // The deleted subclient read as of a time before its deletion (at 100) keeps them.
    EXPECT_EQ("1:[System State] 1:[System State BCD] 1:[OCS]", read(13, 50).got);
    // With content type 13 the pseudo entries still come.
    row(12, 13, "x13");
    EXPECT_EQ("13:x13 1:[System State] 1:[System State BCD] 1:[OCS]", read(12, 0, false, 13).got);
}

// The policy's content comes before the subclient's own. Its filters are added when asked for with
// includeSCP, unless "Use SCP Filters" is 0, or when a plan is associated. Local and decoupled
// content shut out the policy altogether, even with a plan. With fromHB the subclient's own
// content is reported as type 18 instead of 1, and its filters stay type 2.
TEST_F(SubclientContentRead, policy_plan_local_and_decoupled_content) {
    app(20, 5, 33);  // the policy
    row(20, 1, "D:\\pol");
    row(20, 2, "*.pol");
    // Needed for the cases with "Use Local Content"; without this parameter the property has no
    // effect on the read.
    param("Allow Subclient Local Content", "1");
    const struct {
        int id;
        const char* props;  // name=value;...
        bool includeSCP, fromHB;
        const char* expected;
    } cases[] = {
        {30, "", false, false, "1:D:\\pol 1:C:\\a 2:*.tmp"},
        {31, "", true, false, "1:D:\\pol 2:*.pol 1:C:\\a 2:*.tmp"},
        {32, "Use SCP Filters=0", true, false, "1:D:\\pol 1:C:\\a 2:*.tmp"},
        {33, "Associated Plan Id=5", false, false, "1:D:\\pol 2:*.pol 1:C:\\a 2:*.tmp"},
        {34, "Use Local Content=1", true, false, "1:C:\\a 2:*.tmp"},
        {35, "Use Local Content=1;Associated Plan Id=5", false, false, "1:C:\\a 2:*.tmp"},
        {36, "Decouple SCP Content=1", true, false, "1:C:\\a 2:*.tmp"},
        {37, "", false, true, "1:D:\\pol 18:C:\\a 2:*.tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        app(c.id, 5, 33);
        sql("INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified) VALUES (" +
            std::to_string(c.id) + ", 1, 'C:\\a', 100, 0), (" + std::to_string(c.id) + ", 2, '*.tmp', 100, 0)");
        prop(c.id, "Associated subclient Policy", "20");
        std::string props = c.props;
        // Splits the list at the semicolons: "Use Local Content=1;Associated Plan Id=5" gives two
        // properties, each cut again at its first equals sign. An empty list skips the loop.
        for (size_t at = 0; !props.empty();) {
            size_t end = props.find(';', at);
            std::string pair = props.substr(at, end == std::string::npos ? std::string::npos : end - at);
            prop(c.id, pair.substr(0, pair.find('=')), pair.substr(pair.find('=') + 1));
            if (end == std::string::npos) break;
            at = end + 1;
        }
        EXPECT_EQ(c.expected, read(static_cast<unsigned long>(c.id), 0, c.includeSCP, 0, c.fromHB).got);
    }
}

TEST_F(SubclientContentRead, local_content_needs_the_global_permission) {
    app(20, 5, 33);
    row(20, 1, "D:\\pol");
    app(30, 5, 33);
    prop(30, "Associated subclient Policy", "20");
    prop(30, "Use Local Content", "1");
    EXPECT_EQ("1:D:\\pol", read(30).got);  // not allowed: the policy's content still comes
    // The function answers from the subclient's own property and does not look at the global
    // permission, so it is true here even though the read ignores local content.
    EXPECT_TRUE(IsLocalContentEnabled(30, 0, nullptr));
    EXPECT_FALSE(IsLocalContentEnabled(20, 0, nullptr));
}

TEST_F(SubclientContentRead, system_state_of_a_plan_comes_from_the_policy_and_only_for_the_default_subclient) {
    app(20, 5, 33);
    prop(20, "Backup System State", "1");
    // Status 8 marks the default subclient. Policy and plan are the same for both subclients, so
    // this bit alone explains the different results.
    app(30, 5, 33, 22, 8);  // default subclient, own system state off
    app(31, 5, 33);         // not the default subclient
    for (int id : {30, 31}) {
        prop(id, "Associated subclient Policy", "20");
        prop(id, "Associated Plan Id", "7");
    }
    EXPECT_EQ("1:[System State] 1:[System State BCD]", read(30).got);
    EXPECT_EQ("", read(31).got);
}

TEST_F(SubclientContentRead, global_filters_by_agent_type_with_twins_and_company_filters) {
    for (const char* name : {"Windows FS Exclude Filters", "Exchange Mailbox Exclude Filters",
                             "Unix FS Exclude Filters", "OpenVMS Exclude Filters", "IBM i FS Exclude Filters",
                             "Virtual Server Exclude Filters"}) {
        // The stored form is escaped: "Wind+1x|*.bak" is split at the bar, and "+1" becomes a
        // space, giving "Wind x" and "*.bak". For "IBM i" the first four characters already end in
        // a space, hence the two spaces in "IBM  x".
        param(name, std::string(name).substr(0, 4) + "+1x|*.bak");
        param(std::string("CN_") + name, std::string("cn ") + name);
    }
    // The company has client 9 only, with filters for agent types 2 and 38. 'co+11|co+2' unescapes
    // to "co 1" and "co+".
    sql("INSERT INTO APP_CompanyClientAssoc (companyId, clientId) VALUES (1, 9);"
        "INSERT INTO APP_CompanyGlobalFilter (companyId, appTypeId, filterStr) VALUES (1, 2, 'co+11|co+2'),"
        " (1, 38, 'vms')");
    // Agent type 38 takes its parameter by the client's operating system: 49 gives the OpenVMS
    // one, 118 the IBM i one, and client 5 gets none. Every parameter has a "CN_" twin, but the
    // twin shows only in the last case, where the ZORB switch is on. Company filters come after
    // the global ones.
    const struct {
        int id, client, type;
        bool zorb;
        const char* expected;
    } cases[] = {
        {10, 5, 1, false, "13:Wind x 13:*.bak"},
        {11, 5, 14, false, "13:Exch x 13:*.bak"},
        {12, 5, 17, false, "13:Unix x 13:*.bak"},
        {13, 8, 38, false, "13:Open x 13:*.bak"},
        {14, 9, 38, false, "13:IBM  x 13:*.bak 13:vms"},
        {15, 5, 38, false, ""},  // another operating system: no parameter
        {16, 9, 2, false, "13:co 1 13:co+"},  // no parameter, the company's filters still come
        {17, 5, 106, true, "13:Virt x 13:*.bak 13:cn Virtual Server Exclude Filters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        app(c.id, c.client, c.type);
        prop(c.id, "Use Global Filters", "1");
        // The switch is removed for each case and set again only where wanted, so no case inherits
        // it from the one before.
        sql(std::string("DELETE FROM QVGlobalParam WHERE name = 'Use ZORB Global Filters';") +
            (c.zorb ? "INSERT INTO QVGlobalParam (name, value, created, modified) VALUES "
                      "('Use ZORB Global Filters', '1', 1, 0)"
                    : ""));
        EXPECT_EQ(c.expected, read(static_cast<unsigned long>(c.id)).got);
    }
}

// None of the three subclients has rows of its own, so whatever is read comes from the global
// parameter. Subclient 10 has no switch, 11 has its own, and 12 follows the central setting, which
// is turned on halfway through.
TEST_F(SubclientContentRead, global_filter_switches_and_list_edges) {
    app(10, 5, 1);
    app(11, 5, 1);
    app(12, 5, 1);
    prop(11, "Use Global Filters", "1");
    prop(12, "Use HB Setting For Global Filters", "1");
    param("Windows FS Exclude Filters", "a|");
    EXPECT_EQ("", read(10).got);                 // off
    EXPECT_EQ("13:a 13:", read(11).got);         // a trailing delimiter gives a last, empty filter
    EXPECT_EQ("", read(12).got);                 // central setting not on
    EXPECT_EQ("", read(11, 0, false, 2).got);    // content type 2: no global filter
    EXPECT_EQ("13:a 13:", read(11, 0, false, 13).got);
    param("Use Global Filters for all Subclients", "1");
    EXPECT_EQ("13:a 13:", read(12).got);
    // An update, because the helper would add a second row under the same name.
    sql("UPDATE QVGlobalParam SET value = '' WHERE name = 'Windows FS Exclude Filters'");
    EXPECT_EQ("", read(11).got);  // an empty value: none
}

TEST_F(SubclientContentRead, a_caller_transaction_is_used_and_never_committed) {
    app(10, 5, 2);
    Sink s;
    // The entry is marked with kReads as a call that only reads. The lambda can return 0 because
    // the read helper checks the result itself.
    expectCallersTransactionKept(path(), {{"initContent", [&](DBtran* t) {
                                               s = read(10, 0, false, 0, false, t);
                                               return 0;
                                           }, kReads}});
    EXPECT_EQ("", s.got);
}

// The injected code must come back unchanged and its text must be in the error string, whether the
// statement fails on opening or on fetching.
TEST_F(SubclientContentRead, failures_of_the_reads_are_returned) {
    app(10, 5, 2);
    rows(10);
    for (DBfault::Op op : {DBfault::Open, DBfault::Fetch}) {
        DBfault::reset();
        DBfault::failNth(op, 1, 2000099, "injected");
        Sink s;
        std::string err;
        EXPECT_EQ(2000099u, sc->initContent(10, 0, err, &s, nullptr, false, 0, false));
        EXPECT_NE(std::string::npos, err.find("injected")) << err;
    }
    // Without this the last call could still meet the injected fault; it is there to show that a
    // null sink is accepted.
    DBfault::reset();
    Sink s;
    std::string err;
    EXPECT_EQ(0u, sc->initContent(10, 0, err, nullptr, nullptr, false, 0, false)) << err;  // no sink: nothing handed
}

TEST_F(SubclientContentRead, local_content_is_off_when_its_read_fails) {
    app(30, 5, 33);
    prop(30, "Use Local Content", "1");
    // Shows that the answer is true without a fault, so that the false results below can be put
    // down to the failing read.
    ASSERT_TRUE(IsLocalContentEnabled(30, 0, nullptr));
    // Close is included too: a failure after the value has been fetched must also count as off,
    // and each failure leaves a line in the log.
    for (DBfault::Op op : {DBfault::Open, DBfault::Fetch, DBfault::Close}) {
        DBfault::reset();
        DBfault::failNth(op, 1);
        platform::EvLogCapture log(1);
        EXPECT_FALSE(IsLocalContentEnabled(30, 0, nullptr)) << op;
        EXPECT_TRUE(log.contains("Local content is taken as off", "IsLocalContentEnabled")) << op;
    }
}

}  // namespace
