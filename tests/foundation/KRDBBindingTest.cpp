// The record-binding pattern: class-wide statics set up once, key and
// identity texts, foreign-key maps, registration with the transaction and
// procedure parameters on both paths.
#include "../platform/db/TestBindings.h"
#include "Db/Tbl/APP_Client.h"
#include "Db/Tbl/APP_Platform.h"

#include "db/layer/DBfault.h"
#include "event/EvLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

struct KeyCase {
    const char* name;
    std::function<KRDBRowBase*()> make;
    std::string primaryWhere;
    int serial;
    size_t keyValues;
};

TEST(KRDBBinding, primary_key_texts_values_and_identity_position) {
    std::vector<KeyCase> cases = {
        {"no key", [] { return new TstNoKey_t2(); }, "", -1, 0},
        {"one key, identity first", [] { return new APP_Client_t2(); }, "id = ?", 0, 1},
        {"two keys", [] { return new APP_Platform_t2(); }, "clientId = ?AND platformType = ?", -1, 2},
        {"identity sixth", [] { return new TstSixth_t2(); }, "ident = ?", 5, 1},
    };
    for (auto& c : cases) {
        std::unique_ptr<KRDBRowBase> m(c.make());
        EXPECT_EQ(c.primaryWhere, m->getPrimaryWhere()) << c.name;
        EXPECT_EQ(c.serial, m->getSerialColNum()) << c.name;
        EXPECT_EQ(c.keyValues, m->getPrimaryData().size()) << c.name;
    }
}

TEST(KRDBBinding, platform_statics_match_its_declaration) {
    APP_Platform_t2 m;
    APP_Platform_t2 second;
    EXPECT_EQ("i|i|s511|b|", m.getStructDef());
    EXPECT_EQ("APP_Platform", m.getTableName());
    EXPECT_EQ(1, m.getHeaderType());
    ASSERT_EQ(4u, APP_Platform_t2::m_staticColumnVec.size()) << "each name once, however many maps";
    EXPECT_EQ("install_dir", m.getColumnName(2));
    auto data = m.getPrimaryData();
    EXPECT_EQ(m.value("clientId"), data[0]);
    EXPECT_EQ(m.value("platformType"), data[1]);
    auto fk = m.getForeignKeyMap();
    ASSERT_EQ(1u, fk.size());
    EXPECT_EQ("id", fk["APP_Client"]["clientId"]);
    EXPECT_EQ("clientId, platformType, install_dir, refTime", APP_Platform_decl.columnList());
    EXPECT_EQ("Table APP_Platform", APP_Platform_decl.label());
}

TEST(KRDBBinding, foreign_key_map_keeps_the_later_key_and_composite_pairs) {
    TstSixth_t2 m;
    auto fk = m.getForeignKeyMap();
    ASSERT_EQ(2u, fk.size());
    EXPECT_EQ(1u, fk["TstPair"].size());
    EXPECT_EQ("b", fk["TstPair"]["b"]);
    EXPECT_EQ("x", fk["TstOther"]["c"]);
    EXPECT_EQ("y", fk["TstOther"]["d"]);
    APP_Client_t2 c;
    auto cfk = c.getForeignKeyMap();
    EXPECT_EQ("id", cfk["simAllTessarRel"]["releaseId"]);
    EXPECT_EQ("id", cfk["simOperatingSystem"]["simOperatingSystemId"]);
}

TEST(KRDBBinding, statics_are_set_up_once_under_concurrent_first_construction) {
    ASSERT_FALSE(TstFresh_t2::s_isInitialized.load());
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] {
            for (int j = 0; j < 50; ++j) {
                TstFresh_t2 m;
                ASSERT_EQ("i|s8|b|", m.getStructDef());
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(3u, TstFresh_t2::m_staticColumnVec.size());
}

TEST(KRDBBinding, plain_row_starts_empty_and_frees_heap_texts) {
    APP_Client_t r;
    EXPECT_EQ(0, r.id);
    EXPECT_STREQ("", r.GUID);
    EXPECT_EQ(nullptr, r.clientDescription);
    r.clientDescription = new char[4]{'a', 'b', 'c', 0};
    APP_Client_t copy = r;
    EXPECT_NE(copy.clientDescription, r.clientDescription);
    EXPECT_STREQ("abc", copy.clientDescription);
}

TEST(KRDBBinding, binding_registers_with_its_transaction_or_logs_the_failure) {
    DBtran tran;
    {
        APP_Platform b(&tran);
        EXPECT_EQ(1u, tran.objectCount());
    }
    EXPECT_EQ(0u, tran.objectCount());
    platform::EvLogCapture cap(0);
    {
        APP_Platform none(nullptr);
        EXPECT_EQ(0u, cap.lines().size());
    }
    krdb::DBfault::failNth(krdb::DBfault::AddObject, 1);
    APP_Platform b(&tran);
    EXPECT_EQ(1u, cap.count("APP_Platform Constructor [0x"));
    EXPECT_TRUE(cap.contains("caught an exception"));
    EXPECT_EQ(0u, tran.objectCount());
    EXPECT_NE(nullptr, b.getDataPtr());
    krdb::DBfault::reset();
}

// The end of a binding whose registration failed takes nothing off the
// count of those registered beside it.
TEST(KRDBBinding, a_binding_that_failed_to_register_leaves_the_others_counted) {
    DBtran tran;
    APP_Platform first(&tran);
    {
        platform::EvLogCapture cap(0);
        krdb::DBfault::failNth(krdb::DBfault::AddObject, 1);
        APP_Platform failed(&tran);
        krdb::DBfault::reset();
        APP_Platform second(&tran);
        EXPECT_EQ(2u, tran.objectCount());
    }
    EXPECT_EQ(1u, tran.objectCount());
}

TEST(KRDBBinding, column_map_only_in_typed_mode) {
    int saved = DBtable::b_newDBBase;
    DBtable::b_newDBBase = 0;
    {
        APP_Platform b(nullptr);
        EXPECT_EQ(nullptr, b.getColumnMap());
        TstProc p(nullptr);
        p.setValues(3, "a'b", "c");
        EXPECT_EQ(0u, p.boundInputCount());
        EXPECT_EQ("3,'a''b',N'c'", p.getValuesClause()) << "text values stay one literal each";
        TstNoArgs none(nullptr);
        none.setValues();
        EXPECT_EQ("", none.getValuesClause());
    }
    DBtable::b_newDBBase = 1;
    {
        APP_Platform b(nullptr);
        EXPECT_NE(nullptr, b.getColumnMap());
        TstProc p(nullptr);
        p.setValues(3, "a'b", "c");
        EXPECT_EQ(3u, p.boundInputCount());
        EXPECT_EQ("", p.getValuesClause());
    }
    DBtable::b_newDBBase = saved;
}

TEST(KRDBBinding, cursor_placeholders_are_checked_against_parameters) {
    static_assert(krdb::placeholdersMatch("a = %d and b = '%s' and c like 'x%%'", "is"), "");
    static_assert(!krdb::placeholdersMatch("a = %d", "s"), "");
    static_assert(!krdb::placeholdersMatch("a = %d and b = %d", "i"), "");
    static_assert(!krdb::placeholdersMatch("a = 1", "i"), "");
    // s only inside a quoted literal, f only outside one.
    static_assert(krdb::placeholdersMatch("a = N'%s' and b in (%s) and c like '%%%s%%'", "sfs"), "");
    static_assert(krdb::placeholdersMatch("a = 'it''s %s' and b = %s", "sf"), "");
    static_assert(!krdb::placeholdersMatch("a in (%s)", "s"), "");
    static_assert(!krdb::placeholdersMatch("a = '%s'", "f"), "");
    static_assert(!krdb::placeholdersMatch("a = '%s'", "q"), "");
    static_assert(krdb::codeValid("s511") && krdb::codeValid("x") && !krdb::codeValid("i4") && !krdb::codeValid("q"), "");
    SUCCEED();
}

}  // namespace

#include "Db/Tbl/APP_wLAType.h"

namespace {

TEST(KRDBBinding, identity_text_can_be_given_without_an_identity_column) {
    APP_wLAType t(nullptr);
    EXPECT_STREQ("type", t.getIdentityText());
    APP_wLAType_t2 m;
    EXPECT_EQ(-1, m.getSerialColNum());
    APP_Platform p(nullptr);
    EXPECT_STREQ("", p.getIdentityText());
    TstProc proc(nullptr);
    EXPECT_EQ(nullptr, proc.getIdentityText());
}

}  // namespace

TEST(KRSimpleDBSem, release_of_several_releases_one) {
    KRSimpleDBSem sem(0);
    sem.release(5);
    EXPECT_TRUE(sem.tryWait());
    EXPECT_FALSE(sem.tryWait()) << "release(5) must free exactly one";
    sem.release(1);
    sem.wait();
}
