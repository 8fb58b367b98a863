// The one routing table of message types: rows found by their full 64-bit
// type, the first row of a type kept, the other rows of the same call added.
#include "foundation/MessageRoutes.h"

#include <gtest/gtest.h>

namespace {

unsigned int one(int) { return 1; }
unsigned int two(int) { return 2; }
using Route = MessageRoute<unsigned int (*)(int), const char*>;

TEST(MessageRoutes, a_type_keeps_its_first_row_and_is_told_apart_by_all_64_bits) {
    MessageRouteTable<Route> table;
    EXPECT_TRUE(table.add({{0x16A1BAB1, one, "first"}}));
    // The repeated type is refused; the new type beside it still joins.
    EXPECT_FALSE(table.add({{0x16A1BAB1, two, "second"}, {0x16A1BAB1ULL | (1ULL << 40), two, "wide"}}));

    Route row{};
    ASSERT_TRUE(table.find(0x16A1BAB1, row));
    EXPECT_EQ(1u, row.handler(0));
    EXPECT_STREQ("first", row.detail);
    ASSERT_TRUE(table.find(0x16A1BAB1ULL | (1ULL << 40), row));
    EXPECT_STREQ("wide", row.detail);

    Route untouched{7, nullptr, "kept"};
    EXPECT_FALSE(table.find(0x16A1BAB2, untouched));
    EXPECT_EQ(7u, untouched.type);
    EXPECT_STREQ("kept", untouched.detail);
}

}  // namespace
