// The per-call transaction guard on its own and on a caller's transaction,
// with failures injected into the database stand-in.
#include "../platform/db/TestBindings.h"
#include "../support/TestDatabase.h"

#include "foundation/TranWrapper.h"

namespace {

class TranWrapperTest : public TestDatabase {
protected:
    int rows() {
        TstPair c(nullptr);
        int code = 0;
        return c.getRowsInTable(&code, true);
    }
    void insertOn(DBtran* t, int a) {
        TstPair p(t);
        p.getDataPtr()->a = a;
        ASSERT_EQ(0, p.rowInsert(true));
    }
};

TEST_F(TranWrapperTest, callers_transaction_is_only_forwarded) {
    DBtran caller;
    ASSERT_EQ(0, caller.startTran());
    std::string err;
    {
        TranWrapper g(&caller, "Test::op");
        EXPECT_EQ(&caller, static_cast<DBtran*>(g));
        EXPECT_EQ(0, g.ensureTran(&err));
        insertOn(g, 1);
        EXPECT_EQ(0, g.commitIfOwnTran(&err));
        EXPECT_EQ(0, g.rollbackIfOwnTran(&err));
    }
    EXPECT_TRUE(caller.isStarted()) << "never committed nor rolled back by the guard";
    EXPECT_TRUE(caller.getArithAbort());
    EXPECT_EQ(0, rows()) << "not committed yet";
    ASSERT_EQ(0, caller.commitTran());
    EXPECT_EQ(1, rows());
}

TEST_F(TranWrapperTest, own_transaction_commits_on_success) {
    std::string err;
    TranWrapper g(nullptr, "Test::op");
    ASSERT_NE(nullptr, static_cast<DBtran*>(g));
    EXPECT_EQ(0, g.commitIfOwnTran(&err)) << "before ensureTran there is nothing to commit";
    ASSERT_EQ(0, g.ensureTran(&err));
    EXPECT_EQ(0, g.ensureTran(&err)) << "second ensureTran does not start again";
    insertOn(g, 1);
    EXPECT_EQ(0, g.commitIfOwnTran(&err));
    EXPECT_EQ(1, rows());
}

TEST_F(TranWrapperTest, own_transaction_left_open_is_rolled_back_by_the_destructor) {
    {
        std::string err;
        TranWrapper g(nullptr, "Test::op");
        ASSERT_EQ(0, g.ensureTran(&err));
        insertOn(g, 1);
    }
    EXPECT_EQ(0, rows());
    TranWrapper unused(nullptr, "Test::op");  // destroyed without ensureTran: nothing to roll back
}

TEST_F(TranWrapperTest, failure_texts_name_the_operation_and_the_database_text) {
    struct Case {
        krdb::DBfault::Op op;
        const char* part;
    } cases[] = {{krdb::DBfault::Start, "Error starting transaction"},
                 {krdb::DBfault::Commit, "Error committing transaction"},
                 {krdb::DBfault::Rollback, "Error rolling back transaction"}};
    for (const auto& c : cases) {
        platform::EvLogCapture cap(0);
        std::string err = "old";
        TranWrapper g(nullptr, "Test::op");
        if (c.op != krdb::DBfault::Start) {
            ASSERT_EQ(0, g.ensureTran(&err));
        }
        krdb::DBfault::failNth(c.op, 1, DB_ERR_INJECTED, "disk 100% full");
        int rc = c.op == krdb::DBfault::Start    ? g.ensureTran(&err)
                 : c.op == krdb::DBfault::Commit ? g.commitIfOwnTran(&err)
                                                 : g.rollbackIfOwnTran(&err);
        EXPECT_EQ(DB_ERR_INJECTED, rc);
        std::string expected = std::string("[Test::op] - ") + c.part + ". [disk 100% full]";
        EXPECT_EQ(expected, err);
        EXPECT_TRUE(cap.contains(expected));
    }
}

TEST_F(TranWrapperTest, null_error_pointer_still_logs_and_destructor_logs_its_rollback_failure) {
    platform::EvLogCapture cap(0);
    {
        TranWrapper g(nullptr, "Test::op");
        krdb::DBfault::failNth(krdb::DBfault::Start, 1);
        EXPECT_NE(0, g.ensureTran(nullptr));
        EXPECT_TRUE(cap.contains("[Test::op] - Error starting transaction. ["));
    }
    {
        std::string err;
        TranWrapper g(nullptr, "Test::op");
        ASSERT_EQ(0, g.ensureTran(&err));
        krdb::DBfault::failNth(krdb::DBfault::Rollback, 1, DB_ERR_INJECTED, "rollback refused");
    }
    EXPECT_TRUE(cap.contains("Error rolling back transaction. [rollback refused]", "Test::op"));
}

TEST_F(TranWrapperTest, hint_reaches_the_transaction_and_stays) {
    DBtran caller;
    {
        TranWrapper g(&caller, "Test::op");
        g.setHint(6);
    }
    EXPECT_EQ(6, caller.getHint());
}

}  // namespace
