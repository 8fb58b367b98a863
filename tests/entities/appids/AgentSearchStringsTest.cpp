// The search-string history of a user for one agent on one client: each
// string once, at most 16 entries with the oldest call's going first, texts
// with quotes and longer than the column, and reads that only append.
#include "../../support/CallersTransaction.h"
#include "AgentTestSupport.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"

#include "Db/Tbl/UMSearchstring.h"

#include <algorithm>
#include <list>

namespace {

using krdb::DBfault;

// Stores and reads search strings through the agent interface and counts the rows of
// UMSearchstring as a second witness. The helpers set() and get() fix client 7 and agent type 33,
// while history() writes rows straight into the table so that a test can choose their createdTime.
// Trimming goes by that time: entries of one call share it and leave together. Faults injected
// into counts, inserts and deletes check that a failed call leaves the stored history as it was.
class AgentSearchStrings : public AgentTest {
protected:
    unsigned set(std::list<std::string> strings, unsigned long user = 5, void* tran = nullptr) {
        return agents->SetSearchString(7, 33, user, strings, err, tran);
    }
    std::list<std::string> get(unsigned long user = 5) {
        std::list<std::string> out;
        EXPECT_EQ(0u, agents->GetSearchString(7, 33, user, out, err, nullptr)) << err;
        // Sorted here, so the tests compare contents and do not depend on the order of reading.
        out.sort();
        return out;
    }
    // Stored history rows with a chosen time each.
    void history(int from, int to, long long time) {
        // Both ends are included, and the number in the text keeps the strings distinct:
        // history(1, 3, 100) gives three rows.
        for (int i = from; i <= to; ++i)
            sql("INSERT INTO UMSearchstring (clientId, appTypeId, userId, searchStr, createdTime) VALUES (7, 33, 5, "
                "'old " + std::to_string(i) + "', " + std::to_string(time) + ")");
    }
};

TEST_F(AgentSearchStrings, each_string_is_stored_once) {
    ASSERT_EQ(0u, set({"a*.doc", "O'Brien's files", "a*.doc"})) << err;
    ASSERT_EQ(0u, set({"O'Brien's files", "new"})) << err;
    // The sort goes by bytes, which puts the capital O before the small a.
    EXPECT_EQ((std::list<std::string>{"O'Brien's files", "a*.doc", "new"}), get());
    EXPECT_EQ(1, count<UMSearchstring>("searchStr = 'O''Brien''s files'"));
    EXPECT_EQ(1, count<UMSearchstring>("searchStr = 'new'")) << "one call, one time";
    EXPECT_TRUE(get(1).empty()) << "another user's history";
    EXPECT_EQ("untouched", err);
}

TEST_F(AgentSearchStrings, a_string_longer_than_the_column_is_cut_once_and_stored_once) {
    // 1023 ASCII bytes then a two-byte character: the cut falls before it.
    const std::string longText = std::string(1023, 'x') + "\xC3\xA9" + std::string(76, 'y');
    ASSERT_EQ(1101u, longText.size());
    ASSERT_EQ(0u, set({longText})) << err;
    // The second call has to compare the text as cut; the full text would never equal the stored
    // one and would add another row.
    ASSERT_EQ(0u, set({longText})) << err;
    std::list<std::string> stored = get();
    ASSERT_EQ(1u, stored.size());
    EXPECT_EQ(std::string(1023, 'x'), stored.front());
}

TEST_F(AgentSearchStrings, past_sixteen_entries_the_oldest_calls_entries_go) {
    history(1, 3, 100);    // the oldest call left three
    history(4, 16, 200);   // 16 entries in all
    // 16 entries leave no room, so the three with time 100 go and one is added: 16 - 3 + 1 = 14.
    ASSERT_EQ(0u, set({"newest"})) << err;
    EXPECT_EQ(0, count<UMSearchstring>("createdTime = 100"));
    EXPECT_EQ(14, count<UMSearchstring>("userId = 5"));
    ASSERT_EQ(0u, set({"old 4"})) << "already stored: nothing changes";
    EXPECT_EQ(14, count<UMSearchstring>("userId = 5"));

    // 15 entries: one more fits, nothing goes.
    sql("DELETE FROM UMSearchstring; ");
    history(1, 15, 100);
    ASSERT_EQ(0u, set({"sixteenth"})) << err;
    EXPECT_EQ(16, count<UMSearchstring>("userId = 5"));
}

TEST_F(AgentSearchStrings, get_appends_and_never_clears) {
    std::list<std::string> out{"caller's own"};
    EXPECT_EQ(0u, agents->GetSearchString(7, 33, 5, out, err, nullptr));
    EXPECT_EQ((std::list<std::string>{"caller's own"}), out) << "no history";
    ASSERT_EQ(0u, set({"one"}));
    EXPECT_EQ(0u, agents->GetSearchString(7, 33, 5, out, err, nullptr));
    EXPECT_EQ((std::list<std::string>{"caller's own", "one"}), out);
}

// In the third case the first string is already inserted when the second fails, so the empty table
// shows that its insert was undone too.
TEST_F(AgentSearchStrings, failures_give_the_code_and_text_and_store_nothing) {
    const struct {
        const char* what;
        DBfault::Op op;
        int nth;
    } cases[] = {
        {"the duplicate count", DBfault::Count, 1},
        {"the history count", DBfault::Count, 2},
        {"the insert of the second string", DBfault::Insert, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DBfault::failNth(c.op, c.nth, DB_ERR_INJECTED, "injected");
        err.clear();
        EXPECT_EQ(static_cast<unsigned>(DB_ERR_INJECTED), set({"first", "second"}));
        EXPECT_EQ("injected", err);
        DBfault::reset();
        EXPECT_EQ(0, count<UMSearchstring>("1 = 1"));
    }
    // A delete happens only when the history is full, hence the 16 rows before the fault is set.
    // The final count of 16 means that neither the trimming nor the new string remained.
    history(1, 16, 100);
    DBfault::failNth(DBfault::Delete, 1, DB_ERR_INJECTED, "delete failed");
    EXPECT_EQ(static_cast<unsigned>(DB_ERR_INJECTED), set({"x"}));
    EXPECT_EQ("delete failed", err);
    DBfault::reset();
    EXPECT_EQ(16, count<UMSearchstring>("1 = 1"));

    expectCallersTransactionKept(path(), {{"setSearchStrings", [&](DBtran* t) {
                                               return set({"in a caller's transaction"}, 5, t);
                                           }}});
}

}  // namespace
