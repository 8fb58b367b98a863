// Dissociation of a backup set from its subclient policy on a real database:
// what its linked subclients read through the link since linking arrives
// as their own rows, with history; then every association is retired.
#include "SubclientPolicyTestSupport.h"

namespace {

class Dissociation : public SubclientPolicyTest {
protected:
    void SetUp() override {
        SubclientPolicyTest::SetUp();
        associate(20);
        associate(21);
        setGlobalParam("1");
        ASSERT_EQ(0u, sets->UpdateAssocBackupset(10, err, nullptr)) << err;
        // Linked at time 100; what the policy's default subclient holds
        // from before and after the link.
        sql("UPDATE APP_SubClientProp SET created = 100 WHERE attrName = 'Associated subclient Policy';"
            "INSERT INTO APP_BackupSetProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
            " VALUES (20, 'Subclient Policy Association Level', 1, '1', 1, 0, 0),"
            " (20, 'Client Group For SCP Association', 1, '3', 1, 0, 0), (20, 'Other', 1, 'o', 1, 0, 0);"
            "INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified, ccpId) VALUES"
            " (200, 1, '/later', 150, 0, 0), (200, 1, '/gone', 120, 130, 0), (200, 1, '/ancient', 50, 60, 0);"
            "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
            " VALUES (200, 'NewProp', 1, 'n', 150, 0, 0), (200, 'Old', 1, 'o', 120, 130, 0),"
            " (200, 'Older', 1, 'x', 50, 60, 0), (200, 'Keep items past their expiration', 2, '0', 5, 0, 0),"
            " (200, 'Use VSS Enabled', 2, 'true', 5, 0, 0), (200, 'Use VSS Options', 1, 'opt', 5, 0, 0);");
    }
    void dissociate(int backupSetId) {
        ASSERT_EQ(0u, sets->setSubclientPolicyId(backupSetId, 0, err, nullptr)) << err;
        EXPECT_EQ("untouched", err);
    }
    std::string contentRows(int subclientId) {
        return rows("SELECT fileName, created, modified FROM APP_ScFilterFile WHERE componentNameId = " +
                    std::to_string(subclientId) + " ORDER BY fileName");
    }
    std::string retiredProps(int subclientId) {
        return rows("SELECT attrName, attrVal, created, modified <> 0 FROM APP_SubClientProp WHERE modified <> 0"
                    " AND componentNameId = " + std::to_string(subclientId) + " ORDER BY attrName");
    }
    int linkedArchive() {
        return std::stoi(scalar("SELECT id FROM APP_Application WHERE backupSet = 20 AND subclientName = 'Archive'"));
    }
};

TEST_F(Dissociation, content_and_properties_arrive_with_their_history_since_linking) {
    dissociate(21);
    // Current rows from before the link are dated at the link; rows from
    // after it keep their times, retired ones too; a row retired before the
    // link stays behind.
    EXPECT_EQ("/data 100 0;/gone 120 130;/later 150 0", contentRows(310));
    EXPECT_EQ("Archived expiration days=-1;Days to keep items past their expiration=0;"
              "Keep items past their expiration=1;NewProp=n;Plain=p1;Use VSS Enabled=true;Use VSS Options=opt",
              currentProps(310));
    EXPECT_EQ("NewProp 150;Plain 100", rows("SELECT attrName, created FROM APP_SubClientProp WHERE modified = 0"
                                            " AND componentNameId = 310 AND attrName IN ('Plain', 'NewProp')"
                                            " ORDER BY attrName"));
    EXPECT_EQ("Associated subclient Policy 200 100 1;Old o 120 1", retiredProps(310));
    EXPECT_EQ("130", scalar("SELECT modified FROM APP_SubClientProp WHERE componentNameId = 310 AND attrName = 'Old'"));
    EXPECT_EQ("", rows("SELECT attrName FROM APP_BackupSetProp WHERE componentNameId = 21 AND modified = 0"));
    // Backup set 20 is still associated.
    EXPECT_NE(std::string::npos, currentProps(300).find("Associated subclient Policy=200"));
}

TEST_F(Dissociation, retires_every_association_and_keeps_names_statuses_and_storage) {
    const std::string subclients =
        "SELECT id, subclientName, subclientStatus, dataArchGrpID, logArchGrpID FROM APP_Application"
        " WHERE backupSet = 20 ORDER BY id";
    const std::string before = rows(subclients);
    dissociate(20);
    EXPECT_EQ(before, rows(subclients));
    EXPECT_EQ("Other", rows("SELECT attrName FROM APP_BackupSetProp WHERE componentNameId = 20 AND modified = 0"));
    EXPECT_EQ("0", scalar("SELECT count(*) FROM APP_SubClientProp p JOIN APP_Application a ON a.id = p.componentNameId"
                          " WHERE a.backupSet = 20 AND p.modified = 0 AND p.attrName = 'Associated subclient Policy'"));
}

TEST_F(Dissociation, a_decoupled_subclient_keeps_its_own_content_but_still_gets_properties) {
    sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
        " VALUES (310, 'Decouple SCP Content', 2, '1', 100, 0, 0)");
    dissociate(21);
    EXPECT_EQ("", contentRows(310));
    EXPECT_EQ("Plain=p1", rows("SELECT attrName || '=' || attrVal FROM APP_SubClientProp WHERE modified = 0"
                               " AND componentNameId = 310 AND attrName = 'Plain'"));
    EXPECT_EQ("Associated subclient Policy 200 100 1;Decouple SCP Content 1 100 1;Old o 120 1", retiredProps(310));
}

TEST_F(Dissociation, retention_properties_travel_only_with_a_retention_policy_subclient) {
    dissociate(20);
    // The default policy subclient has no retention: its "Keep items past
    // their expiration" (0) stays behind, the subclient's own (1) current.
    EXPECT_EQ("1", scalar("SELECT attrVal FROM APP_SubClientProp WHERE componentNameId = 300 AND modified = 0"
                          " AND attrName = 'Keep items past their expiration'"));
    // The Archive policy subclient carries retention: all its properties arrive.
    EXPECT_EQ("Archived expiration days=-1;Days to keep items past their expiration=730;Is Turbo Subclient=1;"
              "Keep items past their expiration=1;Keep older Synth Full Versions=5;Subclient Policy Has Retention=1",
              currentProps(linkedArchive()));
}

TEST_F(Dissociation, clients_before_release_15_get_the_shadow_copy_name_of_the_vss_setting) {
    dissociate(20);  // client 4, release 14
    dissociate(21);  // client 5, release 15
    const std::string vss = "SELECT attrName || '=' || attrVal FROM APP_SubClientProp WHERE modified = 0 AND"
                            " attrName IN ('Use VSS Enabled', 'Use VSS Options', 'Use Shadow Copy') AND"
                            " componentNameId = ";
    EXPECT_EQ("Use Shadow Copy=true", rows(vss + "300"));
    EXPECT_EQ("Use VSS Enabled=true;Use VSS Options=opt", rows(vss + "310 ORDER BY attrName"));
}

// The batch holds the stored names against its own lists (a temporary
// table of the retention names, a table variable of the copied names) as
// the server does: a name stored with a trailing blank is the same name.
TEST_F(Dissociation, names_stored_with_a_trailing_blank_are_the_names_of_the_lists) {
    if (testdb::onServer())
        GTEST_SKIP() << "a text stored with trailing blanks is found by no compared value on the server engine "
                        "(platform/db/layer/README.md, the server engine)";
    sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
        " VALUES (200, 'Number of Synth Full Versions ', 1, '9', 5, 0, 0), (200, 'Plain2', 1, 'new', 5, 0, 0),"
        " (300, 'Plain2 ', 1, 'own', 5, 0, 0)");
    dissociate(20);
    // A retention name of the policy subclient without retention stays behind.
    EXPECT_EQ("0", scalar("SELECT count(*) FROM APP_SubClientProp WHERE componentNameId = 300"
                          " AND attrName = 'Number of Synth Full Versions'"));
    // The subclient's own name with a blank is retired for the copied one.
    EXPECT_EQ("new", scalar("SELECT group_concat(attrVal) FROM APP_SubClientProp WHERE componentNameId = 300"
                            " AND modified = 0 AND attrName = 'Plain2'"));
}

TEST_F(SubclientPolicyTest, dissociating_a_backup_set_never_associated_changes_nothing) {
    const std::string snapshot =
        "SELECT (SELECT group_concat(id || subclientName || subclientStatus) FROM APP_Application)"
        " || (SELECT group_concat(id || attrVal || modified) FROM APP_SubClientProp)"
        " || (SELECT group_concat(id || fileName || modified) FROM APP_ScFilterFile)"
        " || (SELECT count(*) FROM APP_BackupSetProp)";
    const std::string before = scalar(snapshot);
    ASSERT_EQ(0u, sets->setSubclientPolicyId(21, 0, err, nullptr)) << err;
    EXPECT_EQ(before, scalar(snapshot));
}

}  // namespace
