// Typed column values: null and update states, text forms, raw data, and
// the date-time record's assignment rules.
#include "foundation/KRDBDataType.h"

#include <gtest/gtest.h>

#include <memory>

// How each kind reaches a procedure (as a number or as a text) is shown by
// the procedure template's typed-input test.
TEST(KRDBDataType, default_made_values_are_null_and_not_updated) {
    std::unique_ptr<KRDBDataTypeBase> values[] = {std::make_unique<KRDB_int>(), std::make_unique<KRDB_int64>(),
                                                  std::make_unique<KRDB_datetime>(), std::make_unique<KRDB_string>()};
    for (const auto& v : values) {
        EXPECT_TRUE(v->isNull());
        EXPECT_EQ(KRDB_NOT_UPDATED, v->getUpdated());
        EXPECT_EQ("", v->getStr());
    }
}

TEST(KRDBDataType, value_made_integers_are_updated_and_format_on_demand) {
    KRDB_int v(42);
    EXPECT_FALSE(v.isNull());
    EXPECT_EQ(KRDB_UPDATED, v.getUpdated());
    EXPECT_EQ("", v.getStr());
    v.setString();
    EXPECT_EQ("42", v.getStr());
    KRDB_int64 big(-9000000000LL);
    big.setString();
    EXPECT_EQ("-9000000000", big.getStr());
}

TEST(KRDBDataType, empty_text_input_is_a_non_null_value) {
    KRDB_string s("");
    EXPECT_FALSE(s.isNull());
    EXPECT_EQ(KRDB_UPDATED, s.getUpdated());
    EXPECT_EQ("", s.getValue());
}

TEST(KRDBDataType, going_null_empties_text_but_keeps_numbers) {
    KRDB_string s("abc");
    s.setInternalNull(true);
    EXPECT_TRUE(s.isNull());
    EXPECT_EQ("", s.getValue());
    KRDB_int i(7);
    i.setInternalNull(true);
    EXPECT_EQ(7, i.getValue());
    i.setInternalNull(false);
    EXPECT_FALSE(i.isStrValid());
    EXPECT_EQ(7, i.getValue());
}

TEST(KRDBDataType, set_data_replaces_bytes_and_leaves_the_flags) {
    KRDB_int v;
    int n = 0x01020304;
    EXPECT_TRUE(v.setData(reinterpret_cast<const char*>(&n), 0, 4, false));
    EXPECT_EQ(n, v.getValue());
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(KRDB_NOT_UPDATED, v.getUpdated());
}

TEST(KRDBDataType, datetime_assignment_copies_timestamp_and_cache_flag_only) {
    DB_DATETIME a;
    TIMESTAMP_STRUCT t{2024, 2, 29, 13, 14, 15, 500};
    a = t;
    a.cacheByte = 9;
    a.cacheFlag = 1;
    DB_DATETIME b;
    b.cacheByte = 7;
    b = a;
    EXPECT_EQ(2024, b.year);
    EXPECT_EQ(29, b.day);
    EXPECT_EQ(500u, b.fraction);
    EXPECT_EQ(1, b.cacheFlag);
    EXPECT_EQ(0, b.cacheByte);
}
