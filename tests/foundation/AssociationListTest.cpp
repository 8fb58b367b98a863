// The stored form of association lists: what the writer stores, and that
// every list, empty entries and escape characters included, reads back as
// it was written.
#include "foundation/AssociationList.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

namespace {

using L = std::list<std::string>;

TEST(AssociationList, lists_read_back_as_written) {
    const struct {
        L entries;
        const char* stored;
    } cases[] = {
        {{}, ""},
        {{""}, "`"},
        {{"", ""}, "`|`"},
        {{"a b", "a+b"}, "a+1b|a+2b"},
        {{"`tick", "``"}, "``tick|```"},
        {{"+1", "+2 +"}, "+21|+22+1+2"},
        {{"50%_[x]'s"}, "50%_[x]'s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::string value = associationListValue(c.entries);
        EXPECT_EQ(c.stored, value);
        L back = {"kept"};
        appendAssociationEntries(value, back);
        L want = {"kept"};
        want.insert(want.end(), c.entries.begin(), c.entries.end());
        EXPECT_EQ(want, back);
    }
}

TEST(AssociationList, one_entry_in_stored_form_is_what_a_list_holds) {
    EXPECT_EQ("my+1store", associationEntryStored("my store"));
    EXPECT_EQ("`", associationEntryStored(""));
}

}  // namespace
