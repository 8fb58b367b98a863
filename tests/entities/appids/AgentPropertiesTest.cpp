// Versioned agent properties on a real database: current and as-of reads,
// what a remote caller gets by its access answer, version-3 passwords (also
// inside the account and Azure connection messages), the level-10 trace,
// one property by name, writes with their change flag and the reference-time
// reset, and removal with its transaction rules.
#include "../../support/CallersTransaction.h"
#include "AgentTestSupport.h"
#include "../PropertyTestSupport.h"
#include "../../support/TestPasswordKey.h"

#include "applib/ApplProperty.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "event/EvLog.h"
#include "xmlmsg/Messages.h"

#include "Db/Tbl/APP_WLAProp.h"

namespace {

using krdb::DBfault;
using proptest::Collected;

// Runs the agent property calls against the fixture's database and checks results, stored rows and
// log lines together. Rows go straight into APP_WLAProp through prop(), bypassing the write
// procedure; read() lists them through getProperties and leaves the delivered values in last. The
// access object installed by SetUp decides which names are sensitive and who may have them, and
// the remote client id set on db chooses the caller. Writes run through a wrapped procedure that
// can be made to refuse, and removals are checked with current and as-of reads.
uint32_t fid(const char* name) { return xmlmsg::nameHash24(name); }

// Agent properties: client 7 with agent type 33 (and a second agent, type
// 29, whose properties must never show); names sensitive for the agent
// table (31) and one sensitive only for the backup-set table (51).
class AgentProps : public AgentTest {
protected:
    // The base fixture comes first, because the statements here need its database. The rules make
    // remote client 3 granted for client 8, refused for 7 and locked out from passwords for 9; the
    // agents of 8 and 9 are left to the tests that need them.
    void SetUp() override {
        AgentTest::SetUp();
        sql("INSERT INTO APP_Client (id, name) VALUES (3, 'remote-host');"
            "INSERT INTO AppAccessRule (remoteClientId, clientId, accessType) VALUES (3, 8, 1), (3, 7, 0), (3, 9, 2);"
            "INSERT INTO APP_CredProps (id, tableId, attrUserName, attrPwdName, flags) VALUES"
            " (1, 31, 'Agent User', 'Agent Password', 16),"
            " (2, 31, '', 'Exchange Quorrel Admin Accounts', 48),"
            " (3, 31, '', 'Exchange Azure Connections', 48),"
            " (4, 31, '', 'Custom Secret', 48),"
            " (5, 51, '', 'Plain', 16);");
        // The constructor loads the rules and sensitive names at once, so the rows above must be
        // in place by now. Rows added later would not be part of this load.
        access.reset(new proptest::InstalledAccess());
        wla = agent(7, 33);
        other = agent(7, 29);
    }
    // Apostrophes are doubled so that names and values survive the SQL literal: O'Brien's is sent
    // as O''Brien''s. A modified time of 0 marks the current version, any other value the time at
    // which the version was retired.
    void prop(int owner, const std::string& name, const std::string& value, long created = 100, long modified = 0) {
        std::string v;
        for (char c : value) v += c == '\'' ? std::string("''") : std::string(1, c);
        std::string n;
        for (char c : name) n += c == '\'' ? std::string("''") : std::string(1, c);
        sql("INSERT INTO APP_WLAProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES (" +
            std::to_string(owner) + ", '" + n + "', 4, '" + v + "', " + std::to_string(created) + ", " +
            std::to_string(modified) + ")");
    }
    // Expects success, so a test for a missing agent has to call getProperties itself. A refTime
    // of 0 asks for the current versions. The whole collector is copied to last, replacing the
    // previous read, so values can be looked up after the names were compared.
    std::string read(unsigned long clientId = 7, long refTime = 0) {
        Collected c;
        EXPECT_EQ(0u, db->getProperties(33, clientId, refTime, err, &c, nullptr)) << err;
        last = c;
        return c.names();
    }
    // Lives as long as the fixture object; its destructor puts the previous process-wide access
    // object back.
    std::unique_ptr<proptest::InstalledAccess> access;
    int wla = 0, other = 0;
    Collected last;
};

// A version counts as of a time when it was created at or before it and is either current or
// retired later. At 200, B (created 200) is in and C (retired 200) is out; at 199 it is the other
// way round. With time 0 the current versions count, whatever their creation time, so D is listed.
TEST_F(AgentProps, current_and_as_of_reads_follow_the_version_rule) {
    prop(wla, "A", "a", 100, 0);
    prop(wla, "B", "b", 200, 0);       // created exactly at 200
    prop(wla, "C", "c", 100, 200);     // retired exactly at 200
    prop(wla, "D", "d", 300, 0);
    prop(wla, "E", "e-old", 50, 150);  // retired before 200
    prop(other, "X", "x", 100, 0);
    struct Case {
        long refTime;
        const char* names;
    } cases[] = {
        {0, "A,B,D"},
        {200, "A,B"},
        {199, "A,C"},
        {120, "A,C,E"},
        {10, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.names, read(7, c.refTime)) << "as of " << c.refTime;
    // The comma makes the read run before last is looked at; without it, last would still hold the
    // empty result of the read as of 10.
    EXPECT_EQ("e-old", (read(7, 120), last.value("E")));
}

TEST_F(AgentProps, missing_agent_returns_100_without_reading) {
    // Collects into an object of its own because read() would report the expected 100 as a
    // failure.
    Collected c;
    EXPECT_EQ(100u, db->getProperties(33, 8, 0, err, &c, nullptr));
    EXPECT_TRUE(c.got.empty());
}

// What a remote caller receives by its access answer: sensitive properties
// (passwords and custom-valued ones included) only when granted.
TEST_F(AgentProps, remote_caller_gets_sensitive_properties_only_when_granted) {
    TestPasswordKey key;
    const int granted = agent(8, 33), lockedOut = agent(9, 33);
    // The three agents get identical rows, so a difference in what is delivered can come from the
    // access answer alone.
    for (int owner : {wla, granted, lockedOut}) {
        prop(owner, "Plain", "p");
        prop(owner, "Agent User", "u");
        prop(owner, "Agent Password", "short");
        prop(owner, "Custom Secret", "custom");
    }
    db->m_remoteClientId = proptest::kRemote;
    db->m_remoteConnectionStr = proptest::kConnection;
    struct Case {
        const char* what;
        unsigned long clientId;
        const char* names;
    } cases[] = {
        {"granted", 8, "Plain,Agent User,Agent Password,Custom Secret"},
        {"refused", 7, "Plain"},
        {"password lock-out", 9, "Plain"},
    };
    for (const Case& c : cases) {
        platform::EvLogCapture log;
        EXPECT_EQ(c.names, read(c.clientId)) << c.what;
        // The withheld password must be logged with the client whose property was asked for, hence
        // the id taken from the case. The granted case has nothing withheld and is not checked for
        // a line.
        if (std::string(c.names) == "Plain") {
            EXPECT_TRUE(log.contains("Error: Sensitive property [Agent Password] not added to property list for remote "
                                     "client [3], client [" + std::to_string(c.clientId) + "]"))
                << c.what;
        }
    }
}

TEST_F(AgentProps, password_values_come_out_in_the_version_3_form) {
    proptest::expectPasswordsInVersion3Form(
        "agent secret",
        [&](const std::string& stored) {
            // The table is emptied first so that the stored form under test is the one row the
            // read can find.
            sql("DELETE FROM APP_WLAProp");
            prop(wla, "Agent Password", stored);
        },
        [&] {
            read();
            return last.value("Agent Password");
        });
}

// Messages whose password fields are stored in the version-5 form.
std::string accountsWithLegacyPassword() {
    App::ExchangeAdminAccounts m;
    App::ExchangeAdminAccount a;
    a.setstring(1, 1, "mbx-admin", 0, fid("mailbox"));
    CNMessageBase& cred = a.getObjectAccessor(true, true, 2, 2, 0, fid("credential"), 20, 0);
    cred.setstring(1, 1, "admin", 0, fid("userName"));
    cred.setpstringobject(2, 5, bstring("acct secret"), Annotation::PASSWORD_ENCRYPT_LEGACY5, 0, fid("password"));
    App::ExchangeAdminAccount bare;  // an account without credential stays as it is
    bare.setstring(1, 1, "mbx-bare", 0, fid("mailbox"));
    // The braces copy both accounts into the list, so the credential has to be filled in before
    // this point; cred refers into a, not into the copy.
    m.getlistobject(1, 1, 0, fid("accounts"), true) = {a, bare};
    std::string out;
    EXPECT_EQ(0, m.serialize(out));
    return out;
}

// Places two secrets at different depths: the key directly in the application, the token in a list
// inside the application's container. A conversion that handles the outer level alone would leave
// the token in its old form.
std::string azureWithLegacySecrets() {
    App::Office365AzureConnections m;
    App::Office365AzureAdApp app;
    app.setstring(1, 1, "app-1", 0, fid("appId"));
    app.setpstringobject(2, 2, bstring("key secret"), Annotation::PASSWORD_ENCRYPT_LEGACY5, 0, fid("appKeyValue"));
    CNMessageBase& box = app.getObjectAccessor(true, true, 3, 3, 0, fid("tokenContainer"), 30, 3200);
    App::AzureAppToken token;
    token.setstring(1, 1, "user-1", 0, fid("userName"));
    token.setpstringobject(2, 2, bstring("token secret"), Annotation::PASSWORD_ENCRYPT_LEGACY5, 0,
                           fid("refreshToken"));
    // Filled from the inside out, since the braces copy: token must be complete before it enters
    // the box, and app, which holds the box, before it enters the message.
    box.getlistobject(1, 1, 0, fid("tokens"), true) = {token};
    m.getlistobject(1, 1, 0, fid("azureApps"), true) = {app};
    std::string out;
    EXPECT_EQ(0, m.serialize(out));
    return out;
}

TEST_F(AgentProps, passwords_inside_both_messages_come_out_in_the_version_3_form) {
    TestPasswordKey key;
    const std::string accounts = accountsWithLegacyPassword(), azure = azureWithLegacySecrets();
    // Proves that the input really carries version-5 text. Without this, the later checks that
    // such text is gone could pass on messages that never had it.
    ASSERT_NE(std::string::npos, accounts.find("password=\"5"));
    ASSERT_NE(std::string::npos, azure.find("refreshToken=\"5"));
    prop(wla, KR_EXCH_QUORREL_ADMIN_ACCNT, accounts);
    prop(wla, "Exchange Azure Connections", azure);
    // Started after the rows are stored, so that what it holds comes from the read.
    platform::EvLogCapture log;
    read();

    const std::string a = last.value(KR_EXCH_QUORREL_ADMIN_ACCNT), z = last.value("Exchange Azure Connections");
    // The conversion has to pass through the clear text, which must show up neither in a delivered
    // message nor in the log.
    for (const char* clear : {"acct secret", "key secret", "token secret"}) {
        EXPECT_EQ(std::string::npos, a.find(clear));
        EXPECT_EQ(std::string::npos, z.find(clear));
        EXPECT_FALSE(log.contains(clear)) << clear;
    }
    for (const char* legacyField : {"password=\"5", "appKeyValue=\"5", "refreshToken=\"5"}) {
        EXPECT_EQ(std::string::npos, a.find(legacyField)) << legacyField;
        EXPECT_EQ(std::string::npos, z.find(legacyField)) << legacyField;
    }
    // Parsing the delivered text again shows that the passwords were really encrypted anew and can
    // still be opened, which the text searches above cannot tell.
    App::ExchangeAdminAccounts backA;
    ASSERT_EQ(0, backA.unserialize(a));
    auto& accountList = backA.getlistobject(1, 1, 0, fid("accounts"));
    // Stops the test on a wrong size, because both elements are indexed below.
    ASSERT_EQ(2u, accountList.size());
    pstring pw = accountList[0]
                     .getObjectAccessor(false, false, 2, 2, 0, fid("credential"), 20, 0)
                     .getpstringobject(2, 5, 0, fid("password"));
    EXPECT_EQ(Annotation::PASSWORD_ENCRYPT_STRONG, pw.getEncryptionType());
    EXPECT_STREQ("acct secret", pw.getPlainPassword().c_str());
    // The conversion must not add an empty credential to an account that came without one.
    EXPECT_FALSE(accountList[1].isSet(2, 0, fid("credential")));

    App::Office365AzureConnections backZ;
    ASSERT_EQ(0, backZ.unserialize(z));
    // A reference into the parsed message, as are the token and its container below, so backZ has
    // to stay alive until the last check.
    CNMessageBase& app = backZ.getlistobject(1, 1, 0, fid("azureApps"))[0];
    pstring k = app.getpstringobject(2, 2, 0, fid("appKeyValue"));
    EXPECT_EQ(Annotation::PASSWORD_ENCRYPT_STRONG, k.getEncryptionType());
    EXPECT_STREQ("key secret", k.getPlainPassword().c_str());
    CNMessageBase& token = app.getObjectAccessor(false, false, 3, 3, 0, fid("tokenContainer"), 30, 3200)
                               .getlistobject(1, 1, 0, fid("tokens"))[0];
    pstring t = token.getpstringobject(2, 2, 0, fid("refreshToken"));
    EXPECT_EQ(Annotation::PASSWORD_ENCRYPT_STRONG, t.getEncryptionType());
    EXPECT_STREQ("token secret", t.getPlainPassword().c_str());
}

TEST_F(AgentProps, malformed_message_value_is_delivered_unchanged_and_logged_without_its_text) {
    // The element is cut off before it is closed, so parsing fails. The word secret-ish inside it
    // serves as the marker looked for in the log.
    const std::string broken = "<App_ExchangeAdminAccounts><accounts mailbox='x' secret-ish";
    prop(wla, KR_EXCH_QUORREL_ADMIN_ACCNT, broken);
    prop(wla, "Custom Secret", "no handler for this one");
    platform::EvLogCapture log;
    read();
    EXPECT_EQ(broken, last.value(KR_EXCH_QUORREL_ADMIN_ACCNT));
    EXPECT_TRUE(log.contains("Failed to unserialize the value of property [Exchange Quorrel Admin Accounts] to "
                             "App::ExchangeAdminAccounts"));
    // A sensitive custom value with no converter for its name is delivered as stored too. The line
    // names the agent's id and the property, which is enough to find the row without quoting its
    // value.
    EXPECT_TRUE(log.contains("Error: Missing version 5 conversion handler for wla[" + std::to_string(wla) +
                             "] property [Custom Secret]."));
    EXPECT_EQ("no handler for this one", last.value("Custom Secret"));
    EXPECT_FALSE(log.contains("secret-ish"));
    EXPECT_FALSE(log.contains("no handler for this one"));
}

TEST_F(AgentProps, trace_level_10_shows_no_sensitive_value) {
    TestPasswordKey key;
    prop(wla, "Plain", "visible value");
    prop(wla, "Agent User", "hidden user");
    prop(wla, "Agent Password", TestPasswordKey::stored("hidden pass", KRPassword::ENC_LEGACY5));
    prop(wla, KR_EXCH_QUORREL_ADMIN_ACCNT, accountsWithLegacyPassword());
    // Capturing at level 10 brings in the trace lines with name and value; the plain property
    // shows that values are printed there, so the asterisks on the others mean something.
    platform::EvLogCapture log(10);
    read();
    EXPECT_TRUE(log.contains("Found property [Plain] with value [visible value]"));
    EXPECT_TRUE(log.contains("Found property [Agent User] with value [******]"));
    EXPECT_TRUE(log.contains("Found property [Agent Password] with value [******]"));
    EXPECT_TRUE(log.contains("Found property [Exchange Quorrel Admin Accounts] with value [******]"));
    // Covers the forms in which a secret could slip out: the clear text, the converted password as
    // delivered, and the message's root element, which would betray a whole message being printed.
    // This needs the read above, which fills last.
    for (const std::string& secret :
         {std::string("hidden user"), last.value("Agent Password"), std::string("hidden pass"),
          std::string("acct secret"), std::string("App_ExchangeAdminAccounts")})
        EXPECT_FALSE(log.contains(secret)) << secret;
}

TEST_F(AgentProps, get_property_by_name) {
    // The two versions meet at 100: as of 60, the one created at 50 and retired at 100 applies,
    // and the current one does not exist yet.
    prop(wla, "Plain", "p-now", 100, 0);
    prop(wla, "Plain", "p-then", 50, 100);
    prop(wla, "O'Brien's", "quoted");
    prop(wla, "Agent Password", "stored pass");
    prop(other, "Only Other", "x");
    struct Case {
        const char* what;
        unsigned long remote;
        const char* name;
        long refTime;
        const char* value;
    } cases[] = {
        {"current", 2, "Plain", 0, "p-now"},
        {"as of an earlier time", 2, "Plain", 60, "p-then"},
        {"a name with apostrophes", 2, "O'Brien's", 0, "quoted"},
        {"missing name: value unchanged", 2, "Nothing", 0, "before"},
        {"another agent's property", 2, "Only Other", 0, "before"},
        {"sensitive, server's own client", 2, "Agent Password", 0, "stored pass"},
        {"sensitive, refused caller: value unchanged", proptest::kRemote, "Agent Password", 0, "before"},
        {"plain, refused caller", proptest::kRemote, "Plain", 0, "p-now"},
    };
    for (const Case& c : cases) {
        // Set anew for each case because db is shared by the whole loop, and a caller left over
        // from the case before would change the answer.
        db->m_remoteClientId = c.remote;
        db->m_remoteConnectionStr = proptest::kConnection;
        // A property that is missing or withheld still returns 0, so the untouched marker is the
        // one sign in the results that nothing was delivered.
        std::string value = "before";
        platform::EvLogCapture log;
        EXPECT_EQ(0u, db->getProperty(33, 7, c.name, value, c.refTime, err, nullptr)) << c.what;
        EXPECT_EQ(c.value, value) << c.what;
        // Picks the case by its description: the refused sensitive read matches, the refused plain
        // read does not. Rewording that description would silently drop the log check.
        if (std::string(c.what).find("refused caller: value") != std::string::npos) {
            EXPECT_TRUE(log.contains("Error: Sensitive property [Agent Password] not added to property list for "
                                     "remote client [3], client [7]"));
        }
    }
    // A missing agent, unlike a missing property, is reported by the return code.
    std::string value = "before";
    EXPECT_EQ(100u, db->getProperty(33, 8, "Plain", value, 0, err, nullptr));
    EXPECT_EQ("before", value);
}

// A sensitive property is withheld whatever spelling reaches its row: the
// database decides which names are the same (case and trailing blanks on
// both engines; on the server also ignorable characters and full-width
// letters), never a comparison of the name as asked. A refused caller gets
// none of them; the server's own client gets the row wherever the database
// finds it. A row stored under such a spelling is sensitive where the
// database takes its name for a sensitive one. Each spelling is asked first
// for the backup-set table, where none of these names is sensitive: that
// answer is the backup-set table's alone.
TEST_F(AgentProps, sensitive_property_under_a_look_alike_name) {
    prop(wla, "Agent Password", "stored pass");
    prop(wla, "Agent User", "stored user");
    // Decides the expected answers for the spellings that the two engines compare differently.
    const bool server = testdb::onServer();
    const struct {
        const char* what;
        std::string name;
        const char* stored;  // the row it reaches
        bool sameName;       // as the database compares names
    } cases[] = {
        {"exact", "Agent Password", "stored pass", true},
        {"trailing blank", "Agent Password ", "stored pass", true},
        {"upper case", "AGENT PASSWORD", "stored pass", true},
        {"zero-width space", "Agent Pass\u200Bword", "stored pass", server},
        {"soft hyphen", "Agent Pass\u00ADword", "stored pass", server},
        {"full-width letter", "\uFF21gent Password", "stored pass", server},
        {"user name, trailing blanks and case", "agent user  ", "stored user", true},
        {"user name, zero-width space", "Agent\u200B User", "stored user", server},
    };
    db->m_remoteConnectionStr = proptest::kConnection;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool isPassword = true, isCustom = true;
        EXPECT_FALSE(AppMgrAccessControl::getInstance()->isSensitiveProperty(51, c.name, isPassword, isCustom));
        std::string value = "before";
        db->m_remoteClientId = proptest::kRemote;
        platform::EvLogCapture log;
        EXPECT_EQ(0u, db->getProperty(33, 7, c.name, value, 0, err, nullptr));
        EXPECT_EQ("before", value) << "withheld from a refused caller";
        // The value stays the same whether the row was withheld or not found, so the log tells the
        // two apart. Where the database sees a different name there is no row, hence nothing to
        // report.
        EXPECT_EQ(c.sameName, log.contains("not added to property list for remote client [3], client [7]"));
        // The same question from the server's own client shows whether the spelling reaches the
        // row at all; value still holds the marker from the refused call.
        db->m_remoteClientId = 2;
        EXPECT_EQ(0u, db->getProperty(33, 7, c.name, value, 0, err, nullptr));
        EXPECT_EQ(c.sameName ? c.stored : "before", value) << "the server's own client";
    }
    // A name holding a NUL: the look-up would read it up to the NUL, the
    // sensitive check whole. Refused on either engine, for either caller,
    // before anything is read.
    for (const std::string& name : {std::string("Agent Password\0", 15), std::string("Agent Password\0x", 16),
                                    std::string("Agent Password\0 ", 16), std::string("Agent User\0x", 12)}) {
        for (unsigned long requester : {static_cast<unsigned long>(proptest::kRemote), 2ul}) {
            // The names are built with explicit lengths, since a plain literal would end at the
            // NUL: Agent Password has 14 characters, so 15 takes in the NUL and 16 one character
            // after it. The trace text is cut at the NUL to stay readable.
            SCOPED_TRACE(name.substr(0, name.find('\0')) + ", requester " + std::to_string(requester));
            db->m_remoteClientId = requester;
            std::string value = "before";
            // Emptied because its text is searched below, and the message of an earlier round
            // would satisfy the search.
            err.clear();
            EXPECT_NE(0u, db->getProperty(33, 7, name, value, 0, err, nullptr));
            EXPECT_EQ("before", value);
            EXPECT_NE(std::string::npos, err.find("character NUL")) << err;
        }
    }
    // Rows stored under look-alike names, listed to the refused caller.
    sql("DELETE FROM APP_WLAProp");
    prop(wla, "Plain", "p");
    prop(wla, "Agent Pass\u200Bword", "zw");
    prop(wla, "Agent Pass\u00ADword", "shy");
    prop(wla, "\uFF21gent User", "fw");
    db->m_remoteClientId = proptest::kRemote;
    // The server takes the three spellings for sensitive names and holds them back; the other
    // engine sees three unrelated names and delivers them with the plain one.
    EXPECT_EQ(server ? "Plain" : "Plain,Agent Pass\u200Bword,Agent Pass\u00ADword,\uFF21gent User", read(7));
}

// The property procedure, wrapped: "refused" answers errCode 7 and "noted" an
// information text; every other name is written by the real body.
class AgentPropsWrite : public AgentProps {
protected:
    void SetUp() override {
        AgentProps::SetUp();
        // The real body must be copied before the wrapper takes its name. In the reverse order the
        // copy would be the wrapper itself, and its EXEC would call itself without end.
        sql(proptest::keepProcedureAs("AppInsertWlaProp", "RealWlaProp"));
        procedure("AppInsertWlaProp", proptest::kWriteParams, proptest::wrappedWriteBody("RealWlaProp"));
    }
    // Counts the unretired rows of a name for this agent. The name goes into the SQL as it is, so
    // it must not contain an apostrophe.
    int current(const std::string& name) {
        return count<APP_WLAProp>("componentNameId = " + std::to_string(wla) + " AND attrName = '" + name +
                                  "' AND modified = 0");
    }
};

TEST_F(AgentPropsWrite, change_flag_and_stop_at_the_first_error_code) {
    // These objects must outlive the cases, whose lists hold pointers to them. The cases run in
    // order on one database: the second sees no change because the first has written A. In the
    // refused case B is written first and sets the flag to 8192, the refusal ends the list before
    // A, and the flag keeps its value although B is rolled back.
    ApplProperty a("A", 4, "1", 0), noted("noted", 4, "x", 0), refused("refused", 4, "x", 0), b("B", 4, "2", 0);
    const proptest::WriteCase cases[] = {
        {"new value", {&a}, 0, 8192, "untouched", nullptr},
        {"same value again", {&a}, 0, 0, "untouched", nullptr},
        {"information text", {&noted}, 0, 0, "untouched", "Info: kept as it was"},
        {"refused stops the list", {&b, &refused, &a}, 7, 8192, "value refused", "Error: value refused"},
        {"empty list", {}, 0, 0, "untouched", nullptr},
    };
    proptest::expectWrites(cases, err, [&](const std::list<const ApplProperty*>& props, int* changed) {
        return db->setProperties(33, 7, props, true, err, nullptr, changed);
    });
    EXPECT_EQ(1, current("A"));
    EXPECT_EQ(0, current("B")) << "the refused call's own transaction is rolled back";
    EXPECT_EQ(0u, db->setProperties(33, 7, {&a}, true, err, nullptr, nullptr)) << "changed may be null";
    EXPECT_EQ(100u, db->setProperties(33, 8, {&a}, true, err, nullptr, nullptr));
}

TEST_F(AgentPropsWrite, use_snapshot_writer_resets_the_reference_time_of_the_agents_subclients) {
    // Subclients 100 and 101 belong to the agent; 102 has another agent type and 103 another
    // client. Subclient 100 also has a retired version, with 400, and an unrelated property, so a
    // reset that is too narrow or too wide shows.
    sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet) VALUES"
        " (100, 7, 33, 1, 1), (101, 7, 33, 1, 1), (102, 7, 29, 1, 1), (103, 8, 33, 1, 1);"
        "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
        " (100, 'Full Backup Reference Time', 10, '500', 1, 0), (100, 'Full Backup Reference Time', 10, '400', 1, 5),"
        " (101, 'Full Backup Reference Time', 10, '500', 1, 0), (102, 'Full Backup Reference Time', 10, '500', 1, 0),"
        " (103, 'Full Backup Reference Time', 10, '500', 1, 0), (100, 'Other', 10, '500', 1, 0);");
    // Gives the rows as subclient:value in the order of their ids, so each position in the
    // expected texts stands for the same row throughout.
    auto values = [&] {
        std::string all;
        for (const owndb::Row& r :
             owndb::query(path(), "SELECT componentNameId, attrVal FROM APP_SubClientProp ORDER BY id").rows)
            all += (all.empty() ? "" : " ") + owndb::joined(r, ":");
        return all;
    };
    ApplProperty other("Something", 4, "1", 0), on("Use Snapshot Writer", 4, "1", 0);
    ASSERT_EQ(0u, db->setProperties(33, 7, {&other}, true, err, nullptr, nullptr)) << err;
    EXPECT_EQ("100:500 100:400 101:500 102:500 103:500 100:500", values()) << "another property resets nothing";
    ASSERT_EQ(0u, db->setProperties(33, 7, {&on}, true, err, nullptr, nullptr)) << err;
    EXPECT_EQ("100:0 100:0 101:0 102:500 103:500 100:500", values()) << "every version, this agent's subclients only";
    // Puts a nonzero value back everywhere, so that a second reset would be visible. The retired
    // version now reads 500 instead of 400.
    sql("UPDATE APP_SubClientProp SET attrVal = '500'");
    ASSERT_EQ(0u, db->setProperties(33, 7, {&on}, true, err, nullptr, nullptr)) << err;
    EXPECT_EQ("100:500 100:500 101:500 102:500 103:500 100:500", values()) << "an unchanged value resets nothing";
}

TEST_F(AgentProps, remove_logically_physically_and_by_either_form) {
    prop(wla, "Keep", "k", 100, 0);
    prop(wla, "Gone", "g", 100, 0);
    prop(wla, "Gone", "older", 50, 100);
    int changed = -1;
    // The second name has no row, which must not make the call fail.
    std::list<std::string> names = {"Gone", "No Such"};
    ASSERT_EQ(0u, db->removeProperties(33, 7, names, true, err, nullptr, &changed)) << err;
    EXPECT_EQ(8192, changed);
    EXPECT_EQ("Keep", read());
    EXPECT_EQ("Keep,Gone", read(7, 120)) << "the logically deleted version stays for as-of reads";
    // Searches by the old retirement time: had the removal stamped the earlier version again, no
    // row would match and the creation time 50 would not come back.
    EXPECT_EQ("50", proptest::scalar(path(), "SELECT min(created) FROM APP_WLAProp WHERE attrVal = 'older' AND "
                                            "modified = 100"))
        << "an earlier retired version keeps its time";

    // The other form of the call takes properties; the removal goes by the name, so type and value
    // are left blank.
    ApplProperty keep("Keep", 0, "", 0);
    changed = -1;
    ASSERT_EQ(0u, db->removeProperties(33, 7, std::list<const ApplProperty*>{&keep}, false, err, nullptr, &changed));
    EXPECT_EQ(8192, changed);
    EXPECT_EQ("", read());
    EXPECT_EQ("Gone", read(7, 120)) << "a physical delete leaves no version";

    changed = -1;
    // The change flag does not prove that a row went away: a name without a row sets it as well,
    // while the empty list below leaves 0.
    ASSERT_EQ(0u, db->removeProperties(33, 7, std::list<std::string>{"No Such"}, false, err, nullptr, &changed));
    EXPECT_EQ(8192, changed) << "set although no row matched";
    changed = -1;
    ASSERT_EQ(0u, db->removeProperties(33, 7, std::list<std::string>{}, false, err, nullptr, &changed));
    EXPECT_EQ(0, changed);
    EXPECT_EQ(100u, db->removeProperties(33, 8, names, false, err, nullptr, nullptr));
}

TEST_F(AgentProps, remove_never_commits_a_callers_transaction_and_rolls_back_its_own_on_failure) {
    prop(wla, "P1", "1");
    prop(wla, "P2", "2");
    const std::list<std::string> both = {"P1", "P2"};
    // Hands the caller's transaction on, where the other removals pass null and work in one of
    // their own. Both rows must still be there afterwards, because the loop below expects them.
    expectCallersTransactionKept(path(), {
        {"removeProperties", [&](DBtran* t) { return db->removeProperties(33, 7, both, false, err, t, nullptr); }},
    });
    for (bool pit : {true, false}) {
        // A removal that keeps old versions is an update, the other kind a delete, so the fault is
        // set on the matching statement. Failing the second one means that P1 has already been
        // removed when the error comes.
        DBfault::failNth(pit ? DBfault::Update : DBfault::Delete, 2, DB_ERR_INJECTED, "second name failed");
        EXPECT_EQ(static_cast<unsigned int>(DB_ERR_INJECTED),
                  db->removeProperties(33, 7, both, pit, err, nullptr, nullptr));
        // Cleared before the read and the next round, so that the injected fault stays with the
        // call it was meant for.
        DBfault::reset();
        EXPECT_EQ("P1,P2", read()) << "the first name's removal is rolled back, preservePIT " << pit;
    }
}

}  // namespace
