// The settings of a monitoring policy: typed reads and writes, a setting
// written twice, the names answered without the settings table, a policy's
// criteria as XML, and the two password settings, stored encrypted and
// never in clear in the table or the log, under any spelling the table
// takes for their names.
#include "../support/LogMonitorObject.h"
#include "../support/TestDatabase.h"
#include "../support/TestPasswordKey.h"

#include "applib/ApplProperty.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "event/EvLog.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "logmonitor/LogMonitorPropertyNames.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace {

// Several SQL literals below spell these two values out as 31 and 2, so changing a constant here
// means changing those statements too.
constexpr unsigned int kPolicy = 31;
constexpr unsigned long kOrvane = 2;

// GoogleTest builds a new fixture object for each test, so err and lm start fresh there. Within
// one test err is shared by the calls, and a check on its text is only worth something right after
// the call it belongs to.
class LogMonitorProperties : public TestDatabase {
protected:
    LogMonitorInterfaceDB lm;
    std::string err;

    // ASSERT_EQ returns from the function it stands in, which must return void. A failed write
    // therefore ends this helper and marks the test failed, but the calling test runs on.
    void store(const std::string& name, const std::string& value, unsigned int policy = kPolicy) {
        ASSERT_EQ(0u, lm.setLogMonitorPolicyStringProperty(kOrvane, policy, name, value, err, nullptr)) << err;
    }
    std::string storedValue(const std::string& name) {
        auto rows = queryRows("SELECT attrVal FROM APP_MonitoringPolicyProp WHERE attrName = '" + name + "'");
        return rows.empty() ? "<none>" : rows[0];
    }
};

TEST_F(LogMonitorProperties, typed_reads_convert_the_stored_text) {
    // False is the empty text, "0", "0x" and the lower-case word "false". The comparison minds
    // case, so "False" reads as true like other text such as "yes".
    const struct {
        const char* text;
        bool asBoolean;
    } booleans[] = {{"", false}, {"0", false}, {"0x", false}, {"false", false},
                    {"False", true}, {"1", true},  {"yes", true}};
    for (const auto& c : booleans) {
        store("flag", c.text);
        // Starting from the opposite of the expected answer makes a read that returns 0 without
        // setting the value fail the next check.
        bool value = !c.asBoolean;
        EXPECT_EQ(0u, lm.getLogMonitorPolicyBooleanProperty(kOrvane, kPolicy, "flag", value, err, nullptr));
        EXPECT_EQ(c.asBoolean, value) << "\"" << c.text << "\"";
    }
    // Leading digits count and the rest is dropped, so "12abc" gives 12. Text with no leading
    // number still returns 0 but leaves the caller's value alone, which is why "abc" expects the
    // -4 set below.
    const struct {
        const char* text;
        int asInteger;
    } integers[] = {{"12abc", 12}, {"abc", -4}, {"-7", -7}};
    for (const auto& c : integers) {
        store("count", c.text);
        int value = -4;
        EXPECT_EQ(0u, lm.getLogMonitorPolicyIntegerProperty(kOrvane, kPolicy, "count", value, err, nullptr));
        EXPECT_EQ(c.asInteger, value) << c.text;
    }
}

TEST_F(LogMonitorProperties, a_missing_setting_reads_empty_or_leaves_the_callers_value) {
    // The three presets show the difference between the reads when nothing is found: all return
    // 100, but the string read empties its argument while the boolean and integer reads keep the
    // caller's value, which can so serve as a default.
    std::string text = "old";
    bool flag = true;
    int number = 42;
    EXPECT_EQ(100u, lm.getLogMonitorPolicyStringProperty(kOrvane, kPolicy, "absent", text, err, nullptr));
    EXPECT_EQ("", text);
    EXPECT_EQ(100u, lm.getLogMonitorPolicyBooleanProperty(kOrvane, kPolicy, "absent", flag, err, nullptr));
    EXPECT_TRUE(flag);
    EXPECT_EQ(100u, lm.getLogMonitorPolicyIntegerProperty(kOrvane, kPolicy, "absent", number, err, nullptr));
    EXPECT_EQ(42, number);
    // The same name stored for policy 32 must stay invisible to policy 31, as a setting belongs to
    // its policy.
    store("elsewhere", "x", kPolicy + 1);
    EXPECT_EQ(100u, lm.getLogMonitorPolicyStringProperty(kOrvane, kPolicy, "elsewhere", text, err, nullptr))
        << "another policy's setting";
}

TEST_F(LogMonitorProperties, writing_a_setting_twice_changes_its_value_in_place) {
    ASSERT_EQ(0u, lm.setLogMonitorPolicyIntegerProperty(kOrvane, kPolicy, LM_MONITORING_TYPE, 6, err, nullptr));
    // Moving both times back to 100 makes the next write visible: created must still be 100 and
    // modified must be greater. Without this step the two writes could carry the same time and
    // prove nothing.
    sql("UPDATE APP_MonitoringPolicyProp SET created = 100, modified = 100");
    // The second write goes through the boolean setter on purpose. It stores true as "1" over the
    // 6, while the type from the integer write, 7, stays in the row.
    ASSERT_EQ(0u, lm.setLogMonitorPolicyBooleanProperty(kOrvane, kPolicy, LM_MONITORING_TYPE, true, err, nullptr));
    auto rows = queryRows("SELECT attrVal, attrType, created, modified > 100 FROM APP_MonitoringPolicyProp");
    EXPECT_EQ(std::vector<std::string>{"1 7 100 1"}, rows) << "one row: new value, type and created kept";
    // A quote in both the name and the value must survive the trip into SQL and back. The string
    // setter gives a new row type 1, checked below with the quote doubled by hand.
    ASSERT_EQ(0u, lm.setLogMonitorPolicyStringProperty(kOrvane, kPolicy, "it's quoted", "va'lue", err, nullptr));
    std::string value;
    EXPECT_EQ(0u, lm.getLogMonitorPolicyStringProperty(kOrvane, kPolicy, "it's quoted", value, err, nullptr));
    EXPECT_EQ("va'lue", value);
    EXPECT_EQ(1, queryNumber("SELECT attrType FROM APP_MonitoringPolicyProp WHERE attrName = 'it''s quoted'"));
}

TEST_F(LogMonitorProperties, a_setting_name_longer_than_its_column_is_refused) {
    // One character over the limit: 2049 is refused with an error naming the column and no row is
    // written, while 2048, stored at the end of the test, is the longest name that fits.
    const std::string tooLong(2049, 'n');
    EXPECT_EQ(kRecordTextTooLong, lm.setLogMonitorPolicyStringProperty(kOrvane, kPolicy, tooLong, "v", err, nullptr));
    EXPECT_NE(std::string::npos, err.find("attrName")) << err;
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_MonitoringPolicyProp"));
    store(std::string(2048, 'n'), "fits");
}

TEST_F(LogMonitorProperties, names_answered_without_the_settings_table) {
    sql("INSERT INTO APP_MonitoringPolicy (monitorPolicyId, orvaneId, MonitorPolicyName) VALUES (31, 2, 'web logs')");
    sql("UPDATE APP_Orvane SET hbGUID = 'guid-of-the-central-server' WHERE id = 2");
    // This ordinary row has a name close to the built-in one for the GUID. The table below shows
    // that they stay apart: the constant is answered from APP_Orvane, this text from the settings
    // table.
    store("Orvane GUID", "an ordinary setting");
    // The stored "1" must not come back: the read of this name returns 0 and leaves the caller's
    // text as it was.
    store(LM_MONITORING_POLICY_IS_CHUNKQUEUE_FULL, "1");
    // The return code and the value are checked separately because they do not go together.
    // Unknown policy 99 gives 100 and leaves the text alone, whereas the header length of a policy
    // with no template link gives 100 and still sets "0".
    const struct {
        std::string name;
        unsigned int policy;
        unsigned int rc;
        const char* value;
    } cases[] = {
        {LM_MONITORING_POLICY_NAME, kPolicy, 0, "web logs"},
        {LM_MONITORING_POLICY_NAME, 99, 100, "unchanged"},
        {LM_MONITORING_POLICY_IS_CHUNKQUEUE_FULL, kPolicy, 0, "unchanged"},
        {LM_MONITORING_ORVANE_HBGUID, kPolicy, 0, "guid-of-the-central-server"},
        {"Orvane GUID", kPolicy, 0, "an ordinary setting"},
        {LM_MONITORING_POLICY_LENGTH_OF_HEADER, kPolicy, 100, "0"},  // no template link
    };
    for (const auto& c : cases) {
        // Set anew for each case, so that "unchanged" in the table really means that this call did
        // not write to it.
        std::string value = "unchanged";
        EXPECT_EQ(c.rc, lm.getProperties(kOrvane, c.policy, c.name, value, err, nullptr)) << "[" << c.name << "]";
        EXPECT_EQ(c.value, value) << "[" << c.name << "]";
    }
}

TEST_F(LogMonitorProperties, length_of_header_comes_from_the_first_linked_templates_xml) {
    // Template 4 has no headerLength attribute and template 5 has 37. Policy 31 is linked to the
    // first and reads "0", policy 32 to the second and reads "37". Both return 0, unlike a policy
    // without a link, which returns 100.
    sql("INSERT INTO APP_Template (templateId, orvaneId, templateName, templateXML) VALUES"
        " (4, 2, 'plain', '<LogMonitoring_TemplateXML/>'),"
        " (5, 2, 'headed', '<LogMonitoring_TemplateXML headerLength=\"37\"/>')");
    sql("INSERT INTO APP_MonitorTemplateAssoc (monitorPolicyId, orvaneId, templateId) VALUES (31, 2, 4), (32, 2, 5)");
    const struct {
        unsigned int policy;
        const char* value;
    } cases[] = {{31, "0"}, {32, "37"}};
    for (const auto& c : cases) {
        std::string value;
        EXPECT_EQ(0u, lm.getProperties(kOrvane, c.policy, LM_MONITORING_POLICY_LENGTH_OF_HEADER, value, err, nullptr));
        EXPECT_EQ(c.value, value) << c.policy;
        // The integer read has to answer this name as well, with the same derived number and not
        // from a stored row. The start value -1 matches neither expected result, so an untouched
        // value is noticed.
        int length = -1;
        EXPECT_EQ(0u, lm.getLogMonitorPolicyIntegerProperty(kOrvane, c.policy, LM_MONITORING_POLICY_LENGTH_OF_HEADER,
                                                            length, err, nullptr));
        EXPECT_EQ(std::stoi(c.value), length);
    }
}

TEST_F(LogMonitorProperties, criteria_list_gives_each_row_its_own_message) {
    // Rows 1 and 2 belong to policy 31, the second with no XML. Row 3 belongs to policy 40 and
    // must not appear in the reply.
    sql("INSERT INTO APP_Criteria (criteriaId, orvaneId, monitorPolicyId, templateId, criteriaXML, severity) VALUES"
        " (1, 2, 31, 4, '<c>errors &amp; more</c>', 1), (2, 2, 31, 5, NULL, 2), (3, 2, 40, 4, '<other/>', 1)");
    std::string reply;
    ASSERT_EQ(0u, lm.getLogMonitorPolicyCriterias(2, kPolicy, reply, err, nullptr)) << err;
    LogMonitoring::GetCriteriaListResp resp;
    ASSERT_EQ(0, resp.unserialize(reply)) << reply;
    // The list is a reference obtained from resp, so resp has to stay alive as long as the list is
    // used.
    std::vector<CNMessageBase>& list = resp.getlistobject(1, 1, resp.getTagID(), 0);
    ASSERT_EQ(2u, list.size());
    // The fields of a list entry are read with the entry's own tag, not the tag of the reply.
    // Field 1 carries the criteria id, field 6 the template id and field 5 the XML.
    const unsigned long cid = list[0].getTagID();
    EXPECT_EQ(1, list[0].getint64(1, cid, 0));
    EXPECT_EQ(4, list[0].getint64(6, cid, 0));
    // The entity comes back as &amp; and not as a bare ampersand: the stored XML is carried as
    // text and survives being serialized and read again unaltered.
    EXPECT_EQ("<c>errors &amp; more</c>", list[0].getstring(5, 8, cid, 0));
    EXPECT_EQ(2, list[1].getint64(1, cid, 0));
    EXPECT_EQ(5, list[1].getint64(6, cid, 0));
    EXPECT_FALSE(list[1].isSet(5, cid, 0)) << "a row without XML does not repeat the previous row's";

    // A policy without criteria is no error here: the call returns 0, not 100, and the reply is a
    // complete message with an empty list.
    std::string none;
    ASSERT_EQ(0u, lm.getLogMonitorPolicyCriterias(2, 77, none, err, nullptr));
    LogMonitoring::GetCriteriaListResp empty;
    ASSERT_EQ(0, empty.unserialize(none)) << none;
    EXPECT_TRUE(empty.getlistobject(1, 1, empty.getTagID(), 0).empty());
}

TEST_F(LogMonitorProperties, password_settings_are_stored_encrypted_and_read_back_in_clear) {
    // The key has to exist before the first password is stored, since a password write without one
    // is refused, as the next test shows.
    TestPasswordKey key;
    platform::EvLogCapture log(10);
    // The quote is there for the log checks at the end: the value could be logged as it is or,
    // inside an SQL statement, with the quote doubled, and both forms are searched for.
    const std::string clear = "Remote'pw-42";
    for (const std::string& name : {LM_MONITORING_REMOTE_MONITOR_USER_PASSWORD, LM_GLOBAL_MONITORING_POLICY_PASSWORD}) {
        SCOPED_TRACE(name);
        store(name, clear);
        store(name, clear + "-second");  // the update path
        // The next database update is made to fail, so that the third write takes the error path,
        // where a failed statement could end up in the log with its value.
        krdb::DBfault::failNth(krdb::DBfault::Update, 1);
        EXPECT_NE(0u, lm.setLogMonitorPolicyStringProperty(kOrvane, kPolicy, name, clear + "-third", err, nullptr));
        // The fault is switched off before the reads and before the second name goes through the
        // loop.
        krdb::DBfault::reset();
        const std::string stored = storedValue(name);
        EXPECT_EQ(std::string::npos, stored.find("Remote")) << stored;
        // Decrypting to "-second" proves two things: the update path encrypts too, and the failed
        // third write left the row as it was.
        EXPECT_EQ(clear + "-second", TestPasswordKey::clear(stored));
        std::string value;
        EXPECT_EQ(0u, lm.getLogMonitorPolicyStringProperty(kOrvane, kPolicy, name, value, err, nullptr));
        EXPECT_EQ(clear + "-second", value);
    }
    EXPECT_FALSE(log.contains("Remote'pw")) << "no clear text in the level-10 log, failed update included";
    EXPECT_FALSE(log.contains("Remote''pw"));
}

TEST_F(LogMonitorProperties, password_settings_without_a_key_are_refused_and_older_clear_values_read_as_they_stand) {
    // No TestPasswordKey is created in this test. The write must then fail with a message and
    // leave no row, rather than fall back to storing the password in clear.
    EXPECT_EQ(kPasswordError, lm.setLogMonitorPolicyStringProperty(
                                            kOrvane, kPolicy, LM_MONITORING_REMOTE_MONITOR_USER_PASSWORD, "pw", err,
                                            nullptr));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_MonitoringPolicyProp"));
    // Plain SQL goes past the setter and so past the encryption, which gives a row holding clear
    // text. The read returns it as it stands, even with no key present.
    sql("INSERT INTO APP_MonitoringPolicyProp (monitorPolicyId, orvaneId, attrName, attrType, attrVal) VALUES"
        " (31, 2, 'Remote Monitor User Password', 1, 'written-in-clear-earlier')");
    std::string value;
    EXPECT_EQ(0u, lm.getLogMonitorPolicyStringProperty(kOrvane, kPolicy, LM_MONITORING_REMOTE_MONITOR_USER_PASSWORD,
                                                       value, err, nullptr));
    EXPECT_EQ("written-in-clear-earlier", value);
}

// The settings table matches attrName without case and trailing blanks, so
// every spelling it takes for a password setting's name reaches that
// setting's row: each is stored encrypted (written anew and over an earlier
// row), read back in clear by the exact name and by its own spelling, and
// never written in clear to the log; without a key each is refused and
// nothing is stored. Through the object a host takes from the factory.
class LogMonitorPasswordSpellings : public LogMonitorObject {};

TEST_F(LogMonitorPasswordSpellings, password_setting_under_another_spelling_is_stored_encrypted) {
    const struct {
        const std::string& exact;
        std::string spelling;
    } cases[] = {
        {LM_MONITORING_REMOTE_MONITOR_USER_PASSWORD, "remote monitor user password"},
        {LM_MONITORING_REMOTE_MONITOR_USER_PASSWORD, "Remote Monitor User Password "},
        {LM_MONITORING_REMOTE_MONITOR_USER_PASSWORD, "REMOTE MONITOR USER PASSWORD   "},
        {LM_GLOBAL_MONITORING_POLICY_PASSWORD, "GLOBAL MONITORING PASSWORD"},
        {LM_GLOBAL_MONITORING_POLICY_PASSWORD, "global monitoring password "},
        {LM_GLOBAL_MONITORING_POLICY_PASSWORD, "Global Monitoring Password"},
    };
    std::string err;
    {
        // The key and the log capture live only inside this block. The second half of the test
        // depends on the key being gone when the block closes.
        TestPasswordKey key;
        platform::EvLogCapture log(10);
        // Each case uses two policies: the even number gets a new row under the other spelling,
        // the odd one already has a row under the exact name. Six cases take 100 to 111.
        unsigned int policy = 100;
        for (const auto& c : cases) {
            SCOPED_TRACE("[" + c.spelling + "]");
            // The policy number makes each value unique, so one left from another case cannot pass
            // for this one. The log is searched for "secret-", the part after the quote, which is
            // found however the quote is escaped.
            const std::string clear = "Spelt'secret-" + std::to_string(policy);
            auto rowsOf = [&](unsigned int p) {
                return queryRows("SELECT attrVal FROM APP_MonitoringPolicyProp WHERE monitorPolicyId = " +
                                 std::to_string(p));
            };
            // A new row, and an earlier row of the exact name written over.
            ASSERT_EQ(0u, lm->setLogMonitorPolicyStringProperty(2, policy + 1, c.exact, "earlier", err, nullptr));
            for (unsigned int p : {policy, policy + 1}) {
                ASSERT_EQ(0u, lm->setProperties(2, p, ApplProperty(c.spelling, 1, clear, 0), err, nullptr)) << err;
                const std::vector<std::string> rows = rowsOf(p);
                ASSERT_EQ(1u, rows.size()) << "one row per setting";
                EXPECT_EQ(std::string::npos, rows[0].find("secret")) << rows[0];
                EXPECT_EQ(clear, TestPasswordKey::clear(rows[0]));
                // PostgreSQL counts the trailing blanks of a name stored new
                // with them (ignoring them would cost the name's index): found by neither name.
                const bool unfound = testdb::onServer() && p == policy && c.spelling.back() == ' ';
                for (const std::string& name : {c.exact, c.spelling}) {
                    std::string value;
                    EXPECT_EQ(unfound ? 100u : 0u, object->getProperties(2, p, name, value, err, nullptr)) << name;
                    EXPECT_EQ(unfound ? "" : clear, value) << name;
                }
            }
            policy += 2;
        }
        for (const platform::EvLogLine& l : log.lines())
            EXPECT_EQ(std::string::npos, l.text.find("secret-")) << l.source << ": " << l.text;
    }
    // The rows from the first half are removed so that a count of 0 after each refused write shows
    // that nothing was stored.
    sql("DELETE FROM APP_MonitoringPolicyProp");
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.spelling + "] without a key");
        EXPECT_EQ(kPasswordError,
                  lm->setProperties(2, 100, ApplProperty(c.spelling, 1, "no-key-secret", 0), err, nullptr));
        EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_MonitoringPolicyProp"));
    }
}

// Over a password setting stored encrypted, a write under a look-alike name
// is a write of that setting wherever the database takes the name for it
// (on the server also ignorable characters and full-width letters): stored
// encrypted in its one row, never in clear in the log, read back in clear
// by the exact name. Where the database takes it for another name it is
// another setting and the password's row stays as it was.
TEST_F(LogMonitorPasswordSpellings, look_alike_names_of_a_password_setting) {
    // The server treats more names as equal than the other engine does, so the expected outcome of
    // the last three cases depends on it.
    const bool server = testdb::onServer();
    // The mark goes in four bytes before the end, inside the last word: "Pass", the mark, "word".
    // The inner function keeps a copy of the pointer, which stays valid because the marks are
    // string literals.
    auto beforeWord = [](const char* mark) {
        return [mark](const std::string& n) { return n.substr(0, n.size() - 4) + mark + n.substr(n.size() - 4); };
    };
    const struct {
        const char* what;
        std::function<std::string(const std::string&)> spell;
        bool sameName;  // as the database compares names
    } cases[] = {
        {"trailing blank", [](const std::string& n) { return n + " "; }, true},
        {"upper case",
         [](std::string n) {
             // The cast to unsigned char is needed because toupper is undefined for negative
             // values other than EOF, which a plain char may hold.
             for (char& ch : n) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             return n;
         },
         true},
        {"zero-width space", beforeWord("\u200B"), server},
        {"soft hyphen", beforeWord("\u00AD"), server},
        {"full-width first letter",
         [](const std::string& n) {  // U+FF21 onwards: EF BC A1 + the letter's place
             // For 'R', 17 places after 'A', the last byte is A1 + 11 hex = B2, giving EF BC B2,
             // the full-width R. The sum only works for a name that begins with a capital A to Z.
             return std::string("\xEF\xBC") + static_cast<char>(0xA1 + (n[0] - 'A')) + n.substr(1);
         },
         server},
    };
    TestPasswordKey key;
    platform::EvLogCapture log(10);
    std::string err;
    unsigned int policy = 200;
    for (const std::string& exact : {LM_MONITORING_REMOTE_MONITOR_USER_PASSWORD, LM_GLOBAL_MONITORING_POLICY_PASSWORD}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(exact + ", " + c.what);
            // A policy of its own for each name and case, 201 to 210, keeps the row count below
            // down to the rows of this case.
            ++policy;
            ASSERT_EQ(0u, lm->setLogMonitorPolicyStringProperty(2, policy, exact, "earlier-secret", err, nullptr));
            // A value the log must never show, or another setting's.
            const std::string value = (c.sameName ? "Look'alike-secret-" : "other-setting-") + std::to_string(policy);
            ASSERT_EQ(0u, lm->setProperties(2, policy, ApplProperty(c.spell(exact), 1, value, 0), err, nullptr)) << err;
            // Ordering by id puts the password's row, written first, at rows[0] even when the
            // look-alike name has created a second row. The checks below rely on that.
            const std::vector<std::string> rows = queryRows(
                "SELECT attrVal FROM APP_MonitoringPolicyProp WHERE monitorPolicyId = " + std::to_string(policy) +
                " ORDER BY id");
            ASSERT_EQ(c.sameName ? 1u : 2u, rows.size()) << "one row per setting";
            EXPECT_EQ(std::string::npos, rows[0].find("secret")) << rows[0];
            // If the names are the same, the write replaced the password. If not, the password
            // must still be the earlier one, and the new value sits in its own row.
            const std::string password = c.sameName ? value : "earlier-secret";
            EXPECT_EQ(password, TestPasswordKey::clear(rows[0]));
            std::string read;
            EXPECT_EQ(0u, object->getProperties(2, policy, exact, read, err, nullptr)) << err;
            EXPECT_EQ(password, read);
        }
    }
    for (const platform::EvLogLine& l : log.lines())
        EXPECT_EQ(std::string::npos, l.text.find("alike-secret")) << l.source << ": " << l.text;
}

// A name holding the character NUL reads as its part before the NUL where a
// statement takes it and whole where the password check takes it: such a
// name would reach the password's row and be stored in clear. Refused on
// either engine before anything is looked up: the row keeps its earlier
// value, encrypted, the log never sees the value, and a read by such a
// name gives nothing.
TEST_F(LogMonitorPasswordSpellings, a_name_holding_a_nul_is_refused_before_anything_is_looked_up) {
    // These local copies must be declared before the table and outlive it, since its member exact
    // only refers to them.
    const std::string remote = LM_MONITORING_REMOTE_MONITOR_USER_PASSWORD, global = LM_GLOBAL_MONITORING_POLICY_PASSWORD;
    const struct {
        const std::string& exact;
        // The strings with a NUL are built with an explicit length, because a constructor given
        // only the literal would stop at the first NUL and lose it. The cases put the NUL at the
        // end, before another letter, before a blank and at the very front.
        std::string spelling;
    } cases[] = {
        {remote, remote + std::string("\0", 1)},
        {remote, remote + std::string("\0x", 2)},
        {remote, remote + std::string("\0 ", 2)},
        {global, global + std::string("\0x", 2)},
        {global, std::string("\0", 1) + global},
    };
    TestPasswordKey key;
    platform::EvLogCapture log(10);
    std::string err;
    unsigned int policy = 800;
    for (const auto& c : cases) {
        // The policy number is advanced inside this trace line, so each case gets its own policy,
        // from 801 on. Removing the line would make the cases share one.
        SCOPED_TRACE(++policy);
        ASSERT_EQ(0u, lm->setProperties(2, policy, ApplProperty(c.exact, 1, "EarlierPw", 0), err, nullptr)) << err;
        // Name and stored text are both kept for the comparison. As the encrypted text is compared
        // as it is, a changed name, a new value and an added row would each show.
        const std::vector<std::string> before = queryRows(
            "SELECT attrName, attrVal FROM APP_MonitoringPolicyProp WHERE monitorPolicyId = " + std::to_string(policy));
        // Cleared so that the message found below comes from this call; the same is done before
        // the read.
        err.clear();
        EXPECT_NE(0u, lm->setProperties(2, policy, ApplProperty(c.spelling, 1, "NulSekr1t", 0), err, nullptr));
        EXPECT_NE(std::string::npos, err.find("character NUL")) << err;
        EXPECT_EQ(before, queryRows("SELECT attrName, attrVal FROM APP_MonitoringPolicyProp WHERE monitorPolicyId = " +
                                    std::to_string(policy)));
        std::string value = "before";
        err.clear();
        EXPECT_NE(0u, object->getProperties(2, policy, c.spelling, value, err, nullptr));
        EXPECT_NE(std::string::npos, err.find("character NUL")) << err;
        // The text left after a refused read is not fixed here, only that it is not the password.
        EXPECT_NE("EarlierPw", value);
    }
    for (const platform::EvLogLine& l : log.lines()) {
        EXPECT_EQ(std::string::npos, l.text.find("NulSekr1t")) << l.source << ": " << l.text;
        EXPECT_EQ(std::string::npos, l.text.find("EarlierPw")) << l.source << ": " << l.text;
    }
}

TEST_F(LogMonitorProperties, set_properties_stores_the_type_the_property_carries) {
    // The setters used above choose the type themselves, 1 for a string and 7 for an integer. Here
    // the 9 given to the property has to reach a new row unchanged.
    ASSERT_EQ(0u, lm.setProperties(kOrvane, kPolicy, ApplProperty("custom", 9, "v", 0), err, nullptr));
    EXPECT_EQ(std::vector<std::string>{"9 v"}, queryRows("SELECT attrType, attrVal FROM APP_MonitoringPolicyProp"));
}

}  // namespace
