// Credentials behind credential associations, answered by the procedure
// stored in a real database file from the credential and association tables.
#include "../support/CallersTransaction.h"
#include "../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBfault.h"
#include "db/layer/DBtran.h"

#include "Db/Tbl/APP_CredentialAssoc.h"

using platform::EvLogCapture;

namespace {

class CredentialsTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Credentials (credentialId, credentialName, recordType, userName, password, description,"
            " flags, credentialInfo) VALUES"
            " (7, 'azure', 4, 'svc''user', '5storedCipherText', 'd', 9, '<App_AdditionalCredInfo/>'),"
            " (8, 'bare', 102, NULL, NULL, NULL, 0, NULL),"
            " (9, 'other', 16, 'u9', 'p9', NULL, 1, NULL)");
        sql("INSERT INTO APP_CredentialAssoc (assocId, credentialId, entityType, entityId) VALUES"
            " (11, 7, 3, 2), (12, 8, 3, 2), (13, 9, 5, 4)");
    }
    // The operation's outputs, started with values the caller would see
    // unchanged when nothing is written.
    struct Out {
        int recordType = -1;
        std::string userName = "caller user";
        std::string password = "caller password";
        std::string credentialInfo = "caller info";
        int flags = -1;
    };
    unsigned int read(int assocId, int credentialId, Out& o, void* tran = nullptr) {
        return facade.getCredentialsFromAssocIdForEntity(assocId, credentialId, o.recordType, o.userName, o.password,
                                                         o.credentialInfo, o.flags, tran);
    }
    AdaptersInterfaceDB facade;
};

TEST_F(CredentialsTest, association_yields_its_credential_record_as_stored) {
    struct Case {
        int assocId, credentialId;
        unsigned int rc;
        int recordType;
        const char *userName, *password, *credentialInfo;
        int flags;
    } cases[] = {
        {11, 0, 0, 4, "svc'user", "5storedCipherText", "<App_AdditionalCredInfo/>", 9},
        {11, 7, 0, 4, "svc'user", "5storedCipherText", "<App_AdditionalCredInfo/>", 9},
        // Null user and password empty the caller's texts; a null information text keeps it.
        {12, 0, 0, 102, "", "", "caller info", 0},
        {13, 0, 0, 16, "u9", "p9", "caller info", 1},
        // No such association, or one that links another credential: no row, nothing written.
        {99, 0, 100, -1, "caller user", "caller password", "caller info", -1},
        {11, 9, 100, -1, "caller user", "caller password", "caller info", -1},
        {0, 0, 100, -1, "caller user", "caller password", "caller info", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "assoc " << c.assocId << " credential " << c.credentialId);
        Out o;
        EXPECT_EQ(c.rc, read(c.assocId, c.credentialId, o));
        EXPECT_EQ(c.recordType, o.recordType);
        EXPECT_EQ(c.userName, o.userName);
        EXPECT_EQ(c.password, o.password);
        EXPECT_EQ(c.credentialInfo, o.credentialInfo);
        EXPECT_EQ(c.flags, o.flags);
    }
}

TEST_F(CredentialsTest, password_never_reaches_the_log) {
    EvLogCapture log(10);
    Out o;
    ASSERT_EQ(0u, read(11, 0, o));
    // The credential information may hold keys and tokens: its length only.
    EXPECT_TRUE(log.contains("AppAssocCMCredentials: assocId [11], recordType [4], userName [svc'user], "
                             "credentialInfo [25 characters], flags [9].",
                             "getCredentialsFromAssocIdForEntity"));
    EXPECT_EQ(0u, log.count("5storedCipherText"));
    EXPECT_EQ(0u, log.count("App_AdditionalCredInfo"));

    log.clear();
    EXPECT_EQ(100u, read(99, 0, o));
    EXPECT_TRUE(log.contains("Failed to get one row from AppGetAssocToCMCredentials Procedure. Error [100].",
                             "getCredentialsFromAssocIdForEntity"));
}

TEST_F(CredentialsTest, caller_transaction_sees_its_own_rows_and_stays_open) {
    int assocId = 0;
    Out o;
    expectCallersTransactionKept(path(), {
        {"the caller's association", [&](DBtran* t) {
             APP_CredentialAssoc assoc(t);
             APP_CredentialAssoc_t* row = assoc.getDataPtr();
             row->credentialId = 9;
             row->entityType = 3;
             row->entityId = 2;
             int rc = assoc.rowInsert(true);
             assocId = row->assocId;
             return rc;
         }},
        {"getCredentialsFromAssocIdForEntity", [&](DBtran* t) { return read(assocId, 9, o, t); }, kReads},
    });
    EXPECT_GT(assocId, 13) << "the database assigns the association id";
    EXPECT_EQ("u9", o.userName);
}

TEST_F(CredentialsTest, failures_leave_the_outputs_untouched) {
    struct Case {
        krdb::DBfault::Op op;
        const char* what;
    } cases[] = {{krdb::DBfault::Start, "transaction start"}, {krdb::DBfault::Open, "procedure run"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        krdb::DBfault::failNth(c.op, 1, DB_ERR_INJECTED, "injected");
        EvLogCapture log(10);
        Out o;
        EXPECT_EQ(static_cast<unsigned int>(DB_ERR_INJECTED), read(11, 0, o));
        if (c.op == krdb::DBfault::Start)
            EXPECT_TRUE(log.contains("[EvCredentialMgr::getCredentialsFromAssocIdForEntity] - Error starting "
                                     "transaction"))
                << "the guard carries its own name";
        else
            EXPECT_TRUE(log.contains("Failed to get one row from AppGetAssocToCMCredentials Procedure. Error [" +
                                         std::to_string(DB_ERR_INJECTED) + "].",
                                     "getCredentialsFromAssocIdForEntity"));
        EXPECT_EQ(-1, o.recordType);
        EXPECT_EQ("caller user", o.userName);
        EXPECT_EQ("caller password", o.password);
        EXPECT_EQ("caller info", o.credentialInfo);
        EXPECT_EQ(-1, o.flags);
        krdb::DBfault::reset();
    }
}

// ---- associations, rights and names ---------------------------------------------

TEST_F(CredentialsTest, two_inserts_give_two_associations_that_read_back) {
    int first = 0, second = 0;
    ASSERT_EQ(0u, facade.setAssocIdforEntity(first, 9, 40, 3, nullptr));
    ASSERT_EQ(0u, facade.setAssocIdforEntity(second, 9, 40, 3, nullptr));
    EXPECT_GT(first, 13);
    EXPECT_GT(second, first);
    int credentialId = 0, entityId = 0, entityType = 0;
    ASSERT_EQ(0u, facade.getCredentialIdFromAssocIdForEntity(second, credentialId, entityId, entityType, nullptr));
    EXPECT_EQ(9, credentialId);
    EXPECT_EQ(40, entityId);
    EXPECT_EQ(3, entityType);
    EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM APP_CredentialAssoc WHERE entityId = 40"));
    credentialId = -1;
    EXPECT_EQ(100u, facade.getCredentialIdFromAssocIdForEntity(999, credentialId, entityId, entityType, nullptr));
    EXPECT_EQ(-1, credentialId);
}

TEST_F(CredentialsTest, delete_needs_all_three_ids_and_leaves_a_callers_transaction_open) {
    DBtran tran(true);
    ASSERT_TRUE(tran.isStarted());
    EXPECT_EQ(100u, facade.deleteAssocIdForEntity(11, 2, 5, &tran));  // wrong entity type
    EXPECT_EQ(100u, facade.deleteAssocIdForEntity(11, 3, 3, &tran));  // wrong entity id
    EXPECT_TRUE(tran.isStarted());
    EXPECT_EQ(0u, facade.deleteAssocIdForEntity(11, 2, 3, &tran));
    EXPECT_TRUE(tran.isStarted());
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_CredentialAssoc WHERE assocId = 11"));  // not committed
    ASSERT_EQ(0, tran.commitTran());
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_CredentialAssoc WHERE assocId = 11"));
    EXPECT_EQ(0u, facade.deleteAssocIdForEntity(12, 2, 3, nullptr));  // its own transaction, committed
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_CredentialAssoc WHERE assocId = 12"));
}

TEST_F(CredentialsTest, rights_of_a_user_and_the_name_of_a_credential) {
    sql("INSERT INTO UMUsers (id, name, enabled) VALUES (5, 'operator', 1), (6, 'disabled', 0)");
    sql("INSERT INTO AppCredentialGrant (userId, credentialId, rights) VALUES (5, 7, 1), (6, 7, 1), (5, 8, 0)");
    struct {
        int user, credential, rights;
    } cases[] = {{5, 7, 1}, {5, 8, 0}, {5, 9, 0}, {6, 7, 0}, {77, 7, 0}};
    for (const auto& c : cases) {
        int rights = -1;
        ASSERT_EQ(0u, facade.getRightsOnCredentialsForUser(c.user, c.credential, rights, nullptr));
        EXPECT_EQ(c.rights, rights) << c.user << "/" << c.credential;
    }
    krdb::DBfault::failNth(krdb::DBfault::Open, 1, 2000141, "rights unreadable");
    int rights = -1;
    EXPECT_EQ(2000141u, facade.getRightsOnCredentialsForUser(5, 7, rights, nullptr));
    EXPECT_EQ(0, rights);

    std::string name = "unchanged";
    ASSERT_EQ(0u, facade.getCredentialNameForId(7, name, nullptr));
    EXPECT_EQ("azure", name);
    name = "unchanged";
    EXPECT_EQ(100u, facade.getCredentialNameForId(70, name, nullptr));
    EXPECT_EQ("unchanged", name);
}

TEST_F(CredentialsTest, no_password_or_credential_information_in_a_level_10_log) {
    EvLogCapture log(10);
    Out o;
    int assocId = 0, credentialId = 0, entityId = 0, entityType = 0, rights = 0;
    std::string name;
    ASSERT_EQ(0u, read(11, 7, o));
    ASSERT_EQ(0u, facade.setAssocIdforEntity(assocId, 7, 41, 3, nullptr));
    ASSERT_EQ(0u, facade.getCredentialIdFromAssocIdForEntity(assocId, credentialId, entityId, entityType, nullptr));
    ASSERT_EQ(0u, facade.getCredentialNameForId(7, name, nullptr));
    ASSERT_EQ(0u, facade.getRightsOnCredentialsForUser(1, 7, rights, nullptr));
    ASSERT_EQ(0u, facade.deleteAssocIdForEntity(assocId, 41, 3, nullptr));
    EXPECT_TRUE(log.contains("Association Inserted assocId [" + std::to_string(assocId) + "]"));
    EXPECT_EQ(0u, log.count("5storedCipherText"));
    EXPECT_EQ(0u, log.count("App_AdditionalCredInfo"));
}

}  // namespace
