// The console's alert queries through controlALertsSystem on the factory's
// facade object, with an alert in the store and message-format and RSS
// channel rows seeded; the detail's delivery settings (FillDetailInfo) and
// the RSS feed settings on their own.
#include "../../support/TestDatabase.h"
#include "../../support/TestPasswordKey.h"

#include "util/KRPassword.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "event/EvLog.h"
#include "features/alerts/AlertHandlers.h"
#include "features/alerts/AlertRss.h"
#include "util/Settings.h"
#include "xmlmsg/Messages.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Sends console alert requests as XML through the facade's controlALertsSystem and compares return
// codes, error text, reply fields and log lines with what the seeded rows should give. Every test
// starts from the same database rows and settings, then adds or deletes rows for its own case. A
// request string is replaced by its reply, which is parsed into a message object and read by field
// number. The functions that fill the delivery settings and the RSS feed data are also called
// directly, with database open failures injected in one test. Settings outlive a single test, so
// they are cleared on both sides of it.
extern "C" void* getLibraryInterface(int code);

namespace {

// Replies are searched for this exact text at position 0, so the single quotes and the space
// before the closing mark count.
const std::string kDeclaration = "<?xml version='1.0' encoding='utf-8' ?>";

// The stored alert 1: four notifications (types 512, 1024, 0x10000, 2048)
// and a tree naming client 5.
const char* kStoredRequest =
    "<KRGui_AlertCreateReq ownerId=\"4\"><alertDetail><alert><alert name=\"Disk\"/></alert>"
    "<notifMsgs notifType=\"512\"/><notifMsgs notifType=\"1024\"/>"
    "<notifMsgs notifType=\"65536\" entityXml=\"&lt;KrEntities_GenericEntity clientId=&quot;5&quot;/&gt;\"/>"
    "<notifMsgs notifType=\"2048\"/></alertDetail></KRGui_AlertCreateReq>";

// Rows, settings and the facade are made anew for each test. The tests share alert 1, client 5 and
// channels 3 and 4, so changing a seeded row changes expected values in several of them.
class AlertQueries : public TestDatabase {
protected:
    // The base class goes first because the inserts below need its database.
    void SetUp() override {
        TestDatabase::SetUp();
        // The factory returns a void pointer, so this cast is right only while code 1 yields an
        // AdaptersInterface. The unique_ptr then owns the object.
        facade.reset(static_cast<AdaptersInterface*>(getLibraryInterface(1)));
        sql("INSERT INTO APP_Client (id, name) VALUES (5, 'alpha')");
        // The tree names client 5 by id alone. A clientName in a detail reply must therefore have
        // been added while the request was handled.
        sql("INSERT INTO NTnotificationRule (id, notificationName, notifOwner, status, xmlEntityList) VALUES (1, "
            "'Disk', 4, 0, '<KRGui_OrvaneTreeNode><entity clientId=\"5\"/></KRGui_OrvaneTreeNode>')");
        // The request text goes between single quotes in the SQL, so kStoredRequest must itself
        // hold no single quote.
        sql(std::string("INSERT INTO NTalertRequest (notificationId, request) VALUES (1, '") + kStoredRequest + "')");
        sql("INSERT INTO NTalertMsgTemplate (alertTypeId, localeId, notifType, message) VALUES (12, 0, 512, "
            "'to disk'), (12, 0, 1024, 'to feed')");
        // Channel 3 has a refCount of 1 and channel 4 of 0. The expected channel lists contain
        // ops.rss but not old.rss, which shows that unreferenced channels are left out.
        sql("INSERT INTO RssChannel (channelID, title, feedLocation, refCount) VALUES (3, 't', 'ops.rss', 1), "
            "(4, 't', 'old.rss', 0)");
        platform::Settings::set("Base", "sVeverozrHostName", "central");
        platform::Settings::unset("Tessar Orvane Console", "sTESSARALIAS");
        platform::Settings::unset("EventManager", "SKIPENTITYNAMEFIX");
    }
    void TearDown() override {
        platform::Settings::unset("Base", "sVeverozrHostName");
        platform::Settings::unset("Tessar Orvane Console", "sTESSARALIAS");
        platform::Settings::unset("EventManager", "SKIPENTITYNAMEFIX");
        // SetUp does not touch this setting, so clearing it here is what keeps one test's
        // directory out of the next.
        platform::Settings::unset("Base", "sTessarDirectory");
        TestDatabase::TearDown();
    }
    // The string is both input and output: after the call it holds the reply, so a caller must
    // write the request again before repeating it. The error text lands in the shared err member.
    unsigned int control(unsigned long msgType, std::string& xml) {
        return facade->controlALertsSystem(2, 7, 9, msgType, xml, err, nullptr);
    }
    // Adds one delivery row for alert 1. A null directory or user becomes SQL NULL while ""
    // becomes an empty string, but an empty password becomes NULL. For example, format(1024, 1,
    // nullptr, nullptr, "", 3) inserts (1, 1024, 1, NULL, NULL, NULL, 3). Values are not escaped,
    // so they must hold no single quote.
    void format(int type, int level, const char* baseDir, const char* user, const std::string& password,
                int rssId = 0) {
        auto text = [](const char* v) { return v ? "'" + std::string(v) + "'" : std::string("NULL"); };
        sql("INSERT INTO NTmessageFormat (NTnotificationID, messageType, escalationLevel, baseDir, userName, "
            "password, rssID) VALUES (1, " + std::to_string(type) + ", " + std::to_string(level) + ", " +
            text(baseDir) + ", " + text(user) + ", " + (password.empty() ? "NULL" : "'" + password + "'") + ", " +
            std::to_string(rssId) + ")");
    }
    std::unique_ptr<AdaptersInterface> facade;
    std::string err;
    TestPasswordKey key;
};

TEST_F(AlertQueries, read_requests_answer_the_procedures_xml_after_the_declaration) {
    const struct {
        unsigned long msgType;
        const char* request;
        const char* replyHas;
    } cases[] = {
        {0x10003E9, "<KRGui_AlertListReq listKind=\"1\" first=\"0\" count=\"10\"/>",
         "<alerts id=\"1\" name=\"Disk\" ownerId=\"4\" status=\"0\"/>"},
        {0x10003F4, "<KRGui_AlertSRMReportListReq alertId=\"1\" reportKind=\"2\"/>",
         "<KRGui_AlertSRMReportListResp alertId=\"1\"/>"},
        {0x10003EB, "<KRGui_AlertStaticInfoReq categoryId=\"3\" alertTypeId=\"12\"/>",
         "categoryId=\"3\" alertTypeId=\"12\""},
        {0x10003FF, "<KRGui_AlertMsgsForLocaleReq alertTypeId=\"12\"><locale localeID=\"0\"/></KRGui_AlertMsgsForLocaleReq>",
         "<msgs notifType=\"1024\" message=\"to feed\">"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // A fresh copy for each case, since the call overwrites it with the reply.
        std::string xml = c.request;
        ASSERT_EQ(0u, control(c.msgType, xml)) << err;
        // The default messages are written again by their post-step, without
        // the declaration.
        if (c.msgType == 0x10003FF)
            EXPECT_EQ(0u, xml.find("<KRGui_AlertMsgsForLocaleResp>")) << xml;
        else
            EXPECT_EQ(0u, xml.find(kDeclaration)) << xml;
        EXPECT_NE(std::string::npos, xml.find(c.replyHas)) << xml;
    }
    // Cut off inside an attribute, so it cannot be parsed. The call must return 0xB0002 and leave
    // its message in err.
    std::string xml = "<KRGui_AlertListReq listKind=";
    EXPECT_EQ(0xB0002u, control(0x10003E9, xml));
    EXPECT_EQ("XML Message unserilization failed", err);
}

TEST_F(AlertQueries, default_messages_get_the_alerts_directory_and_the_feed_settings) {
    // Must be set before the request: the expected directory is this value with "/alerts"
    // appended.
    platform::Settings::set("Base", "sTessarDirectory", "/opt/tessar");
    std::string xml =
        "<KRGui_AlertMsgsForLocaleReq alertTypeId=\"12\"><locale localeID=\"0\"/></KRGui_AlertMsgsForLocaleReq>";
    ASSERT_EQ(0u, control(0x10003FF, xml)) << err;
    KRGui::AlertMsgsForLocaleResp resp;
    ASSERT_EQ(0, resp.unserialize(xml)) << xml;
    std::vector<CNMessageBase>& msgs = resp.getlistobject(1, 1, 0, 0);
    // One message for each of the two seeded templates. The checks below rely on their order, type
    // 512 first and 1024 second.
    ASSERT_EQ(2u, msgs.size());
    EXPECT_EQ("/opt/tessar/alerts", msgs[0].getObjectAccessor(false, false, 7, 7, 0, 0, 1, 203).getstring(5, 5, 0, 0));
    const CNMessageBase& feeds = msgs[1].getObjectAccessor(false, false, 8, 8, 0, 0, 1, 68);
    EXPECT_EQ("http://central:81/rss", feeds.getstring(1, 1, 0, 0));
    EXPECT_EQ("alerts.rss", feeds.getstring(2, 2, 0, 0));
    // The referenced channel comes first and the default alerts.rss is appended after it. The cast
    // is there because feeds is a const reference.
    EXPECT_EQ((std::vector<std::string>{"ops.rss", "alerts.rss"}),
              const_cast<CNMessageBase&>(feeds).getliststring(3, 3, 0, 0));
}

TEST_F(AlertQueries, the_detail_names_the_entities_unless_told_not_to) {
    // No alert 77 is seeded, which gives the not-found code and text instead of an empty detail.
    std::string xml = "<KRGui_AlertDetailReq alertId=\"77\"/>";
    EXPECT_EQ(0x90001u, control(0x10003ED, xml));
    EXPECT_EQ("Content not found.", err);

    // The pass without the setting must come first: the loop sets SKIPENTITYNAMEFIX in the second
    // pass and only TearDown removes it.
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "SKIPENTITYNAMEFIX 1" : "names fixed");
        if (skip) platform::Settings::set("EventManager", "SKIPENTITYNAMEFIX", "1");
        // Created inside the loop so that the procedure lines logged in the first pass cannot be
        // found in the second.
        platform::EvLogCapture log(10);
        xml = "<KRGui_AlertDetailReq alertId=\"1\"/>";
        ASSERT_EQ(0u, control(0x10003ED, xml)) << err;
        KRGui::AlertDetailResp resp;
        ASSERT_EQ(0, resp.unserialize(xml)) << xml;
        const std::string tree =
            resp.getObjectAccessor(false, false, 1, 1, 0, 0, 1, 26).getstring(9, 9, 0, 0);
        EXPECT_NE(std::string::npos, tree.find("clientId=\"5\"")) << tree;
        EXPECT_EQ(skip ? std::string::npos : tree.find("clientName=\"alpha\""), tree.find("clientName=\"alpha\""))
            << tree;
        // With the setting absent, clientId 5 gains the name alpha from the APP_Client row. With
        // it set to 1, the tree keeps the id but has no name.
        EXPECT_EQ(!skip, tree.find("clientName=\"alpha\"") != std::string::npos) << tree;
        // The procedure's input and output lines are expected only in the pass that adds names.
        EXPECT_EQ(!skip, log.contains("Stored proc input [", "GetAlertDetailInfo"));
        EXPECT_EQ(!skip, log.contains("Stored proc output [", "GetAlertDetailInfo"));
    }
}

// The path settings of the type-512 entry of a filled detail.
struct PathSettings {
    // The flags are kept apart from the values because an unset field and one holding 0 or an
    // empty string must be told apart.
    bool credentialsSet = false, userSet = false, passwordSet = false, kindSet = false, dirSet = false;
    // If the reply has no type-512 entry, credentials stays -1, which matches neither expected
    // value, 0 or 1.
    long long credentials = -1, kind = -1;
    std::string user, password, dir;
};

// Parses a detail reply and copies the settings of its type-512 entry; with several such entries
// the last would win. Parsing is checked with EXPECT because the ASSERT macros cannot be used in a
// function that returns a value.
PathSettings pathOf(const std::string& xml) {
    KRGui::AlertDetailResp resp;
    EXPECT_EQ(0, resp.unserialize(xml)) << xml;
    CNMessageBase& detail = resp.getObjectAccessor(true, false, 1, 1, 0, 0, 1, 26);
    PathSettings p;
    for (CNMessageBase& entry : detail.getlistobject(8, 8, 0, 0)) {
        if (entry.getint64(1, 0, 0) != 512) continue;
        const CNMessageBase& s = entry.getObjectAccessor(false, false, 7, 7, 0, 0, 1, 203);
        p.credentialsSet = s.isSet(1, 0, 0);
        p.credentials = s.getint64(1, 0, 0);
        p.userSet = s.isSet(2, 0, 0);
        p.user = s.getstring(2, 2, 0, 0);
        p.passwordSet = s.isSet(3, 0, 0);
        // The password is read through its own accessor, and str() gives the clear text that the
        // tests compare.
        p.password = s.getpstringobject(3, 3, 0, 0).str();
        p.kindSet = s.isSet(4, 0, 0);
        p.kind = s.getint64(4, 0, 0);
        p.dirSet = s.isSet(5, 0, 0);
        p.dir = s.getstring(5, 5, 0, 0);
    }
    return p;
}

// A detail before its delivery settings are filled in. Alert id 1 matches the rows written by
// format(). The type-2048 entry carries "x", which is not XML, and filling must still succeed with
// it present.
std::string storedDetail() {
    return "<KRGui_AlertDetailResp><alertDetail><alert><alert id=\"1\" name=\"Disk\"/></alert>"
           "<notifMsgs notifType=\"512\"/><notifMsgs notifType=\"2048\" entityXml=\"x\"/></alertDetail>"
           "</KRGui_AlertDetailResp>";
}

TEST_F(AlertQueries, delivery_settings_of_a_path_notification) {
    // The table holds the encrypted form, so finding the clear text in the filled detail proves
    // that it was decrypted on the way.
    const std::string stored = TestPasswordKey::stored("s3cret-clear", KRPassword::ENC_STRONG);
    // Rows apply in level order. In the last case level 1 gives user ann; level 2 has an empty
    // user, so credentials drops to 0 while ann stays, and the directory becomes C:\b with kind 0.
    // The directory decides the kind: a leading double backslash gives 1, a drive letter 0 and the
    // plain name cloud 2. An empty or NULL directory leaves both kind and directory unset but does
    // not affect the credentials.
    const struct {
        const char* what;
        std::vector<std::vector<const char*>> rows;  // level rows: baseDir, user, password ("" none)
        bool credentials;
        const char* user;  // null: unset
        bool password;
        long long kind;    // -1: kind and directory unset
        const char* dir;
    } cases[] = {
        {"user and password", {{"\\\\share\\x", "ann", "pw"}}, true, "ann", true, 1, "\\\\share\\x"},
        {"user only", {{"cloud", "ann", ""}}, false, "ann", false, 2, "cloud"},
        {"a drive letter path", {{"C:\\x", "", ""}}, false, nullptr, false, 0, "C:\\x"},
        {"an empty directory", {{"", "ann", "pw"}}, true, "ann", true, -1, nullptr},
        {"no directory", {{nullptr, "ann", "pw"}}, true, "ann", true, -1, nullptr},
        {"level 2 with an empty user keeps level 1's", {{"\\\\a", "ann", "pw"}, {"C:\\b", "", "pw"}}, false, "ann",
         true, 0, "C:\\b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one database, so rows of the previous case would otherwise act as extra
        // levels.
        sql("DELETE FROM NTmessageFormat");
        int level = 1;
        // Levels count up from 1 in the order of the rows. The password column is dereferenced
        // here, so it must be "" for none, whereas the directory may be null.
        for (const auto& r : c.rows) format(512, level++, r[0], r[1], *r[2] ? stored : std::string());
        std::string xml = storedDetail();
        EXPECT_EQ(0u, alerts::FillDetailInfo(xml));
        const PathSettings p = pathOf(xml);
        // This flag is expected in every case: a missing user or password is reported as 0, not as
        // an unset field.
        EXPECT_TRUE(p.credentialsSet);
        EXPECT_EQ(c.credentials ? 1 : 0, p.credentials);
        EXPECT_EQ(c.user != nullptr, p.userSet);
        // The guard matters because a null expected user must not be compared with a std::string.
        if (c.user) {
            EXPECT_EQ(c.user, p.user);
        }
        EXPECT_EQ(c.password, p.passwordSet);
        if (c.password) {
            EXPECT_EQ("s3cret-clear", p.password);
        }
        // Kind and directory are expected to be set together or not at all.
        EXPECT_EQ(c.kind >= 0, p.kindSet);
        EXPECT_EQ(c.kind >= 0, p.dirSet);
        if (c.kind >= 0) {
            EXPECT_EQ(c.kind, p.kind);
            EXPECT_EQ(c.dir, p.dir);
        }
    }
}

TEST_F(AlertQueries, feed_entity_and_other_notifications) {
    // Channel 3 is ops.rss, so the entry must name that file as its own feed instead of the
    // default alerts.rss.
    format(1024, 1, nullptr, nullptr, "", 3);
    format(65536, 1, nullptr, nullptr, "");
    // The second entry carries its entity as escaped XML inside an attribute. Filling must turn it
    // into an entity object, while the text of the type-2048 entry stays as it is.
    std::string xml =
        "<KRGui_AlertDetailResp><alertDetail><alert><alert id=\"1\"/></alert><notifMsgs notifType=\"1024\"/>"
        "<notifMsgs notifType=\"65536\" entityXml=\"&lt;KrEntities_GenericEntity clientId=&quot;5&quot;/&gt;\"/>"
        "<notifMsgs notifType=\"2048\" entityXml=\"kept\"/></alertDetail></KRGui_AlertDetailResp>";
    ASSERT_EQ(0u, alerts::FillDetailInfo(xml));
    KRGui::AlertDetailResp resp;
    ASSERT_EQ(0, resp.unserialize(xml)) << xml;
    std::vector<CNMessageBase>& entries =
        resp.getObjectAccessor(true, false, 1, 1, 0, 0, 1, 26).getlistobject(8, 8, 0, 0);
    ASSERT_EQ(3u, entries.size());
    CNMessageBase& feeds = entries[0].getObjectAccessor(true, false, 8, 8, 0, 0, 1, 68);
    EXPECT_EQ("http://central:81/rss", feeds.getstring(1, 1, 0, 0));
    EXPECT_EQ("ops.rss", feeds.getstring(2, 2, 0, 0));
    EXPECT_EQ((std::vector<std::string>{"ops.rss", "alerts.rss"}), feeds.getliststring(3, 3, 0, 0));
    // The client id 5 from the escaped text, now read as a number from the parsed entity.
    EXPECT_EQ(5, entries[1].getObjectAccessor(false, false, 10, 10, 0, 0, 18, 46).getint64(47, 0, 0));
    EXPECT_FALSE(entries[2].isSet(10, 0, 0));
    EXPECT_FALSE(entries[2].isSet(8, 0, 0));
    EXPECT_EQ("kept", entries[2].getstring(5, 5, 0, 0));

    // A type-2048 entry opens no cursor: the second open (the first after
    // the channel list) would fail.
    krdb::DBfault::failNth(krdb::DBfault::Open, 2);
    xml = "<KRGui_AlertDetailResp><alertDetail><alert><alert id=\"1\"/></alert><notifMsgs notifType=\"2048\"/>"
          "</alertDetail></KRGui_AlertDetailResp>";
    // A result of 0 shows that the armed second open was not reached.
    EXPECT_EQ(0u, alerts::FillDetailInfo(xml));
    // Drops the failure that was not used up, so that the next one counts its opens from the
    // start.
    krdb::DBfault::reset();
    krdb::DBfault::failNth(krdb::DBfault::Open, 2, 2000044);
    // This detail begins with a type-512 entry, which does need a query of its own. The second
    // open therefore fails, and its code 2000044 must come back unchanged.
    xml = storedDetail();
    EXPECT_EQ(2000044u, alerts::FillDetailInfo(xml)) << "the first entry's open failure is the result";
}

TEST_F(AlertQueries, the_delivery_password_reaches_only_the_replys_password_field) {
    const std::string stored = TestPasswordKey::stored("pw-clear-42", KRPassword::ENC_STRONG);
    format(512, 1, "\\\\share", "ann", stored);
    // Capturing starts before the request so that all lines logged while it is handled can be
    // searched.
    platform::EvLogCapture log(10);
    std::string xml = "<KRGui_AlertDetailReq alertId=\"1\"/>";
    ASSERT_EQ(0u, control(0x10003ED, xml)) << err;
    // In the reply text the field holds an encrypted form of the same password.
    EXPECT_EQ(std::string::npos, xml.find("pw-clear-42"));
    const PathSettings p = pathOf(xml);
    EXPECT_EQ("pw-clear-42", p.password);
    // Neither the clear password nor its stored encrypted form may appear in a log line.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(std::string::npos, line.text.find("pw-clear-42")) << line.text;
        EXPECT_EQ(std::string::npos, line.text.find(stored)) << line.text;
    }
    // A stored text that cannot be decrypted leaves the field unset, with a line.
    sql("UPDATE NTmessageFormat SET password = 'Snot-a-password'");
    xml = "<KRGui_AlertDetailReq alertId=\"1\"/>";
    // An unreadable password does not fail the request: the reply still comes with 0, only without
    // that field.
    ASSERT_EQ(0u, control(0x10003ED, xml)) << err;
    EXPECT_FALSE(pathOf(xml).passwordSet);
    EXPECT_TRUE(log.contains("Cannot read the delivery password of alert [1]"));
}

TEST_F(AlertQueries, the_feed_location_and_the_channel_files) {
    std::string location;
    // The result is 1 here, unlike the 0 that the channel functions below return on success.
    EXPECT_EQ(1, alerts::GetDefaultRssPath(location));
    EXPECT_EQ("http://central:81/rss", location);
    // The alias becomes a path segment between the port and rss.
    platform::Settings::set("Tessar Orvane Console", "sTESSARALIAS", "console");
    alerts::GetDefaultRssPath(location);
    EXPECT_EQ("http://central:81/console/rss", location);
    // The global parameter is used as it stands.
    sql("INSERT INTO QVGlobalParam (name, value, created, modified) VALUES ('OrvaneRSSUrl', 'feeds.example/x', 1, 0)");
    // The parameter wins over both the host name and the alias, which are still set, and no scheme
    // is put in front of it.
    alerts::GetDefaultRssPath(location);
    EXPECT_EQ("feeds.example/x", location);

    // The expected list is the referenced channels in row order, with alerts.rss added at the end
    // unless it is already there. In the last case a NULL location gives "", then comes b.rss,
    // then the added default.
    const struct {
        const char* what;
        const char* rows;  // RssChannel values, or null for none
        std::vector<std::string> want;
    } lists[] = {
        {"no channel in use", nullptr, {"alerts.rss"}},
        {"the default channel in use", "(7, 't', 'alerts.rss', 2)", {"alerts.rss"}},
        {"a channel without a location", "(7, 't', NULL, 1), (8, 't', 'b.rss', 1)", {"", "b.rss", "alerts.rss"}},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.what);
        // Removes the two seeded channels on the first pass and the previous case's rows on later
        // ones.
        sql("DELETE FROM RssChannel");
        if (l.rows) sql(std::string("INSERT INTO RssChannel (channelID, title, feedLocation, refCount) VALUES ") + l.rows);
        std::vector<std::string> channels;
        EXPECT_EQ(0, alerts::FillChannelInfo(channels));
        EXPECT_EQ(l.want, channels);
    }
    // One channel: the location and the channel's file; NULL reads as empty;
    // an unknown channel leaves the feeds as they were.
    KRGui::RssFeeds feeds;
    // Channel 7 is the row with a NULL location left by the last list case, so that case has to
    // stay last.
    EXPECT_EQ(0, alerts::GetRssChannelInfo(7, &feeds));
    EXPECT_EQ("feeds.example/x", feeds.getstring(1, 1, 0, 0));
    // A NULL location still sets the field, to an empty string.
    EXPECT_TRUE(feeds.isSet(2, 0, 0));
    EXPECT_EQ("", feeds.getstring(2, 2, 0, 0));
    // A marker value: if the field still held the empty string from channel 7, an unwanted write
    // of "" for channel 99 would go unnoticed.
    feeds.setstring(2, 2, "before", 0, 0);
    EXPECT_EQ(0, alerts::GetRssChannelInfo(99, &feeds));
    EXPECT_EQ("before", feeds.getstring(2, 2, 0, 0));
    // A null target is answered with -1.
    EXPECT_EQ(-1, alerts::GetRssChannelInfo(7, nullptr));
}

TEST_F(AlertQueries, the_console_alias_is_read_within_the_callers_buffer) {
    platform::Settings::set("Tessar Orvane Console", "sTESSARALIAS", "a-long-alias");
    char buffer[8];
    // Filling with a known letter makes a write past the given size visible.
    std::memset(buffer, 'Z', sizeof buffer);
    // A size of 5 leaves room for four characters and the terminator, so a-long-alias is cut to
    // a-lo and the call still returns true. Byte 5, the first beyond that size, must keep its Z.
    EXPECT_TRUE(alerts::RpRegistryItemValue("sTESSARALIAS", buffer, 5));
    EXPECT_STREQ("a-lo", buffer);
    EXPECT_EQ('Z', buffer[5]);
    EXPECT_FALSE(alerts::RpRegistryItemValue("sNotThere", buffer, sizeof buffer));
}

}  // namespace
