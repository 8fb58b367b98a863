// Side effects of client property writes on a real database: the snapshot
// driver's walk over seeded subclients with their block-level settings, and
// the geo location's prune, country setting, region tagging and sanitised
// second write.
#include "../../support/CallersTransaction.h"
#include "ClientTestSupport.h"

#include "applib/ApplProperty.h"
#include "db/layer/DBtran.h"
#include "xmlmsg/Messages.h"

#include <list>
#include <string>

namespace {

// Writes one property at a time to client 7 through setProperties, then reads the tables and the
// captured event log to see what else the write did. ClientSideEffects holds the seeded clients,
// the write helper and the reader of current subclient settings. SnapshotDriver adds the
// subclients of kSubclients, whose rows carry both the input and the expected outcome, and
// GeoLocation adds readers for property versions and the country setting. A row with modified = 0
// is the current version; another value there marks a retired one. fid gives the field id under
// which the country is written to and read from the message.
uint32_t fid(const char* name) { return xmlmsg::nameHash24(name); }

class ClientSideEffects : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        sql("INSERT INTO APP_Client (id, name) VALUES (7, 'c7'), (8, 'c8');");
    }
    // Wraps the property in a one-element list of pointers, so p only has to live until the call
    // returns and a temporary argument will do. Without a tran the call runs in a transaction of
    // its own. The flags it reports back are dropped.
    unsigned int set(const ApplProperty& p, bool pit = true, void* tran = nullptr) {
        std::list<const ApplProperty*> l{&p};
        int flags = 0;
        return clients->setProperties(7, l, pit, err, tran, &flags);
    }
    std::string current(int subclientId, const std::string& name) {
        return value("SELECT attrVal FROM APP_SubClientProp WHERE componentNameId = " + std::to_string(subclientId) +
                     " AND attrName = '" + name + "' AND modified = 0");
    }
};

// Subclients under client 7 (and one under client 8), by agent type, with
// their block-level settings; each starts with a full-backup reference time
// unless said otherwise.
struct Seeded {
    int id;
    int client, agentType, instance, backupSet, status;
    const char* blockLevel;  // "Use Block Level Backup", null: none
    const char* spos;        // "Block Level SPOS Backup Mode", null: none
    // Decides whether seedSettings adds a "Full Backup Reference Time" row.
    bool refTime;
    bool forced;             // the walk retires its reference time
    const char* sposAfter;   // the SPOS mode afterwards ("<none>" without one)
};
// On agent type 33 a block level of "1" or an SPOS mode of "2" forces a full backup; on 81 and 53
// the SPOS mode alone decides, and there "1" is enough. A forced mode of "2" becomes "1" except
// where the block level already decided: 301 keeps its "2", 303 ends with "1". Each remaining row
// changes one condition, such as status 0x10, another agent type or another client, and must stay
// as seeded.
const Seeded kSubclients[] = {
    {301, 7, 33, 101, 201, 0, "1", "2", true, true, "2"},       // block level: forced, SPOS left alone
    {302, 7, 33, 101, 201, 0, "0", "1", true, false, "1"},      // SPOS 1 on agent 33: nothing
    {303, 7, 33, 101, 201, 0, "0", "2", true, true, "1"},       // SPOS 2: forced, mode set to 1
    {304, 7, 33, 101, 201, 0x10, "1", nullptr, true, false, "<none>"},  // hidden: not listed
    {305, 7, 33, 102, 202, 0, "1", nullptr, false, true, "<none>"},     // second instance, no time to retire
    {306, 7, 33, 102, 202, 0, "1", nullptr, true, true, "<none>"},      // second instance
    {311, 7, 81, 103, 203, 0, nullptr, "1", true, true, "1"},  // SQL Server SPOS 1: forced, mode stays
    {312, 7, 81, 103, 203, 0, nullptr, "2", true, true, "1"},  // SPOS 2: forced, mode set to 1
    {313, 7, 81, 103, 203, 0, "1", nullptr, true, false, "<none>"},  // block level is not asked here
    {321, 7, 53, 104, 204, 0, nullptr, "1", true, true, "1"},  // Exchange SPOS 1
    {322, 7, 53, 104, 204, 0, nullptr, "0", true, false, "0"},
    {331, 7, 34, 105, 205, 0, "1", "2", true, false, "2"},     // another agent type
    {341, 8, 33, 106, 206, 0, "1", "2", true, false, "2"},     // another client
};

class SnapshotDriver : public ClientSideEffects {
protected:
    void SetUp() override {
        ClientSideEffects::SetUp();
        // Backup set ids are the instance ids plus 100, so instance 101 goes with set 201 and 106
        // with 206. These are the pairs kSubclients refers to.
        for (int i = 101; i <= 106; ++i)
            sql("INSERT INTO APP_InstanceName (id, name, status) VALUES (" + std::to_string(i) + ", 'i" +
                std::to_string(i) + "', 0); INSERT INTO APP_BackupSetName (id, name, status) VALUES (" +
                std::to_string(i + 100) + ", 'b" + std::to_string(i + 100) + "', 0);");
        for (const Seeded& s : kSubclients)
            sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName,"
                " subclientStatus) VALUES (" + std::to_string(s.id) + ", " + std::to_string(s.client) + ", " +
                std::to_string(s.agentType) + ", " + std::to_string(s.instance) + ", " +
                std::to_string(s.backupSet) + ", 'sc" + std::to_string(s.id) + "', " + std::to_string(s.status) +
                ");");
        // The settings are seeded apart from the subclients so that a test can restore them
        // between two writes without inserting the subclients again.
        seedSettings();
    }
    void seedSettings() {
        // Removes retired versions too, so nothing from an earlier walk is left beside the new
        // rows.
        sql("DELETE FROM APP_SubClientProp;");
        for (const Seeded& s : kSubclients) {
            const std::string id = std::to_string(s.id);
            // A null setting leaves the row out altogether, which is a different input from a
            // stored "0".
            if (s.blockLevel) addSetting(id, "Use Block Level Backup", s.blockLevel);
            if (s.spos) addSetting(id, "Block Level SPOS Backup Mode", s.spos);
            if (s.refTime) addSetting(id, "Full Backup Reference Time", "1000");
        }
    }
    void addSetting(const std::string& id, const char* name, const char* v) {
        sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (" + id + ", '" + name + "', 7, '" + v + "', 5, 0);");
    }
    bool hasRefTime(int id) { return current(id, "Full Backup Reference Time") != "<none>"; }
};

// Compares every seeded subclient with its expected outcome after one write, including those the
// walk must pass over.
TEST_F(SnapshotDriver, block_level_subclients_of_the_three_agent_types_are_forced_to_a_full_backup) {
    platform::EvLogCapture log;
    ASSERT_EQ(0u, set(ApplProperty("Tarnel installed", 1, "2", 0))) << err;
    for (const Seeded& s : kSubclients) {
        SCOPED_TRACE(s.id);
        // The time survives only where it was seeded and the walk did not force the subclient. For
        // 305, seeded without one, this check alone would not show whether the walk got there.
        EXPECT_EQ(s.refTime && !s.forced, hasRefTime(s.id));
        EXPECT_EQ(s.sposAfter, current(s.id, "Block Level SPOS Backup Mode"));
        // The log line is expected for exactly the forced subclients. It is what proves that 305
        // was reached, although it had no reference time to retire.
        EXPECT_EQ(s.forced, log.contains("Forcing next backup to a full subclientid[" + std::to_string(s.id) +
                                         "], error [0]"));
    }
    EXPECT_EQ("1000", value("SELECT attrVal FROM APP_SubClientProp WHERE componentNameId = 301 AND"
                            " attrName = 'Full Backup Reference Time' AND modified <> 0"))
        << "the reference time is retired, its version kept";
}

// The property name is matched without regard to case, but the value must be the bare "2": a space
// before or after it is enough to prevent the walk.
TEST_F(SnapshotDriver, only_the_driver_name_in_any_case_with_exactly_2_walks) {
    struct Case {
        const char* name;
        const char* value;
        bool walks;
    } cases[] = {
        {"Tarnel installed", "2", true},  {"TARNEL INSTALLED", "2", true}, {"Tarnel installed", "1", false},
        {"Tarnel installed", " 2", false}, {"Tarnel installed", "2 ", false}, {"Tarnel", "2", false},
        // The same value again: unchanged, and the walk still runs.
        {"Tarnel installed", "2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // A walk leaves 301 without its reference time and 303 with mode "1", so the settings must
        // be put back or the next case would be judged by the previous one. The client property
        // itself is not reset and carries over from case to case.
        seedSettings();
        ASSERT_EQ(0u, set(ApplProperty(c.name, 1, c.value, 0))) << err;
        // Two subclients stand for the whole walk: 301 shows the retired reference time and 303
        // the mode changed from "2" to "1".
        EXPECT_EQ(!c.walks, hasRefTime(301));
        EXPECT_EQ(c.walks ? "1" : "2", current(303, "Block Level SPOS Backup Mode"));
    }
}

TEST_F(SnapshotDriver, subclient_changes_run_on_the_callers_transaction) {
    // The lambda hands the helper's transaction to set, and from there it goes to setProperties.
    // The seeded subclients give the walk rows to change, so its writes are covered as well as the
    // property's own.
    expectCallersTransactionKept(path(), {
        {"setProperties", [&](DBtran* t) { return set(ApplProperty("Tarnel installed", 1, "2", 0), true, t); }},
    });
}

// Null leaves the country field out of the message, while "" sets it to an empty text; the tests
// need both forms. EXPECT is used because a fatal assertion cannot stand in a function that
// returns a value.
std::string geoXml(const char* country) {
    App::GeoLocation m;
    if (country) m.setstring(6, 6, country, 0, fid("country"));
    std::string out;
    EXPECT_EQ(0, m.serialize(out));
    return out;
}

class GeoLocation : public ClientSideEffects {
protected:
    // Counts current and retired versions together, which is what the prune limits.
    long long geoRows(int client = 7) {
        return number("SELECT COUNT(*) FROM APP_ClientProp WHERE componentNameId = " + std::to_string(client) +
                      " AND attrName = 'Client Geo Location'");
    }
    std::string country() {
        return value("SELECT value FROM APP_AdvanceSettings WHERE entityId = 7 AND entityType = 3 AND"
                     " keyName = 'Country' AND relativePath = 'HubrikDB.Client' AND type = 'STRING' AND"
                     " enabled = 1 AND deleted = 0");
    }
};

TEST_F(GeoLocation, a_changed_value_prunes_sets_the_country_and_tags_the_region) {
    // Twelve older versions for client 7, three for client 8.
    for (int i = 0; i < 12; ++i)
        sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (7, 'Client Geo Location', 1, 'v" + std::to_string(i) + "', " + std::to_string(i + 1) + ", " +
            std::to_string(i + 2) + ");");
    // Retired rows of another client, which a prune for client 7 must leave alone.
    for (int i = 0; i < 3; ++i)
        sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (8, 'Client Geo Location', 1, 'w', 1, 2);");
    platform::EvLogCapture log;
    // Single quotes keep this value clear of the sanitised second write, so the stored text can be
    // compared byte for byte.
    const std::string v = "<App_GeoLocation country='Iceland'/>";
    ASSERT_EQ(0, App::GeoLocation().unserialize(v)) << "single-quoted attributes read as well";
    // The name is given in lower case to show that the side effects do not depend on its spelling.
    ASSERT_EQ(0u, set(ApplProperty("client geo location", 1, v, 0))) << err;
    EXPECT_EQ(10, geoRows()) << "the ten newest versions, the current one among them";
    EXPECT_EQ(v, value("SELECT attrVal FROM APP_ClientProp WHERE componentNameId = 7 AND"
                       " attrName = 'Client Geo Location' AND modified = 0"))
        << "no double quote: stored as written";
    EXPECT_EQ(3, geoRows(8));
    EXPECT_EQ("Iceland", country());
    EXPECT_TRUE(log.contains("Successfully set additional key Country value[Iceland] to client[7]", "setProperties"));
    EXPECT_TRUE(log.contains("Tagging region to the client [7]. Status code [0].", "setProperties"));

    // Another country updates the one setting.
    ASSERT_EQ(0u, set(ApplProperty("Client Geo Location", 1, "<App_GeoLocation country='Norway'/>", 0))) << err;
    EXPECT_EQ("Norway", country());
    // Counts rows of any state, so a second row left behind as deleted or disabled would fail here
    // too.
    EXPECT_EQ(1, number("SELECT COUNT(*) FROM APP_AdvanceSettings WHERE keyName = 'Country'"));

    // The same value again: unchanged, nothing of the three runs.
    log.clear();
    ASSERT_EQ(0u, set(ApplProperty("Client Geo Location", 1, "<App_GeoLocation country='Norway'/>", 0))) << err;
    // Logged as every XML text is: rendered, with any secret masked.
    EXPECT_TRUE(log.contains("Client Geo Location - [<App_GeoLocation country=\"Norway\"/>]"));
    // The capture was cleared before this write; otherwise the lines of the two earlier writes
    // would still be found.
    EXPECT_FALSE(log.contains("Tagging region"));
    EXPECT_FALSE(log.contains("Successfully set additional key Country"));
}

TEST_F(GeoLocation, values_without_a_country_skip_only_the_country_setting) {
    // Three ways of having no country: text that is no message, a message without the field, and a
    // field that is present but empty.
    for (const std::string& v : {std::string("not a message"), geoXml(nullptr), geoXml("")}) {
        SCOPED_TRACE(v);
        // Each round starts from empty tables, since the one before leaves its property rows
        // behind.
        sql("DELETE FROM APP_ClientProp; DELETE FROM APP_AdvanceSettings;");
        // Eleven retired rows and the new one make twelve, so a count of at most eleven shows that
        // the prune ran even though there was no country to set.
        for (int i = 0; i < 11; ++i)
            sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified)"
                " VALUES (7, 'Client Geo Location', 1, 'old', 1, 2);");
        platform::EvLogCapture log;
        ASSERT_EQ(0u, set(ApplProperty("Client Geo Location", 1, v, 0))) << err;
        EXPECT_EQ("<none>", country());
        EXPECT_TRUE(log.contains("Tagging region to the client [7]. Status code [0]."));
        EXPECT_LE(geoRows(), 11) << "pruned";
    }
}

TEST_F(GeoLocation, a_value_with_double_quotes_is_written_again_sanitised_without_history) {
    // The serialiser puts attributes in double quotes, which is what brings on the second write;
    // the next line makes sure of that before anything else is checked.
    const std::string v = geoXml("Cote d'Ivoire");
    ASSERT_NE(std::string::npos, v.find('"'));
    // The delimiters become single quotes, so the apostrophe inside the name has to be escaped as
    // &apos; or it would end the attribute early.
    const std::string clean = "<App_GeoLocation country='Cote d&apos;Ivoire'/>";
    platform::EvLogCapture log;
    ASSERT_EQ(0u, set(ApplProperty("Client Geo Location", 1, v, 0), true)) << err;
    EXPECT_EQ(clean, value("SELECT attrVal FROM APP_ClientProp WHERE componentNameId = 7 AND"
                           " attrName = 'Client Geo Location' AND modified = 0"));
    EXPECT_EQ(1, geoRows()) << "the sanitised write replaces the caller's row instead of keeping it as history";
    EXPECT_EQ("Cote d'Ivoire", country()) << "the country comes from the value as written";
    // The log shows the message rendered anew with double quotes, not the stored text, so the two
    // differ for the same value.
    EXPECT_TRUE(log.contains("Sanitized XML is - [<App_GeoLocation country=\"Cote d'Ivoire\"/>]", "setProperties"));
    App::GeoLocation back;
    ASSERT_EQ(0, back.unserialize(clean)) << "the sanitised text is still the message";
    EXPECT_EQ("Cote d'Ivoire", back.getstring(6, 6, 0, fid("country")));
}

// The value a"b holds a double quote, so the second write is attempted, but it is no message and
// sets no country. The count of five depends on the order of the steps: a procedure call added
// before the second write moves the fault to another step.
TEST_F(GeoLocation, a_failing_sanitised_write_ends_the_call_and_keeps_nothing) {
    // Procedure runs of the call: the property's write, the prune, the two
    // plan steps (no country in this value), then the sanitised write.
    krdb::DBfault::failNth(krdb::DBfault::Open, 5, DB_ERR_INJECTED, "sanitised write lost");
    platform::EvLogCapture log;
    EXPECT_EQ(static_cast<unsigned>(DB_ERR_INJECTED), set(ApplProperty("Client Geo Location", 1, "a\"b", 0)));
    // The region line shows that the earlier steps had finished, so the fault did strike the later
    // write.
    EXPECT_TRUE(log.contains("Tagging region to the client [7]. Status code [0]."));
    EXPECT_NE(std::string::npos, err.find("sanitised write lost")) << err;
    EXPECT_EQ(0, geoRows()) << "the call's own transaction is rolled back";
}

}  // namespace
