// The shared application constants used the way their readers use them: an
// agent-type setting name matched by a LIKE pattern with the wildcard, an
// agent-type list inside an IN list, a list-valued property split at its
// delimiter after its entries were escaped.
#include "foundation/AppConstants.h"
#include "../support/TestDatabase.h"

#include "Db/Tbl/APP_ClientProp.h"
#include "db/layer/DBcodes.h"
#include "entities/appids/AppTypeInterface.h"
#include "foundation/StringParser.h"
#include "foundation/StringTransform.h"

#include <string>

namespace {

// Runs the shared constants through real queries and a real split instead of comparing their text.
// The first two tests put rows into APP_ClientProp and count, through countProps, how many a
// condition built from the constants selects. The third needs no rows: it joins encoded entries
// with the delimiter, splits them and decodes each piece.
class AppConstantsTest : public TestDatabase {};

std::string settingName(const std::string& name, unsigned long appType) {
    return AppTypeInterface::buildAppTypePropName(appType, name);
}

// The condition goes in as an argument of "%s", so a percent sign inside a LIKE pattern is not
// read as a format directive.
int countProps(const std::string& condition) {
    APP_ClientProp p(nullptr);
    p.setWhere("%s", condition.c_str());
    int code = 0;
    return p.getRowsInTable(&code, true);
}

TEST_F(AppConstantsTest, agent_type_setting_pattern_matches_every_setting_of_that_type_only) {
    const std::string pattern = settingName(KR_DB_WILDCARD, 33);
    // The fixed part of the name has to be literal text to LIKE; one of these characters in it
    // would let the pattern match names of other agent types.
    for (char c : KR_PROP_APPTYPE_PREFIX + KR_APPTYPE_PROP_DELIM) {
        EXPECT_NE('%', c);
        EXPECT_NE('_', c);
        EXPECT_NE('[', c);
    }
    const struct {
        std::string name;
        bool matches;
    } cases[] = {
        {settingName("Backup Streams", 33), true},
        {settingName("x", 33), true},
        {settingName("Backup Streams", 34), false},
        {settingName("Backup Streams", 133), false},
        {"Other" + settingName("Backup Streams", 33), false},
    };
    int id = 1;
    for (const auto& c : cases) {
        // With the table emptied each time, the count can only be 1 or 0 and speaks for this one
        // name.
        sql("DELETE FROM APP_ClientProp");
        sql("INSERT INTO APP_ClientProp (id, componentNameId, attrName, attrType, attrVal, created, modified) "
            "VALUES (" + std::to_string(id++) + ", 2, '" + c.name + "', 7, '1', 0, 0)");
        EXPECT_EQ(c.matches ? 1 : 0, countProps("attrName LIKE '" + pattern + "'")) << c.name;
    }
}

TEST_F(AppConstantsTest, agent_type_list_delimiter_is_valid_in_an_in_list) {
    sql("INSERT INTO APP_ClientProp (id, componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
        "(1, 1, 'a', 7, '1', 0, 0), (2, 11, 'a', 7, '1', 0, 0), (3, 12, 'a', 7, '1', 0, 0), (4, 33, 'a', 7, '1', 0, 0)");
    // Component 12 is the row that must stay out, so four rows give a count of 3.
    std::string list = std::string("1") + KR_FS_APPTYPE_STRING_DELIM + "11" + KR_FS_APPTYPE_STRING_DELIM + "33";
    EXPECT_EQ(3, countProps("componentNameId IN (" + list + ")"));
}

TEST_F(AppConstantsTest, list_property_entries_with_blanks_and_plus_signs_split_back) {
    const std::string entries[] = {"store one", "a+b", "", "last"};
    std::string value;
    for (const auto& e : entries) {
        // Comparing addresses, not text, finds the first entry, so the empty third entry still
        // gets its delimiter and comes back as an empty piece.
        if (&e != &entries[0]) value += prop_delimiter;
        std::string encoded = e;
        value += transform_string_encode(encoded, ' ', '+');
    }
    StringParser parser(value, prop_delimiter);
    std::vector<std::string> back;
    for (std::string piece : parser.getComponents()) back.push_back(transform_string_decode(piece, ' ', '+'));
    ASSERT_EQ(4u, back.size());
    for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(entries[i], back[i]);
}

}  // namespace
