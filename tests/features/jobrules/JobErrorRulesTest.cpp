// Job error decision rules on a real database: the merged lookup for a
// client and agent type (levels, order of targets, enabled filters, the
// operating-system choice of agent type 38), the per-owner read with its
// names and the all-or-nothing replace.
#include "../../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "event/EvLog.h"
#include "xmlmsg/Messages.h"

#include <memory>
#include <regex>
#include <string>
#include <vector>

// The pointer comes back without a type, so the caller has to know which interface the code stands
// for; SetUp asks for code 1 and casts the result.
extern "C" void* getLibraryInterface(int code);

namespace {

// Stored rule lists are written by hand here: each rule and threshold
// carries a "tag" attribute of its own (kept, as undeclared content is) so
// the tests can follow them through the lookup.
std::string ruleText(const std::vector<std::pair<std::string, int>>& rules,
                     const std::vector<std::pair<std::string, int>>& thresholds = {}) {
    // Rules are written before thresholds, so a tag list read from this text names the rules
    // first. ruleText({{"r1", 1}}, {{"t1", 0}}) gives a ruleList element with isEnabled 1 and tag
    // r1, then a thresholdList element with isEnabled 0 and tag t1. Nothing is escaped and row()
    // puts the text between apostrophes in SQL, so tags must hold no quotes, apostrophes or markup
    // characters.
    std::string t = "<App_JobErrorDecisionRuleList>";
    for (const auto& r : rules)
        t += "<ruleList isEnabled=\"" + std::to_string(r.second) + "\" tag=\"" + r.first + "\"/>";
    for (const auto& r : thresholds)
        t += "<thresholdList isEnabled=\"" + std::to_string(r.second) + "\" tag=\"" + r.first + "\"/>";
    return t + "</App_JobErrorDecisionRuleList>";
}

// The tags in a text, in order.
std::string tags(const std::string& text) {
    // The expression is static and so built once. The loop below joins the captured values with
    // single blanks, such as "r1 r3 t2". A text without tags gives an empty string, just as an
    // empty text does, so a test that must tell the two apart compares the text itself.
    static const std::regex tag("tag=\"([^\"]*)\"");
    std::string out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), tag); it != std::sregex_iterator(); ++it)
        out += (out.empty() ? "" : " ") + (*it)[1].str();
    return out;
}

// Builds the serialised owner the facade takes as text. The type goes into field 0 and the id into
// a field that depends on the type: one for type 1, one for clients (3), one for client groups
// (28). For another type, such as the 5 used below, the id is dropped and only the type is sent.
std::string entity(int type, int id) {
    KrEntities::GenericEntity e;
    const unsigned long cid = e.getTagID();
    e.setint64(0, 0, type, cid, 12041062);
    if (type == 1) e.setint64(1, 1, id, cid, 1107017);
    if (type == 3) e.setint64(17, 47, id, cid, 2438726);
    if (type == 28) e.setint64(25, 73, id, cid, 9057711);
    std::string text;
    // EXPECT and not ASSERT: a fatal assertion returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_EQ(0, e.serialize(text, false));
    return text;
}

// Holds the facade under test and the seed data the tests share. Tests write rows with row(), read
// them back through merged() or the facade, and rely on the clients and groups inserted in SetUp.
class JobErrorRules : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // The cast goes from void to AdaptersInterface first and only then down to
        // AdaptersInterfaceDB. Going straight from void to the derived class would skip any
        // pointer adjustment between the two. The unique_ptr then owns the object and deletes it
        // with the fixture.
        facade.reset(static_cast<AdaptersInterfaceDB*>(static_cast<AdaptersInterface*>(getLibraryInterface(1))));
        // Client 3 runs operating system 49 and client 4 runs 7, which is what the tests of agent
        // type 38 turn on. Client 3 belongs to groups 20 and 21 below, client 4 to none.
        sql("INSERT INTO APP_Client (id, name, simOperatingSystemId) VALUES (3, 'alpha', 49), (4, 'bravo', 7)");
        sql("INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (20, 3), (21, 3)");
        sql("INSERT INTO APP_wLAType (type, name) VALUES (33, 'File System')");
    }
    // Writes a rule row straight into the table, past setJobErrorRules, so the lookup can be
    // tested apart from the replace and with texts the replace would not accept. The owner is an
    // id with its type (3 client, 28 client group, 1 the level above). The target is a type with
    // its id: 4 or 79 for an agent type, 78 for a group of agent types with id 0 meaning all of
    // them, 161 for an operating system.
    void row(int owner, int ownerType, int target, int targetId, const std::string& text, int enabled = 1) {
        sql("INSERT INTO APP_JobErrorDecisionRule (EntityId, EntityType, AppEntityType, AppTypeId, isEnabled, "
            "decisionRule) VALUES (" +
            std::to_string(owner) + "," + std::to_string(ownerType) + "," + std::to_string(target) + "," +
            std::to_string(targetId) + "," + std::to_string(enabled) + ",'" + text + "')");
    }
    std::string merged(int client, unsigned long appType, int till, int* rc = nullptr) {
        // The start value shows whether the call wrote its output: a test that expects empty text
        // fails if the call leaves the string alone.
        std::string out = "untouched";
        int r = facade->getJobErrorRules(entity(3, client), appType, out, till);
        // Passing rc hands the return code to the test and switches off the check for 0, so calls
        // expected to fail must pass it.
        if (rc) *rc = r;
        else EXPECT_EQ(0, r);
        return out;
    }
    std::unique_ptr<AdaptersInterfaceDB> facade;
};

// One row is placed on each level for client 3, and one for client 4 that must not turn up in any
// case. The level asked is the last one included: 3 stops at the client, 28 adds its groups, and 0
// and 1 both go on to owner type 1. The groupLimit tag comes last although its row is read before
// orvane's, because the merged list keeps its thresholds after all its rules.
TEST_F(JobErrorRules, the_merged_lookup_goes_up_to_the_level_asked) {
    row(3, 3, 79, 33, ruleText({{"client", 1}}));
    row(20, 28, 79, 33, ruleText({{"group20", 1}}));
    // Target type 78 with id 0 holds for all agent types, so this row is found for agent type 33
    // beside the ones that name 33.
    row(21, 28, 78, 0, ruleText({{"group21", 1}}, {{"groupLimit", 1}}));
    row(2, 1, 4, 33, ruleText({{"orvane", 1}}));
    row(4, 3, 79, 33, ruleText({{"otherClient", 1}}));
    const struct {
        int till;
        const char* tags;
    } cases[] = {
        {3, "client"},
        {28, "client group20 group21 groupLimit"},
        {0, "client group20 group21 orvane groupLimit"},
        {1, "client group20 group21 orvane groupLimit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.till);
        EXPECT_EQ(c.tags, tags(merged(3, 33, c.till)));
    }
}

TEST_F(JobErrorRules, the_merged_lookup_refuses_other_owners_and_answers_an_empty_list) {
    platform::EvLogCapture cap(10);
    std::string out = "untouched";
    // An owner that is a client group is refused with 1 and the output is emptied, even though
    // group 20 exists as a group of client 3.
    EXPECT_EQ(1, facade->getJobErrorRules(entity(28, 20), 33, out, 0));
    EXPECT_EQ("", out);
    EXPECT_TRUE(cap.contains("Currently only supported entity is client"));

    out = merged(3, 33, 0);
    EXPECT_FALSE(out.empty()) << "a serialised list, not empty text";
    App::JobErrorDecisionRuleList list;
    ASSERT_EQ(0, list.unserialize(out));
    // The list parses but has neither rules (field 1) nor thresholds (field 2). Callers therefore
    // get a valid document when nothing matches, and empty text only in the other cases tested
    // here.
    EXPECT_FALSE(list.isSet(1, list.getTagID(), 8248762));
    EXPECT_FALSE(list.isSet(2, list.getTagID(), 5757865));

    // A text that does not parse: its line and the parser's code.
    row(3, 3, 79, 33, "<App_JobErrorDecisionRuleList><ruleList");
    int rc = 0;
    EXPECT_EQ("", merged(3, 33, 0, &rc));
    EXPECT_NE(0, rc);
    // The logged text starts with an XML declaration the row does not contain: the lookup puts it
    // in front of the stored text before parsing. Stored rule texts must therefore carry no
    // declaration of their own.
    EXPECT_TRUE(cap.contains("Error in unserializing decision rules xml [<?xml version='1.0' encoding='UTF-16' "
                             "standalone='no' ?><App_JobErrorDecisionRuleList><ruleList]",
                             "getJobErrorRulesHelper"));
}

TEST_F(JobErrorRules, only_enabled_rows_rules_and_thresholds_are_merged) {
    // Flags inside an enabled row work entry by entry: r2 and t1 drop out while their neighbours
    // stay.
    row(3, 3, 79, 33, ruleText({{"r1", 1}, {"r2", 0}, {"r3", 1}}, {{"t1", 0}, {"t2", 1}}));
    // The rule itself is enabled here and only the row is switched off, so its absence from the
    // merged text comes from the row's flag.
    row(3, 3, 78, 0, ruleText({{"disabledRow", 1}}), 0);
    EXPECT_EQ("r1 r3 t2", tags(merged(3, 33, 3)));
    // The per-owner read delivers every row whole, the disabled one included.
    std::string out;
    ASSERT_EQ(0, facade->getJobErrorRules(entity(3, 3), out));
    // The disabledRow tag comes first although its row was inserted second, because target type 78
    // sorts before 79.
    EXPECT_EQ("disabledRow r1 r2 r3 t1 t2", tags(out));
}

TEST_F(JobErrorRules, an_agent_type_reads_its_own_rows_then_its_groups_then_every_agent_type) {
    // Agent type 5 is in groups 12 and 7 of kind 0 and in group 9 of kind 1. Only kind 0 counts
    // for the lookup, so the row for group 9 below must stay out of the result.
    sql("INSERT INTO APP_AppTypeGroupAssoc (typeOfGroup, appGroupId, appTypeId) VALUES (0, 12, 5), (0, 7, 5), "
        "(1, 9, 5)");
    // Seeded in another order than the one the lookup reads them in.
    row(3, 3, 78, 0, ruleText({{"every", 1}}));
    row(3, 3, 78, 7, ruleText({{"group7", 1}}));
    row(3, 3, 4, 5, ruleText({{"stored4", 1}}));
    row(3, 3, 78, 12, ruleText({{"group12", 1}}));
    row(3, 3, 79, 5, ruleText({{"asked79", 1}}));
    row(3, 3, 78, 9, ruleText({{"otherKindOfGroup", 1}}));
    // The order runs from the most specific target to the most general: target type 79, then 4,
    // then the groups, then id 0. Group 12 comes before 7, so the groups are not sorted by
    // ascending id.
    EXPECT_EQ("asked79 stored4 group12 group7 every", tags(merged(3, 5, 3)));

    // A failing read of the groups is returned.
    krdb::DBfault::failNth(krdb::DBfault::Open, 1);
    int rc = 0;
    // The client has matching rows, yet the text is empty: after a failed read no partial result
    // is handed out.
    EXPECT_EQ("", merged(3, 5, 3, &rc));
    EXPECT_EQ(2000099, rc);
}

TEST_F(JobErrorRules, agent_type_38_follows_the_clients_operating_system) {
    row(3, 3, 161, 49, ruleText({{"os49", 1}}));
    row(4, 3, 161, 7, ruleText({{"os7", 1}}));
    // For agent type 38 this row is not consulted, although 79 with the type's id is what other
    // agent types are looked up by. Only rows of target type 161 count.
    row(3, 3, 79, 38, ruleText({{"byType", 1}}));
    EXPECT_EQ("os49", tags(merged(3, 38, 3)));
    // Client 4 does have a row for system 7, so the empty text comes from the system not being one
    // that agent type 38 covers, and not from missing rules.
    EXPECT_EQ("", merged(4, 38, 3)) << "operating system 7: 0 and empty text";

    // Without a client id in the entity: 1.
    KrEntities::GenericEntity e;
    // The entity names its type, client, but the id field is left unset, which entity() cannot
    // produce for type 3.
    e.setint64(0, 0, 3, e.getTagID(), 12041062);
    std::string text, out;
    ASSERT_EQ(0, e.serialize(text, false));
    platform::EvLogCapture cap(10);
    EXPECT_EQ(1, facade->getJobErrorRules(text, 38, out, 0));
    EXPECT_TRUE(cap.contains("Error in ClientID is not set for proxy client entity string xml"));
}

// Every client holds rules for each operating system: agent type 38 takes
// those of the client's own system, for each system named for it, and none
// for any other system.
TEST_F(JobErrorRules, agent_type_38_takes_the_rules_of_each_of_its_operating_systems) {
    sql("INSERT INTO APP_Client (id, name, simOperatingSystemId) VALUES (5, 'charlie', 118)");
    // This gives nine rows, three for each client. A lookup that ignored the client's own system
    // would return three tags where one is expected.
    for (int client : {3, 4, 5})
        for (int os : {49, 118, 7}) row(client, 3, 161, os, ruleText({{"os" + std::to_string(os), 1}}));
    const struct {
        int client;
        const char* tags;  // null: empty text
    } cases[] = {
        {3, "os49"},
        {5, "os118"},
        {4, nullptr},  // operating system 7
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        const std::string out = merged(c.client, 38, 3);
        // The null case compares the text itself, since tags() would also give an empty string for
        // a serialised list without rules.
        if (c.tags)
            EXPECT_EQ(c.tags, tags(out));
        else
            EXPECT_EQ("", out);
    }
}

TEST_F(JobErrorRules, the_per_owner_read_names_each_target) {
    sql("INSERT INTO APP_AppTypeGroup (typeOfGroup, appTypeGroupId, groupName) VALUES (0, 12, 'Databases')");
    sql("INSERT INTO simOperatingSystem (id, Name) VALUES (49, 'Unix')");
    row(20, 28, 4, 33, ruleText({{"agent", 1}}));
    row(20, 28, 78, 12, ruleText({{"group", 1}}), 0);
    // No row in APP_AppTypeGroup has id 99. The rule must still be delivered, so that a target
    // whose group is gone stays visible.
    row(20, 28, 78, 99, ruleText({{"vanished", 1}}));
    row(20, 28, 161, 49, ruleText({{"os", 1}}));
    std::string out;
    ASSERT_EQ(0, facade->getJobErrorRules(entity(28, 20), out));
    // The per-owner read answers with a different type from the merged lookup: a list with one
    // element per stored row, each holding its target, its enabled flag and its whole rule list.
    App::WlaLevelJobErrorDecisionRuleList list;
    ASSERT_EQ(0, list.unserialize(out));
    auto& elements = list.getlistobject(1, 1, list.getTagID(), 12833408);
    // Fatal on purpose, because the checks below index four entries.
    ASSERT_EQ(4u, elements.size());
    struct Seen {
        long long targetType, enabled, appId, groupId, osId;
        std::string appName, groupName, osName, tags;
    };
    std::vector<Seen> seen;
    for (CNMessageBase& el : elements) {
        const unsigned long w = el.getTagID();
        CNMessageBase t = el.getObjectAccessor(false, false, 1, 1, w, 104102, 18, 46);
        CNMessageBase os = el.getObjectAccessor(false, false, 4, 4, w, 1172199, 18, 127);
        CNMessageBase rules = el.getObjectAccessor(false, false, 2, 2, w, 8248762, 30, 354);
        std::string rulesText;
        rules.serialize(rulesText, false);
        const unsigned long tc = t.getTagID(), oc = os.getTagID();
        // The values are matched to Seen by position, so this order must follow the declaration:
        // the five numbers, then the three names and the tags. Inserting a member in Seen means
        // changing this list in the same place.
        seen.push_back({t.getint64(0, tc, 12041062), el.getint64(3, w, 8442551), t.getint64(38, tc, 12057227),
                        t.getint64(224, tc, 16646809), os.getint64(1, oc, 3419647), t.getstring(15, 39, tc, 11169868),
                        t.getstring(93, 225, tc, 9046153), os.getstring(2, 2, oc, 14903951), tags(rulesText)});
    }
    // Default ordering: by target type, then target id.
    EXPECT_EQ(4, seen[0].targetType);
    EXPECT_EQ(33, seen[0].appId);
    EXPECT_EQ("File System", seen[0].appName);
    EXPECT_EQ(78, seen[1].targetType);
    EXPECT_EQ(12, seen[1].groupId);
    EXPECT_EQ("Databases", seen[1].groupName);
    EXPECT_EQ(0, seen[1].enabled);
    EXPECT_EQ("group", seen[1].tags);
    EXPECT_EQ(99, seen[2].groupId);
    EXPECT_EQ("", seen[2].groupName) << "a vanished group: the id without a name";
    EXPECT_EQ(161, seen[3].targetType);
    EXPECT_EQ(49, seen[3].osId);
    EXPECT_EQ("Unix", seen[3].osName);

    // No rows: empty text; entity type 5: 0, empty text and its line.
    ASSERT_EQ(0, facade->getJobErrorRules(entity(28, 21), out));
    // Group 21 exists but owns no rows here. Unlike the merged lookup, which answers with an empty
    // list, this read leaves the text empty.
    EXPECT_EQ("", out);
    platform::EvLogCapture cap(10);
    out = "x";
    EXPECT_EQ(0, facade->getJobErrorRules(entity(5, 0), out));
    EXPECT_EQ("", out);
    EXPECT_TRUE(cap.contains("entity type is not supported [5]"));
}

// A replace request: elements of (target type, target id, operating system
// id or 0, rule list text or empty for none).
struct Element {
    int targetType, targetId, osId;
    std::string rules;
    // The default lets the tests stop their braces after the rules; only an element meant to be
    // disabled names a fifth value.
    int enabled = 1;
};

// Builds the text setJobErrorRules takes. Each Element becomes one list element made of a target
// entity, an optional operating system, an optional rule list and the enabled flag, and no
// elements at all give the empty list that clears an owner.
std::string request(const std::vector<Element>& elements) {
    std::vector<App::WlaLevelJobErrorDecisionRule> list;
    for (const Element& e : elements) {
        App::WlaLevelJobErrorDecisionRule el;
        const unsigned long w = el.getTagID();
        KrEntities::GenericEntity t;
        const unsigned long tc = t.getTagID();
        t.setint64(0, 0, e.targetType, tc, 12041062);
        // The target id has a field of its own for types 4 and 78 only. For another type it is not
        // sent: an element {79, 88, 0} reaches the facade with type 79 and no id, which is why its
        // row is expected with id 0.
        if (e.targetType == 4) t.setint64(14, 38, e.targetId, tc, 12057227);
        if (e.targetType == 78) t.setint64(92, 224, e.targetId, tc, 16646809);
        // A caller's entity in the rules that the replace overwrites.
        el.setObjectAccessor(&t, 1, 1, w, 104102);
        if (e.osId) {
            KrEntities::OperatingSystemEntity os;
            os.setint64(0, 0, 161, os.getTagID(), 12041062);
            os.setint64(1, 1, e.osId, os.getTagID(), 3419647);
            el.setObjectAccessor(&os, 4, 4, w, 1172199);
        }
        // With empty rules the object stays unset, which differs from setting an empty list: the
        // replace stores no row for such an element.
        if (!e.rules.empty()) {
            App::JobErrorDecisionRuleList rules;
            EXPECT_EQ(0, rules.unserialize(e.rules));
            el.setObjectAccessor(&rules, 2, 2, w, 8248762);
        }
        el.setint64(3, 3, e.enabled, w, 8442551);
        list.push_back(el);
    }
    App::WlaLevelJobErrorDecisionRuleList all;
    all.setlistobject(1, 1, &list, all.getTagID(), 12833408);
    std::string text;
    EXPECT_EQ(0, all.serialize(text, false));
    return text;
}

TEST_F(JobErrorRules, the_replace_stores_one_row_per_element_naming_the_owner) {
    row(21, 28, 4, 33, ruleText({{"former", 1}}));
    // The same target under another owner: the replace may only remove rows of the owner it was
    // given.
    row(3, 3, 4, 33, ruleText({{"otherOwner", 1}}));
    // The rule brings an entity for client 77, while the request is for group 21. The checks below
    // prove that the replace puts its own owner in its place.
    const std::string withEntity =
        "<App_JobErrorDecisionRuleList><ruleList isEnabled=\"1\" tag=\"a\"><entity _type_=\"3\" clientId=\"77\"/>"
        "</ruleList><thresholdList isEnabled=\"0\" tag=\"b\"/></App_JobErrorDecisionRuleList>";
    ASSERT_EQ(0, facade->setJobErrorRules(entity(28, 21), request({{4, 33, 0, withEntity},
                                                                   {4, 34, 0, ""},
                                                                   {78, 12, 0, ruleText({{"c", 1}}), 0},
                                                                   {4, 35, 49, ruleText({{"d", 1}})},
                                                                   {79, 88, 49, ruleText({{"e", 1}})},
                                                                   {79, 88, 0, ruleText({{"f", 1}})}})));
    // The element without a rule list stores no row; the one of another
    // target without an operating system holds 0, not its predecessor's id.
    EXPECT_EQ(std::vector<std::string>({"4 33 1", "4 35 1", "78 12 0", "79 0 1", "161 49 1"}),
              queryRows("SELECT AppEntityType, AppTypeId, isEnabled FROM APP_JobErrorDecisionRule WHERE EntityId = 21 "
                        "AND EntityType = 28 ORDER BY AppEntityType, AppTypeId"));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_JobErrorDecisionRule WHERE EntityType = 3"));
    // Every stored rule and threshold names the owner, whatever the caller put there.
    for (const std::string& text : queryRows("SELECT decisionRule FROM APP_JobErrorDecisionRule WHERE EntityType = 28")) {
        App::JobErrorDecisionRuleList list;
        ASSERT_EQ(0, list.unserialize("<?xml version='1.0' encoding='UTF-16' standalone='no' ?>" + text)) << text;
        for (int field : {1, 2}) {
            const unsigned long fid = field == 1 ? 8248762 : 5757865;
            // Most of the stored texts have rules and no thresholds, and an unset list has no
            // entries to check.
            if (!list.isSet(field, list.getTagID(), fid)) continue;
            for (CNMessageBase& entry : list.getlistobject(field, field, list.getTagID(), fid)) {
                // The owner entity sits at a different place in the two entry types: index 5 in a
                // rule, 8 in a threshold.
                CNMessageBase owner = entry.getObjectAccessor(false, false, field == 1 ? 5 : 8, 8, entry.getTagID(),
                                                              1020647, 18, 46);
                EXPECT_EQ(28, owner.getint64(0, owner.getTagID(), 12041062)) << text;
                EXPECT_EQ(21, owner.getint64(73, owner.getTagID(), 9057711)) << text;
                // The client id must be gone and not just outvoted: the caller's entity is
                // replaced as a whole, so the 77 cannot linger beside the group id.
                EXPECT_FALSE(owner.isSet(17, owner.getTagID(), 2438726)) << text;
            }
        }
    }
    // The merged lookup finds rules the replace stored for an agent type.
    ASSERT_EQ(0, facade->setJobErrorRules(entity(3, 3), request({{4, 33, 0, ruleText({{"mine", 1}})}})));
    EXPECT_EQ("mine", tags(merged(3, 33, 3)));

    // An empty list removes the owner's rows.
    ASSERT_EQ(0, facade->setJobErrorRules(entity(28, 21), request({})));
    // The count covers all client groups, but group 21 is the only one with rows in this test.
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_JobErrorDecisionRule WHERE EntityType = 28"));
}

TEST_F(JobErrorRules, a_failed_replace_keeps_the_former_rows) {
    row(21, 28, 4, 33, ruleText({{"former", 1}}));
    // Two elements are needed so that the second insert can fail after the removal of the former
    // row and the first insert have already run.
    const std::string two = request({{4, 1, 0, ruleText({{"x", 1}})}, {4, 2, 0, ruleText({{"y", 1}})}});
    const struct {
        const char* what;
        krdb::DBfault::Op op;
        int nth;
    } cases[] = {{"second insert", krdb::DBfault::Insert, 2}, {"commit", krdb::DBfault::Commit, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        krdb::DBfault::failNth(c.op, c.nth);
        EXPECT_EQ(2000099, facade->setJobErrorRules(entity(28, 21), two));
        // Disarms the fault before the table is read, so the query below checks the rollback and
        // is not hit itself.
        krdb::DBfault::reset();
        EXPECT_EQ(std::vector<std::string>({"4 33"}),
                  queryRows("SELECT AppEntityType, AppTypeId FROM APP_JobErrorDecisionRule"));
    }
    // Texts that do not parse: the parser's code, nothing changed.
    EXPECT_NE(0, facade->setJobErrorRules(entity(28, 21), "<App_WlaLevelJobErrorDecisionRuleList"));
    // Here the request is well formed and the owner is not, so both arguments are shown to be
    // parsed before anything is changed.
    EXPECT_NE(0, facade->setJobErrorRules("<nonsense", two));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_JobErrorDecisionRule"));
    // An unsupported owner: 0, its line, nothing changed.
    platform::EvLogCapture cap(10);
    // The return value is 0 although nothing was stored; a caller can tell only from the log line.
    EXPECT_EQ(0, facade->setJobErrorRules(entity(5, 0), two));
    EXPECT_TRUE(cap.contains("Unsupported entity type [5]"));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_JobErrorDecisionRule"));
}

}  // namespace
