// Propagation of a subclient policy to its associated backup sets, on the
// seeded policy of SubclientPolicyTestSupport.h, checked row by row: the
// batch for every backup set of a policy (AppUpdateAssocBset), the
// procedure that runs the same steps (AppUpdateAssocBsetSP), and the batch
// for one backup set (AppUpdateAssocSCP).
#include "SubclientPolicyTestSupport.h"

#include "db/layer/DBcodes.h"
#include "entities/appids/AppIdInterfaceDB.h"

namespace {

enum class Way { Batch, Procedure, OneBackupSet };

const char* wayName(Way w) {
    return w == Way::Batch ? "batch" : w == Way::Procedure ? "procedure" : "one backup set";
}

class Propagation : public SubclientPolicyTest {
protected:
    void SetUp() override {
        SubclientPolicyTest::SetUp();
        associate(20);
        associate(21);
    }
    // Propagates policy 10 (or, one backup set at a time, to 20 and 21).
    void propagate(Way way) {
        std::string e;
        switch (way) {
        case Way::Batch:
            setGlobalParam("1");
            ASSERT_EQ(0u, sets->UpdateAssocBackupset(10, e, nullptr)) << e;
            break;
        case Way::Procedure:
            setGlobalParam("0");
            ASSERT_EQ(0u, sets->UpdateAssocBackupset(10, e, nullptr)) << e;
            break;
        case Way::OneBackupSet:
            ASSERT_EQ(0u, sets->reassociateSubclientPolicy(20, e, nullptr)) << e;
            ASSERT_EQ(0u, sets->reassociateSubclientPolicy(21, e, nullptr)) << e;
            break;
        }
    }
    // Runs body once for each way, each time on a freshly seeded database.
    template <class Body>
    void eachWay(std::initializer_list<Way> ways, Body body) {
        for (Way way : ways) {
            SCOPED_TRACE(wayName(way));
            TearDown();
            SetUp();
            body(way);
        }
    }
    // The backup set's subclients but 301: "name status data/log link" in id
    // order, link the policy subclient it is linked to ("-": none).
    std::string subclients(int backupSetId) {
        return rows("SELECT a.subclientName || ' ' || a.subclientStatus || ' ' || a.dataArchGrpID || '/' ||"
                    " a.logArchGrpID || ' ' || COALESCE((SELECT p.attrVal FROM APP_SubClientProp p"
                    "  WHERE p.componentNameId = a.id AND p.attrName = 'Associated subclient Policy'"
                    "  AND p.modified = 0), '-') FROM APP_Application a WHERE a.backupSet = " +
                    std::to_string(backupSetId) + " AND a.id <> 301 ORDER BY a.id");
    }
    // The subclient of backup set 20 linked to policy subclient policySc.
    int linked(int policySc, int backupSetId = 20) {
        std::string id = scalar("SELECT p.componentNameId FROM APP_SubClientProp p JOIN APP_Application a"
                                " ON a.id = p.componentNameId WHERE p.attrName = 'Associated subclient Policy'"
                                " AND p.modified = 0 AND a.backupSet = " + std::to_string(backupSetId) +
                                " AND p.attrVal = '" + std::to_string(policySc) + "'");
        return id.empty() ? 0 : std::stoi(id);
    }
};

const std::initializer_list<Way> kAllWays = {Way::Batch, Way::Procedure, Way::OneBackupSet};
const std::initializer_list<Way> kPolicyWays = {Way::Batch, Way::Procedure};

TEST_F(Propagation, links_matches_or_inserts_each_policy_subclient_and_keeps_bit_0x100) {
    eachWay(kAllWays, [&](Way way) {
        propagate(way);
        // The default subclient is matched (keeping its bit 0x100), never
        // given a second default beside it; the others get new subclients.
        EXPECT_EQ("default 264 11/12 200;Office 131072 13/14 201;Archive 0 15/16 202", subclients(20));
        EXPECT_EQ("default 8 11/12 200;Office 131072 13/14 201;Archive 0 15/16 202", subclients(21));
        // New subclients are on the backup set's client, agent type and instance, with the run's stamp.
        const std::string stamp = scalar("SELECT created FROM APP_SubClientProp WHERE componentNameId = " +
                                         std::to_string(linked(201)) + " AND attrName = 'Associated subclient Policy'");
        EXPECT_EQ("4 33 1 0 " + stamp + " " + stamp + " 2 36",
                  rows("SELECT clientId, appTypeId, instance, appNumber, refTime, modified, origOVId, length(GUID)"
                       " FROM APP_Application WHERE id = " + std::to_string(linked(201))));

        // A second run finds them by their links: nothing new; a changed
        // policy subclient reaches its linked subclient, bit 0x100 stays.
        const std::string before = scalar("SELECT count(*) FROM APP_Application");
        sql("UPDATE APP_Application SET subclientStatus = subclientStatus | 256 WHERE id = " +
            std::to_string(linked(202)) + ";"
            "UPDATE APP_Application SET subclientStatus = 16, dataArchGrpID = 25, subclientName = 'Renamed'"
            " WHERE id = 202;");
        propagate(way);
        EXPECT_EQ(before, scalar("SELECT count(*) FROM APP_Application"));
        EXPECT_EQ("Renamed 272 25/16 202", subclients(20).substr(subclients(20).rfind(';') + 1));
        EXPECT_EQ("Renamed 16 25/16 202", subclients(21).substr(subclients(21).rfind(';') + 1));
    });
}

TEST_F(Propagation, a_deleted_backup_set_makes_its_subclients_uninstalled_in_the_policy_batch_only) {
    eachWay(kAllWays, [&](Way way) {
        sql("UPDATE APP_BackupSetName SET status = 2 WHERE id = 21");
        propagate(way);
        EXPECT_EQ(way == Way::OneBackupSet ? "0" : "2",
                  scalar("SELECT subclientStatus FROM APP_Application WHERE id = " + std::to_string(linked(202, 21))));
    });
}

TEST_F(Propagation, the_0x20000_name_rule_holds_in_the_policy_batch_only) {
    eachWay(kAllWays, [&](Way way) {
        propagate(way);
        const std::string office = std::to_string(linked(201));
        sql("UPDATE APP_Application SET subclientName = 'Mine' WHERE id = " + office);
        propagate(way);
        EXPECT_EQ(way == Way::OneBackupSet ? "Office" : "Mine",
                  scalar("SELECT subclientName FROM APP_Application WHERE id = " + office));
    });
}

TEST_F(Propagation, a_newly_linked_subclient_loses_what_the_policy_gives_and_gets_retention_and_a_request) {
    eachWay(kPolicyWays, [&](Way way) {
        sql("INSERT INTO APP_CCP_prop (attrName) VALUES ('Local');"
            "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
            " VALUES (300, 'Keep items past their expiration', 2, '0', 3, 0, 0), (300, 'Kept', 1, 'k', 3, 0, 0);");
        propagate(way);
        // 300 was matched: its content, its "Plain" (the policy has one) and
        // its "Local" (listed) are retired; "Kept" stays.
        EXPECT_EQ("/own 1", rows("SELECT fileName, modified <> 0 FROM APP_ScFilterFile WHERE componentNameId = 300"));
        EXPECT_EQ("Archived expiration days=-1;Associated subclient Policy=200;"
                  "Days to keep items past their expiration=730;Keep items past their expiration=1;Kept=k",
                  currentProps(300));
        EXPECT_EQ("Archived expiration days=-1;Associated subclient Policy=200;"
                  "Days to keep items past their expiration=0;Keep items past their expiration=1",
                  currentProps(310));
        EXPECT_EQ("Archived expiration days=-1;Associated subclient Policy=202;"
                  "Days to keep items past their expiration=0;Keep items past their expiration=1",
                  currentProps(linked(202, 21)));
        // One request per policy subclient from the first new link of the backup set on.
        EXPECT_EQ("4 0 0 4 0 ;4 0 0 4 0 ;4 0 0 4 0 ;4 0 0 5 0 ;4 0 0 5 0 ;4 0 0 5 0 ",
                  rows("SELECT workToken, arg2, arg3, clientId, arg5, requestText FROM AppWorkQueueRequest"
                       " ORDER BY clientId, id"));
        // A second run links nothing new and asks for nothing.
        sql("DELETE FROM AppWorkQueueRequest");
        propagate(way);
        EXPECT_EQ("0", scalar("SELECT count(*) FROM AppWorkQueueRequest"));
    });
}

TEST_F(Propagation, a_linked_subclient_whose_policy_subclient_is_deleted_asks_for_a_request) {
    eachWay(kPolicyWays, [&](Way way) {
        propagate(way);
        // The policy's Archive is deleted; backup set 21's last subclient (its
        // linked Archive) already has that status, backup set 20's has not.
        sql("DELETE FROM AppWorkQueueRequest; UPDATE APP_Application SET subclientStatus = 4 WHERE id IN (202, " +
            std::to_string(linked(202, 21)) + ")");
        propagate(way);
        EXPECT_EQ("4", rows("SELECT DISTINCT clientId FROM AppWorkQueueRequest"));
    });
}

TEST_F(Propagation, retention_agents_get_archive_switched_on_only_with_a_turbo_retention_subclient) {
    struct Case {
        const char* what;
        const char* setup;
        const char* agentRows;  // componentNameId attrVal modified<>0 of "Enable Archive"
    } cases[] = {
        {"turbo retention subclient", "", "60 0 1;60 1 0"},
        {"no turbo", "DELETE FROM APP_SubClientProp WHERE attrName = 'Is Turbo Subclient'", "60 0 0"},
        {"retention off", "UPDATE APP_SubClientProp SET attrVal = '0' WHERE attrName = 'Subclient Policy Has Retention'",
         "60 0 0"},
        {"already on", "UPDATE APP_WLAProp SET attrVal = '1'", "60 1 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        eachWay(kPolicyWays, [&](Way way) {
            if (*c.setup) sql(c.setup);
            propagate(way);
            EXPECT_EQ(c.agentRows, rows("SELECT componentNameId, attrVal, modified <> 0 FROM APP_WLAProp"
                                        " WHERE attrName = 'Enable Archive' ORDER BY id"));
        });
    }
}

TEST_F(Propagation, a_new_storage_policy_clears_the_last_backup_times_only_with_the_console_setting) {
    const char* setting =
        "INSERT INTO APP_AdvanceSettings (entityId, keyName, type, relativePath, value, enabled, deleted, entityType)"
        " VALUES (2, 'bEnablePopUpMessageDuringStoragePolicyChange', 'BOOLEAN', 'HubrikDB.Console', 'true', 1, 0, 3)";
    struct Case {
        const char* what;
        const char* setup;
        const char* props;
    } cases[] = {
        {"no setting", "", "sys:last full=100;sys:last incr=200"},
        {"setting false", "UPDATE APP_AdvanceSettings SET value = 'false'", "sys:last full=100;sys:last incr=200"},
        {"setting disabled", "UPDATE APP_AdvanceSettings SET enabled = 0", "sys:last full=100;sys:last incr=200"},
        {"setting on", "", "Reason last backup time cleared=9;sys:last full=0;sys:last incr=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        eachWay(kAllWays, [&](Way way) {
            propagate(way);
            const int office = linked(201);
            sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
                " VALUES (" + std::to_string(office) + ", 'sys:last full', 1, '100', 3, 0, 0), (" +
                std::to_string(office) + ", 'sys:last incr', 1, '200', 3, 0, 0);"
                "UPDATE APP_Application SET dataArchGrpID = 23 WHERE id = 201;");
            if (std::string(c.what) != "no setting") sql(setting);
            if (*c.setup) sql(c.setup);
            propagate(way);
            EXPECT_EQ(c.props, rows("SELECT attrName || '=' || attrVal FROM APP_SubClientProp WHERE modified = 0"
                                    " AND componentNameId = " + std::to_string(office) +
                                    " AND attrName IN ('sys:last full', 'sys:last incr',"
                                    " 'Reason last backup time cleared') ORDER BY attrName"));
            EXPECT_EQ("23", scalar("SELECT dataArchGrpID FROM APP_Application WHERE id = " + std::to_string(office)));
        });
    }
}

TEST_F(Propagation, a_subclient_with_a_last_data_storage_policy_keeps_its_storage_policies) {
    eachWay(kAllWays, [&](Way way) {
        propagate(way);
        const std::string office = std::to_string(linked(201));
        sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
            " VALUES (" + office + ", 'last data SP', 1, '13', 3, 0, 0);"
            "UPDATE APP_Application SET dataArchGrpID = 23, logArchGrpID = 24, subclientStatus = 131073,"
            " subclientName = 'Office2' WHERE id = 201;");
        propagate(way);
        EXPECT_EQ(way == Way::OneBackupSet ? "Office2 131073 13 14" : "Office 131073 13 14",
                  rows("SELECT subclientName, subclientStatus, dataArchGrpID, logArchGrpID FROM APP_Application"
                       " WHERE id = " + office));
    });
}

TEST_F(Propagation, pipeline_settings_are_copied_overwritten_or_deleted) {
    eachWay(kAllWays, [&](Way way) {
        sql("INSERT INTO archpipeconfig VALUES (301, 9, 9, 9)");
        propagate(way);
        const std::string def = std::to_string(linked(200)), office = std::to_string(linked(201));
        EXPECT_EQ(def + " 1 2 3", rows("SELECT * FROM archpipeconfig WHERE appNumber = " + def));
        EXPECT_EQ("", rows("SELECT * FROM archpipeconfig WHERE appNumber = " + office));
        sql("UPDATE archpipeconfig SET numNWAgents = 5 WHERE appNumber = 200;"
            "INSERT INTO archpipeconfig VALUES (201, 4, 4, 4);");
        propagate(way);
        EXPECT_EQ(def + " 1 5 3", rows("SELECT * FROM archpipeconfig WHERE appNumber = " + def));
        EXPECT_EQ(office + " 4 4 4", rows("SELECT * FROM archpipeconfig WHERE appNumber = " + office));
        sql("DELETE FROM archpipeconfig WHERE appNumber = 200");
        propagate(way);
        EXPECT_EQ("", rows("SELECT * FROM archpipeconfig WHERE appNumber = " + def));
        EXPECT_EQ("301 9 9 9", rows("SELECT * FROM archpipeconfig WHERE appNumber = 301")) << "not linked: untouched";
    });
}

TEST_F(Propagation, a_policy_without_subclients_changes_nothing) {
    const std::string snapshot =
        "SELECT (SELECT group_concat(id || subclientName || subclientStatus || dataArchGrpID) FROM APP_Application)"
        " || (SELECT group_concat(id || attrVal || modified) FROM APP_SubClientProp)"
        " || (SELECT count(*) FROM AppWorkQueueRequest) || (SELECT count(*) FROM archpipeconfig)";
    eachWay(kAllWays, [&](Way way) {
        sql("UPDATE APP_Application SET backupSet = 12 WHERE backupSet = 10");
        const std::string before = scalar(snapshot);
        propagate(way);
        EXPECT_EQ(before, scalar(snapshot));
    });
}

// A backup set may hold a deleted subclient of the name a policy subclient
// gives its new subclient, and under bit 0x20000 a linked subclient keeps a
// name of its own: rows are written for the subclient the run links, never
// for a namesake.
TEST_F(Propagation, a_deleted_namesake_is_never_written_and_a_renamed_link_still_gets_its_rows) {
    eachWay(kAllWays, [&](Way way) {
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, appNumber, dataArchGrpID,"
            " logArchGrpID, refTime, modified, subclientName, subclientStatus, ccpId, ccpTime, origOVId, GUID)"
            " VALUES (150, 4, 33, 1, 20, 0, 1, 1, 1, 1, 'Archive', 4, 0, 0, 2, 'z');"
            "INSERT INTO archpipeconfig VALUES (202, 7, 7, 7);");
        propagate(way);
        EXPECT_EQ("", currentProps(150));
        EXPECT_EQ("", rows("SELECT * FROM archpipeconfig WHERE appNumber = 150"));
        EXPECT_EQ("Archive 4", rows("SELECT subclientName, subclientStatus FROM APP_Application WHERE id = 150"));
        const int archive = linked(202);
        ASSERT_NE(0, archive);
        EXPECT_EQ(std::to_string(archive) + " 7 7 7", rows("SELECT * FROM archpipeconfig WHERE appNumber = " +
                                                           std::to_string(archive)));

        const std::string office = std::to_string(linked(201));
        sql("UPDATE APP_Application SET subclientName = 'Mine' WHERE id = " + office +
            "; INSERT INTO archpipeconfig VALUES (201, 6, 6, 6);");
        propagate(way);
        EXPECT_EQ(office + " 6 6 6", rows("SELECT * FROM archpipeconfig WHERE appNumber = " + office));
        EXPECT_EQ("", currentProps(150));
    });
}

}  // namespace

namespace {

// The policy batch matches an unlinked default, 0x400000 or system-state
// policy subclient to the backup set's subclient of that kind; one that
// matches nothing gets a new subclient, as every unmatched one does.
TEST_F(Propagation, special_policy_subclients_match_their_kind_or_get_a_new_subclient) {
    struct Case {
        const char* what;
        const char* setup;    // on policy subclient 201 and backup set 21 (subclient 310)
        const char* linkedTo; // what 201's link ends at in backup set 21: "310" or "new"
    } cases[] = {
        {"0x400000 of the same name", "UPDATE APP_Application SET subclientStatus = 4194304 WHERE id = 201;"
                                      "UPDATE APP_Application SET subclientStatus = 4194304, subclientName = 'Office'"
                                      " WHERE id = 310", "310"},
        {"0x400000 of another name", "UPDATE APP_Application SET subclientStatus = 4194304 WHERE id IN (201, 310)",
         "new"},
        {"system state", "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created,"
                         " modified, ccpId) VALUES (201, 'System State Subclient', 2, '1', 1, 0, 0),"
                         " (310, 'System State Subclient', 2, '1', 1, 0, 0);"
                         "UPDATE APP_Application SET subclientStatus = 0 WHERE id IN (200, 310)", "310"},
        {"system state without a match", "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType,"
                                         " attrVal, created, modified, ccpId)"
                                         " VALUES (201, 'System State Subclient', 2, '1', 1, 0, 0);"
                                         "UPDATE APP_Application SET subclientStatus = 0 WHERE id IN (200, 310)",
         "new"},
        {"default without a default subclient", "UPDATE APP_Application SET subclientStatus = 8 WHERE id = 201;"
                                                "UPDATE APP_Application SET subclientStatus = 0 WHERE id IN (200, 310)",
         "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        eachWay(kPolicyWays, [&](Way way) {
            sql(c.setup);
            propagate(way);
            const int office = linked(201, 21);
            ASSERT_NE(0, office);
            if (std::string(c.linkedTo) == "310") {
                EXPECT_EQ(310, office);
                EXPECT_EQ("Office 13 14", rows("SELECT subclientName, dataArchGrpID, logArchGrpID FROM APP_Application"
                                               " WHERE id = 310"));
            } else {
                EXPECT_NE(310, office);
                EXPECT_EQ("Office", scalar("SELECT subclientName FROM APP_Application WHERE id = " +
                                           std::to_string(office)));
            }
        });
    }
}

// Backup set 21 may already hold a subclient named like policy subclient
// 201 ("Office"). A live one is linked, never given a live namesake beside
// it that look-ups by name would miss; a deleted one was renamed aside when
// the backup set was associated, and a new subclient takes the name. Every
// way leaves one live subclient per name and one default subclient, each
// linked to its policy subclient and the one its name resolves to.
TEST_F(Propagation, namesakes_leave_one_live_subclient_per_name_and_one_default_found_by_name) {
    enum Namesake { Live, Deleted, None };
    const struct {
        int policySc;
        const char* name;
    } names[] = {{200, "default"}, {201, "Office"}, {202, "Archive"}};
    AppIdInterfaceDB appIds;
    for (Namesake n : {Live, Deleted, None}) {
        SCOPED_TRACE(n == Live ? "live namesake" : n == Deleted ? "deleted namesake" : "no namesake");
        eachWay(kAllWays, [&](Way way) {
            if (n != None)
                sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, appNumber,"
                    " dataArchGrpID, logArchGrpID, refTime, modified, subclientName, subclientStatus, ccpId, ccpTime,"
                    " origOVId, GUID) VALUES (320, 5, 33, 1, 21, 0, 1, 1, 1, 1, 'Office', " +
                    std::string(n == Live ? "0" : "4") + ", 0, 0, 2, 'n')");
            associate(21);
            propagate(way);
            EXPECT_EQ("", rows("SELECT subclientName FROM APP_Application WHERE backupSet = 21"
                               " AND (subclientStatus & 4) = 0 GROUP BY subclientName HAVING count(*) > 1"));
            EXPECT_EQ("1", scalar("SELECT count(*) FROM APP_Application WHERE backupSet = 21"
                                  " AND (subclientStatus & 8) = 8"));
            for (const auto& c : names) {
                const int sc = linked(c.policySc, 21);
                ASSERT_NE(0, sc) << c.name;
                AppIdInfo a;
                a.orvaneId = 2, a.clientId = 5, a.appTypeId = 33, a.instanceId = 1, a.backupSetId = 21;
                a.subclientName = c.name;
                std::string e;
                ASSERT_EQ(0u, appIds.getApplicationId(a, e, nullptr)) << c.name << ": " << e;
                EXPECT_EQ(static_cast<uint64_t>(sc), a.appId) << c.name;
            }
            EXPECT_EQ(310, linked(200, 21));
            if (n == Live) {
                EXPECT_EQ(320, linked(201, 21));
            }
            if (n == Deleted) {
                EXPECT_EQ("4 0", rows("SELECT subclientStatus, count(p.attrName) FROM APP_Application a"
                                      " LEFT JOIN APP_SubClientProp p ON p.componentNameId = a.id WHERE a.id = 320"
                                      " GROUP BY subclientStatus"));
                EXPECT_EQ(0u, scalar("SELECT subclientName FROM APP_Application WHERE id = 320").find("Office_"));
            }
        });
    }
}

// Backup set 25 (read after 20 and 21) is associated but has no subclient:
// it gives the batch no client, agent type or instance, so it is skipped
// rather than given subclients on the client of the backup set before it.
TEST_F(Propagation, an_associated_backup_set_without_subclients_is_skipped) {
    eachWay(kAllWays, [&](Way way) {
        sql("INSERT INTO APP_BackupSetName (id, name, refTime, modified, status, ccpId, ccpTime, origOVId, GUID)"
            " VALUES (25, 'Empty', 1, 1, 0, 0, 0, 2, 'g-25');"
            "INSERT INTO APP_BackupSetProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
            " VALUES (25, 'Associated subclient Policy', 10, '10', 1, 0, 0)");
        propagate(way);
        if (way == Way::OneBackupSet) {
            std::string e;
            ASSERT_EQ(0u, sets->reassociateSubclientPolicy(25, e, nullptr)) << e;
        }
        EXPECT_EQ("0", scalar("SELECT count(*) FROM APP_Application WHERE backupSet = 25"));
        EXPECT_NE(0, linked(201, 21)) << "the other backup sets are propagated";
    });
}

}  // namespace
