// Log templates through the object getLibraryInterface(13) returns: ids
// taken from the identity, names too long for their column, the whole list
// sorted by name with the built-in template named after the product, the
// lists of a policy and of a type, and one template's XML.
#include "../support/LogMonitorObject.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "util/Settings.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

extern "C" void* getLibraryInterface(int code);

namespace {

// Templates 1 (built in), 2 "beta", 3 "Alpha", 4 "kappa" (type 6, no XML,
// no description), 5 deleted, 6 changed (modified set); policy 1 links 3
// then 2, policy 2 links nothing.
class LogMonitorTemplates : public LogMonitorObject {
protected:
    void SetUp() override {
        LogMonitorObject::SetUp();
        // An ASSERT that fails in the base SetUp leaves that function alone, not this one. Without
        // this check the seeding would go on with a half-prepared fixture.
        if (HasFatalFailure()) return;
        // The built-in template is listed as this name followed by " Logs", not under its stored
        // name. The last but one test removes both settings again.
        platform::Settings::set("Base", "sOEMName", "Kestrel Keeper");
        platform::Settings::set("Base", "nOEMId", "7");
        // The seeded rows have created = 1, so a test can pick out rows it inserted with "created
        // > 1". Template 5 counts as deleted through status 3 and template 6 as changed through
        // modified = 9; their names would sort near the front if they were listed.
        sql("INSERT INTO APP_Template (templateId, orvaneId, templateName, templateXML, templateDescription, created,"
            " modified, templateForMonitoringType, status) VALUES"
            " (1, 2, 'stored name', '<t1/>', 'stored description', 1, 0, 1, 0),"
            " (2, 2, 'beta', '<t2/>', 'second', 1, 0, 1, 0), (3, 2, 'Alpha', '<t3/>', 'third', 1, 0, 2, 0),"
            " (4, 2, 'kappa', NULL, NULL, 1, 0, 6, 0), (5, 2, 'aardvark', '<t5/>', '', 1, 0, 1, 3),"
            " (6, 2, 'Aaron', '<t6/>', '', 1, 9, 1, 0);"
            "INSERT INTO APP_MonitoringPolicy (monitorPolicyId, orvaneId, MonitorPolicyName, status) VALUES"
            " (1, 2, 'linked', 0), (2, 2, 'unlinked', 0);"
            "INSERT INTO APP_MonitorTemplateAssoc (templateAssocId, monitorPolicyId, orvaneId, templateId) VALUES"
            " (1, 1, 2, 3), (2, 1, 2, 2);");
    }
    void TearDown() override {
        platform::Settings::unset("Base", "sOEMName");
        platform::Settings::unset("Base", "nOEMId");
        LogMonitorObject::TearDown();
    }

    // "id:name:description:type" of each listed template, in list order.
    static std::vector<std::string> listed(const std::string& text) {
        LogMonitoring::GetListOfTemplatesResp resp;
        EXPECT_EQ(0, resp.unserialize(text)) << text;
        std::vector<std::string> out;
        for (CNMessageBase& t : resp.getlistobject(1, 1, resp.getTagID(), 0)) {
            const unsigned long id = t.getTagID();
            // Id and name sit in a nested entity object, while description and type belong to the
            // template message itself, so the fields are read from two objects.
            CNMessageBase& entity = t.getObjectAccessor(false, false, 1, 1, id, 0, 18, 66);
            out.push_back(std::to_string(entity.getint64(0, entity.getTagID(), 0)) + ":" +
                          entity.getstring(1, 1, entity.getTagID(), 0) + ":" + t.getstring(3, 6, id, 0) + ":" +
                          std::to_string(t.getint64(10, id, 0)));
        }
        return out;
    }

    std::string err;
};

using List = std::vector<std::string>;

// Names are not unique: two inserts with the same name both succeed, and the id handed back is
// what tells the rows apart. The quotes in name, description and column name must arrive as data.
TEST_F(LogMonitorTemplates, templates_and_columns_of_one_name_get_their_own_ids) {
    unsigned long first = 0, second = 0;
    ASSERT_EQ(0u, lm->insertInTemplateTable(2, "O'Hara log", "<x a='1'/>", "it's mine", first, 3, 0, err, nullptr))
        << err;
    ASSERT_EQ(0u, lm->insertInTemplateTable(2, "O'Hara log", "<y/>", "", second, 3, 0, err, nullptr)) << err;
    EXPECT_NE(first, second);
    EXPECT_EQ(List({std::to_string(first) + " 2 O'Hara log <x a='1'/> it's mine 0 3 0",
                    std::to_string(second) + " 2 O'Hara log <y/>  0 3 0"}),
              queryRows("SELECT templateId, orvaneId, templateName, templateXML, templateDescription, modified,"
                        " templateForMonitoringType, status FROM APP_Template WHERE created > 1 ORDER BY templateId"));
    // The column calls get a copy of the id, so "first" stays the value that the count below
    // relies on.
    unsigned long template1 = first, colA = 0, colB = 0;
    ASSERT_EQ(0u, lm->insertInTemplateColTable(2, template1, "it's a column", colA, err, nullptr)) << err;
    ASSERT_EQ(0u, lm->insertInTemplateColTable(2, template1, "it's a column", colB, err, nullptr)) << err;
    EXPECT_NE(colA, colB);
    EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM APP_TemplateColumn WHERE columnName = 'it''s a column' AND"
                             " templateId = " + std::to_string(first)));
}

TEST_F(LogMonitorTemplates, names_longer_than_their_column_are_refused_before_writing) {
    const std::string longName(511, 'n');
    // 77 is a marker that shows what a refused call does to its output. The template insert leaves
    // its id at 77, while the column insert sets its own to the largest unsigned long, so the two
    // must not be treated alike.
    unsigned long id = 77, column = 77, templateId = 2;
    EXPECT_EQ(kRecordTextTooLong, lm->insertInTemplateTable(2, longName, "<x/>", "", id, 1, 0, err, nullptr));
    EXPECT_EQ(77u, id);
    EXPECT_EQ(kRecordTextTooLong, lm->insertInTemplateColTable(2, templateId, longName, column, err, nullptr));
    EXPECT_EQ(static_cast<unsigned long>(-1), column);
    // Six is the number of seeded templates: the refused name was not cut to fit and stored.
    EXPECT_EQ(6, queryNumber("SELECT COUNT(*) FROM APP_Template"));
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_TemplateColumn"));
    // 510 characters fit whole.
    EXPECT_EQ(0u, lm->insertInTemplateTable(2, longName.substr(1), "<x/>", "", id, 1, 0, err, nullptr)) << err;
    EXPECT_EQ(510, queryNumber("SELECT LENGTH(templateName) FROM APP_Template WHERE templateId = " +
                               std::to_string(id)));
}

TEST_F(LogMonitorTemplates, lists_of_templates) {
    // Template 1 sorts by the name it is shown under: "Kestrel Keeper Logs" comes after "Alpha"
    // and before "beta", where "stored name" would have come last. Its stored description is not
    // shown either.
    const List sorted = {"3:Alpha:third:2", "1:Kestrel Keeper Logs::1", "2:beta:second:1", "4:kappa::6"};
    const struct {
        const char* name;
        unsigned long policyId, type;
        List expected;
    } cases[] = {
        // Byte-wise: capitals before small letters; deleted and changed
        // templates are left out.
        {"whole list sorted by name", 0, 0, sorted},
        {"a policy's links in database order", 1, 0, {"2:beta:second:1", "3:Alpha:third:2"}},
        {"one type in database order", 0, 1, {"1:Kestrel Keeper Logs::1", "2:beta:second:1"}},
        {"a policy without links", 2, 0, {}},
        {"a type nobody has", 0, 9, {}},
    };
    for (const auto& c : cases) {
        // The same string goes in as the request and comes back as the answer, so it is made anew
        // for each case.
        std::string text = "<request/>";
        EXPECT_EQ(0u, lm->getListOfTemplates(2, c.policyId, c.type, text)) << c.name << ": " << text;
        EXPECT_EQ(c.expected, listed(text)) << c.name;
    }
}

TEST_F(LogMonitorTemplates, a_policy_whose_links_cannot_be_read_gets_every_live_template) {
    std::string text;
    // The first open, which reads the policy's links, fails. The call still succeeds and lists the
    // live templates in id order, although policy 1 links just 2 and 3.
    krdb::DBfault::failNth(krdb::DBfault::Open, 1, 2000077);
    EXPECT_EQ(0u, lm->getListOfTemplates(2, 1, 0, text)) << text;
    EXPECT_EQ(List({"1:Kestrel Keeper Logs::1", "2:beta:second:1", "3:Alpha:third:2", "4:kappa::6"}), listed(text));
    krdb::DBfault::reset();
    // With policy and type both 0 there are no links to read, so the failing open is that of the
    // list itself, and its code 2000078 is returned.
    krdb::DBfault::failNth(krdb::DBfault::Open, 1, 2000078);
    text.clear();
    EXPECT_EQ(2000078u, lm->getListOfTemplates(2, 0, 0, text));
    EXPECT_FALSE(text.empty()) << "the failure's text is the answer";
}

// With neither setting present the name part is empty and " Logs" remains, leading blank included.
TEST_F(LogMonitorTemplates, without_a_product_name_the_built_in_template_is_still_listed) {
    platform::Settings::unset("Base", "sOEMName");
    platform::Settings::unset("Base", "nOEMId");
    std::string text;
    EXPECT_EQ(0u, lm->getListOfTemplates(2, 0, 1, text));
    EXPECT_EQ(List({"1: Logs::1", "2:beta:second:1"}), listed(text));
}

TEST_F(LogMonitorTemplates, one_templates_xml_by_id_or_by_name) {
    ASSERT_EQ(0u, lm->updateTemplateXML(2, 2, "<it's new/>", err, nullptr)) << err;
    sql("UPDATE APP_Template SET templateName = 'O''Hara' WHERE templateId = 3");
    // Id 0 selects by name. Template 4 and the unknown 99 differ in the return code: stored
    // without XML gives 0 and empties the text, not found gives 100 and leaves "before" in place.
    const struct {
        unsigned long id;
        const char* name;
        unsigned int rc;
        std::string xml;
    } cases[] = {
        {2, "", 0, "<it's new/>"},
        {0, "O'Hara", 0, "<t3/>"},
        {4, "", 0, ""},  // stored without XML
        {99, "nobody's", 100, "before"},
    };
    for (const auto& c : cases) {
        std::string xml = "before";
        EXPECT_EQ(c.rc, lm->getTemplateXML(c.id, c.name, xml)) << c.id << c.name;
        EXPECT_EQ(c.xml, xml) << c.id << c.name;
    }
}

}  // namespace
