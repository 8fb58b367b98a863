// The application library's entity stand-ins on real tables: backup sets,
// subclients (flags and versioned settings), clients, client properties,
// agent types and instances. A missing entity fails its lookup, a fact not
// recorded for an existing one reads as 0/false with result 0, and an
// injected database failure is reported as non-zero.
#include "../support/TestDatabase.h"

#include "applib/ApplNativeProperty.h"
#include "applib/BackupSet.h"
#include "applib/ClientProperties.h"
#include "applib/Instance.h"
#include "applib/KRApplicationType.h"
#include "applib/KRClient.h"
#include "applib/KRInstalledPackages.h"
#include "applib/Subclient.h"
#include "applib/VirtualServerSubclientConfiguration.h"
#include "db/layer/DBtran.h"

#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_BackupSetName.h"
#include "Db/Tbl/APP_SubClientProp.h"

#include <functional>
#include <memory>
#include <string>

namespace {

using krdb::DBfault;

// Inserts one linked set of entities for each test: subclient 11 belongs to client 5, agent type
// 33, instance 7 and backup set 9. Its helpers read the tables directly, so a test compares what
// an entity object reports with what was really stored.
class EntityStandIns : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // The status is 0x80000080 written as a signed 32-bit number: 2147483776 - 4294967296 =
        // -2147483520. The top bit is set on purpose for the client test.
        sql("INSERT INTO APP_Client (id, name, net_hostname, status, releaseId, simOperatingSystemId) VALUES "
            "(5, 'c5', 'c5.example', -2147483520, 16, 38)");
        sql("INSERT INTO APP_InstanceName (id, name, status) VALUES (7, 'inst', 0)");
        sql("INSERT INTO APP_BackupSetName (id, name, status, GUID) VALUES (9, 'bs', 2, 'B5-GUID'), "
            "(10, 'bs2', 0, NULL)");
        // 0x44 sets two bits that the flag setters under test do not touch, so a write that
        // replaced the status instead of merging into it would show.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, "
            "subclientStatus) VALUES (11, 5, 33, 7, 9, 'sc', " + std::to_string(0x44) + ")");
    }

    // The current values of a subclient property, and how many rows it has.
    std::string current(int subclient, const char* name, int* versions = nullptr, int* type = nullptr) {
        APP_SubClientProp p(nullptr);
        p.setWhere("componentNameId = %d AND attrName = '%s'", subclient, name);
        int code = 0;
        if (versions) *versions = p.getRowsInTable(&code, true);
        p.setWhere("componentNameId = %d AND attrName = '%s' AND modified = 0", subclient, name);
        if (getOneRow(&p, false, -1, 0) != 0) return "<none>";
        if (type) *type = p.getDataPtr()->attrType;
        // A row whose value is NULL stays distinguishable from having no row.
        return p.getDataPtr()->attrVal ? p.getDataPtr()->attrVal : "<null>";
    }

    // Reads the stored status past any BackupSet object, whose own copy may hold changes not yet
    // written.
    int bsStatus(int id) {
        APP_BackupSetName b(nullptr);
        b.setWhere("id = %d", id);
        EXPECT_EQ(0, getOneRow(&b, false, -1, 0));
        return b.getDataPtr()->status;
    }
    int scStatus(int id) {
        APP_Application a(nullptr);
        a.setWhere("id = %d", id);
        EXPECT_EQ(0, getOneRow(&a, false, -1, 0));
        return a.getDataPtr()->subclientStatus;
    }
};

TEST_F(EntityStandIns, backup_set_default_flag_and_guid_round_trip) {
    BackupSet bs(9);
    ASSERT_EQ(0, bs.lookup(nullptr));
    EXPECT_FALSE(bs.isDefaultBackupSet());
    EXPECT_EQ(0, bs.setDefaultBackupSet());
    EXPECT_EQ(0, bs.update());
    // 2 | 8 = 10: the update adds the default bit to the stored status.
    EXPECT_EQ(2 | 8, bsStatus(9));  // the deleted bit stays
    std::string guid;
    EXPECT_EQ(0, bs.getGUIDStr(guid, nullptr));
    EXPECT_EQ("B5-GUID", guid);

    BackupSet none(10);
    guid = "x";
    // Set 10 exists but its GUID is NULL, so the call succeeds and clears the old text. No
    // lookup() is needed first.
    EXPECT_EQ(0, none.getGUIDStr(guid, nullptr));
    EXPECT_EQ("", guid);

    BackupSet missing(99);
    EXPECT_EQ(100, missing.lookup(nullptr));
    // A missing set gives 100, which keeps it apart from an existing set without a GUID.
    EXPECT_EQ(100, missing.getGUIDStr(guid, nullptr));
}

TEST_F(EntityStandIns, backup_set_failures_are_reported) {
    BackupSet bs(9);
    // The injected fault hits the next open and is then spent, which is why the same lookup
    // succeeds two lines later.
    DBfault::failNth(DBfault::Open, 1);
    EXPECT_NE(0, bs.lookup(nullptr));
    ASSERT_EQ(0, bs.lookup(nullptr));
    bs.setDefaultBackupSet();
    DBfault::failNth(DBfault::Update, 1);
    EXPECT_NE(0, bs.update());
    // The setter changed only the object, so a failed update leaves the row at 2.
    EXPECT_EQ(2, bsStatus(9));
}

TEST_F(EntityStandIns, subclient_flags_are_written_by_update_only) {
    Subclient sc(11);
    ASSERT_EQ(0, sc.lookup(nullptr));
    bool isDefault = true;
    EXPECT_EQ(0, sc.isDefaultSubclient(isDefault));
    EXPECT_FALSE(isDefault);
    sc.setDefaultSubclient();
    sc.setHidden();
    sc.setPrecreatedSubclient();
    // The getter already sees the pending flag, although the row has not changed.
    sc.isDefaultSubclient(isDefault);
    EXPECT_TRUE(isDefault);
    EXPECT_EQ(0x44, scStatus(11));  // nothing written yet
    ASSERT_EQ(0, sc.update());
    // 0x44 | 0x8 | 0x10 | 0x20 = 0x7C: one update writes the three pending flags together.
    EXPECT_EQ(0x44 | 0x8 | 0x10 | 0x20, scStatus(11));

    // A second object has to load its state from the row, so this proves the flag was stored and
    // not merely remembered by the first.
    Subclient again(11);
    ASSERT_EQ(0, again.lookup(nullptr));
    again.isDefaultSubclient(isDefault);
    EXPECT_TRUE(isDefault);
    again.clearDefaultSubclient();
    again.isDefaultSubclient(isDefault);
    EXPECT_FALSE(isDefault);
    ASSERT_EQ(0, again.update());
    // Clearing removes only 0x8, taking 0x7C to 0x74.
    EXPECT_EQ(0x44 | 0x10 | 0x20, scStatus(11));

    Subclient missing(99);
    EXPECT_EQ(100, missing.lookup(nullptr));
}

TEST_F(EntityStandIns, subclient_system_state_flag_is_a_setting_written_by_update) {
    Subclient sc(11);
    ASSERT_EQ(0, sc.lookup(nullptr));
    sc.setBackupSystemStateOnFullOnly();
    // This setting lives in the property table but is held back until update(), unlike the
    // settings in the next test, which are written by the setter itself.
    EXPECT_EQ("<none>", current(11, Subclient::kSystemStateOnFullOnly));
    ASSERT_EQ(0, sc.update());
    EXPECT_EQ("1", current(11, Subclient::kSystemStateOnFullOnly));
    sc.clearBackupSystemStateOnFullOnly();
    ASSERT_EQ(0, sc.update());
    // Clearing stores "0" as the current value; it does not take the property away.
    EXPECT_EQ("0", current(11, Subclient::kSystemStateOnFullOnly));
}

TEST_F(EntityStandIns, each_subclient_setting_is_one_versioned_property) {
    Subclient sc(11);
    ASSERT_EQ(0, sc.lookup(nullptr));
    // Each case pairs a setter with the property it must write. Setters given true or false expect
    // attribute type 2 with "1" or "0"; those given a number expect type 7 with its decimal text.
    const struct {
        const char* name;
        // The lambdas capture sc by reference, so it must stay alive for as long as the table is
        // used.
        std::function<int()> set;
        const char* value;
        int type;
    } cases[] = {
        {"sys:nStreams", [&] { return sc.setMaxNumberOfStreams(20); }, "20", 7},
        {Subclient::kStreamsForSnapBackup, [&] { return sc.setMaxNumberOfStreamsForSnapBkup(4); }, "4", 7},
        {Subclient::kMultipleStreamsWithinDrive, [&] { return sc.setUseMultipleStreamsWithinDrive(true); }, "1", 2},
        {Subclient::kSingleInstancing, [&] { return sc.setSingleInstancingOption(1); }, "1", 7},
        {Subclient::kEncryption, [&] { return sc.setEncryptionFlag(2); }, "2", 7},
        {Subclient::kTrueUpForFS, [&] { return sc.setIsTrueUpOptionEnabledForFS(true); }, "1", 2},
        {Subclient::kReadBufferSizeKB, [&] { return sc.setReadBufferSizeInKiloBytes(512); }, "512", 7},
        {Subclient::kRedundancy, [&] { return sc.setEnableRedundancyForDataBackedup(true); }, "1", 2},
        {Subclient::kACLCollection, [&] { return sc.setACLCollectionEnabled(true); }, "1", 2},
        {"Is Turbo Subclient", [&] { return sc.setTurboSubClient(true); }, "1", 2},
        {"Is Archive Retention Mode Enabled", [&] { return sc.setArchiveRetentionMode(false); }, "0", 2},
        {Subclient::kRetainOnSourceIndefinitely, [&] { return sc.setRetainItemsOnSourceIndefinitely(true); }, "1", 2},
        {"Keep older Synth Full Versions", [&] { return sc.setOlderFileVersionMode(1); }, "1", 7},
        {"Number of Days of Synth Full Versions", [&] { return sc.setNumberOfDaysOfSynthFullVersions(30); }, "30", 7},
        {"Keep items past their expiration", [&] { return sc.setIsKeepItemPastExpiryTime(true); }, "1", 2},
        {"Days to keep items past their expiration", [&] { return sc.setItemPastExpiryDays(730); }, "730", 7},
        {"Archived expiration days", [&] { return sc.setArchivedExpirationDays(-1); }, "-1", 7},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(0, c.set()) << c.name;
        int versions = 0, type = 0;
        EXPECT_EQ(c.value, current(11, c.name, &versions, &type)) << c.name;
        EXPECT_EQ(1, versions) << c.name;
        EXPECT_EQ(c.type, type) << c.name;
        ASSERT_EQ(0, c.set()) << c.name;  // the same value again adds no version
        // Only the count matters here: setting an equal value must not retire the row and insert a
        // copy.
        current(11, c.name, &versions);
        EXPECT_EQ(1, versions) << c.name;
    }
}

TEST_F(EntityStandIns, a_changed_setting_retires_the_current_row) {
    Subclient sc(11);
    ASSERT_EQ(0, sc.lookup(nullptr));
    ASSERT_EQ(0, sc.setMaxNumberOfStreams(2));
    ASSERT_EQ(0, sc.setMaxNumberOfStreams(5));
    int versions = 0;
    EXPECT_EQ("5", current(11, "sys:nStreams", &versions));
    // The value 2 stays as a retired row and 5 becomes the current one, so two setter calls give
    // two rows.
    EXPECT_EQ(2, versions);

    DBfault::failNth(DBfault::Insert, 1);
    EXPECT_NE(0, sc.setMaxNumberOfStreams(6));
    // A setter also opens a query before it writes, so a failed open has to be reported just like
    // the failed insert above.
    DBfault::failNth(DBfault::Open, 1);
    EXPECT_NE(0, sc.setTurboSubClient(true));
}

TEST_F(EntityStandIns, subclient_writes_join_the_transaction_of_its_lookup) {
    {
        DBtran tran(true);
        Subclient sc(11);
        // The transaction is handed over here and nowhere else. update() and the setter take none,
        // yet both writes must disappear with the rollback, so the object has to keep using this
        // one.
        ASSERT_EQ(0, sc.lookup(&tran));
        sc.setDefaultSubclient();
        ASSERT_EQ(0, sc.update());
        ASSERT_EQ(0, sc.setMaxNumberOfStreams(3));
        tran.rollbackTran();
    }
    // Checked after the block has ended, when the transaction and the subclient that used it are
    // gone.
    EXPECT_EQ(0x44, scStatus(11));
    EXPECT_EQ("<none>", current(11, "sys:nStreams"));
}

TEST_F(EntityStandIns, virtual_server_configuration_keeps_quiesce_and_its_caches) {
    {
        VirtualServerSubclientConfiguration vs(11);
        EXPECT_EQ(0, vs.setQuiesceFennick(true, nullptr));
        EXPECT_EQ(0, vs.initAll(nullptr));
        vs.resetAll();
        // The callbacks are called through their base classes, which checks that the configuration
        // can be used as either kind of receiver.
        PropCallBack* props = &vs;
        props->getPropertiesCallback("a", 7, "1", 3);
        // The update returns 1 and replaces the cached value, so "a" goes from "1" to "2".
        EXPECT_EQ(1, props->getPropertiesCallbackUpdate("a", 7, "2", 3, false));
        ApplProperty p;
        ASSERT_TRUE(vs.getProperty("a", p));
        EXPECT_EQ("2", p.getValue());
        ContentCallBack* content = &vs;
        content->initContentCallback(4, "/data");
        content->SetCaseSensitive(true);
        EXPECT_TRUE(vs.isContentCaseSensitive());
        content->SetCaseSensitive(false);
        EXPECT_FALSE(vs.isContentCaseSensitive());
        ASSERT_EQ(1u, vs.content().size());
        EXPECT_EQ("/data", vs.content()[0].second);
    }
    // Read from the table after the object is gone: the quiesce setting was stored, not just
    // cached.
    EXPECT_EQ("1", current(11, VirtualServerSubclientConfiguration::kQuiesce));
    // Deleting through a base pointer is defined only if the base destructor is virtual, so this
    // and the packages object below depend on that.
    std::unique_ptr<SubclientConf> viaBase(new VirtualServerSubclientConfiguration(11));
    viaBase.reset();  // destroyed through its base
    std::unique_ptr<KrInstallManagerDBInterface> packages(new KRInstalledPackages());
    EXPECT_EQ("KRInstalledPackages", packages->getName());
}

TEST_F(EntityStandIns, client_facts_from_its_row) {
    KRClient c(5);
    ASSERT_EQ(0, c.lookup(nullptr));
    unsigned long st = 0, rel = 0;
    int os = 0;
    EXPECT_EQ(0, c.getStatus(st));
    // With a 64-bit unsigned long, sign extension would give 0xFFFFFFFF80000080 instead.
    EXPECT_EQ(0x80000080UL, st);  // the stored 32 bits, never sign-extended
    EXPECT_EQ(0, c.getReleaseId(rel));
    EXPECT_EQ(16UL, rel);
    EXPECT_EQ(0, c.getOperatingSystemId(os));
    EXPECT_EQ(38, os);
    std::string host;
    EXPECT_EQ(0, c.getNetworkHostname(host, nullptr));
    EXPECT_EQ("c5.example", host);

    KRClient missing(99);
    EXPECT_EQ(100, missing.lookup(nullptr));
    // The marker 7 must survive, since a failed getter may not write to its output.
    st = 7;
    EXPECT_EQ(100, missing.getStatus(st));
    EXPECT_EQ(7UL, st);
    EXPECT_EQ(100, missing.getNetworkHostname(host, nullptr));

    KRClient failing(5);
    DBfault::failNth(DBfault::Open, 1);
    EXPECT_NE(0, failing.lookup(nullptr));
}

TEST_F(EntityStandIns, client_properties_flags_and_previous_release) {
    ClientProperties cp(5);
    unsigned long rel = 9;
    // Each output starts at the opposite of what is expected, so a getter that returned 0 without
    // writing would be noticed.
    bool v2 = true, farm = true, virt = true, quorrel = true;
    EXPECT_EQ(0, cp.getPreviousReleaseId(rel));
    EXPECT_EQ(0UL, rel);
    EXPECT_EQ(0, cp.getUseIndexingV2(v2));
    EXPECT_EQ(0, cp.isSharePointFarmClient(farm));
    EXPECT_EQ(0, cp.isVirtualClient(virt));
    EXPECT_EQ(0, cp.isExhcangeQuorrelClient(quorrel));
    EXPECT_FALSE(v2 || farm || virt || quorrel);

    // The farm property has two rows: "1" with modified 5 is retired, and "0" with modified 0 is
    // current. For the virtual client flag, the property present is a node number, 2, rather than
    // a yes or no value.
    sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
        "(5, 'Previous Release Id', 7, '11', 1, 0), (5, 'IndexingV2', 2, '1', 1, 0), "
        "(5, 'SharePoint Farm Client', 2, '1', 1, 5), (5, 'SharePoint Farm Client', 2, '0', 5, 0), "
        "(5, 'Active Physical Node', 7, '2', 1, 0), (5, 'Exchange Quorrel Client', 2, '1', 1, 0)");
    // The same object already answered 0 for this property, so it must query again rather than
    // keep its first answer.
    EXPECT_EQ(0, cp.getPreviousReleaseId(rel));
    EXPECT_EQ(11UL, rel);
    EXPECT_EQ(0, cp.getUseIndexingV2(v2));
    EXPECT_EQ(0, cp.isSharePointFarmClient(farm));
    EXPECT_EQ(0, cp.isVirtualClient(virt));
    EXPECT_EQ(0, cp.isExhcangeQuorrelClient(quorrel));
    EXPECT_TRUE(v2);
    EXPECT_FALSE(farm);  // only the current row counts
    EXPECT_TRUE(virt);
    EXPECT_TRUE(quorrel);

    DBfault::failNth(DBfault::Open, 1);
    EXPECT_NE(0, cp.getUseIndexingV2(v2));
}

TEST_F(EntityStandIns, agent_type_configured_and_vm_instance) {
    // Agent 33 has a row but its status is 2, and it counts as not configured, the same as having
    // no row.
    sql("INSERT INTO APP_WLAName (id, clientId, appTypeId, status) VALUES (1, 5, 106, 0), (2, 5, 33, 2)");
    const struct {
        unsigned long client, type;
        bool configured;
    } agents[] = {{5, 106, true}, {5, 33, false}, {5, 1, false}, {99, 106, false}};
    for (const auto& a : agents) {
        bool configured = !a.configured;
        // An unknown agent or client is an answer, not an error: the result stays 0 and the flag
        // becomes false.
        EXPECT_EQ(0, KRApplicationType(a.client, a.type).isPseudoAppTypeConfigured(configured, nullptr));
        EXPECT_EQ(a.configured, configured) << a.client << "/" << a.type;
    }
    // The fault is set on Count, the operation this lookup depends on; other tests here use Open
    // for the same purpose.
    DBfault::failNth(DBfault::Count, 1);
    bool configured = false;
    EXPECT_NE(0, KRApplicationType(5, 106).isPseudoAppTypeConfigured(configured, nullptr));

    Instance inst(7);
    bool vm = true;
    EXPECT_EQ(0, inst.isVMInstance(vm, nullptr));
    EXPECT_FALSE(vm);
    sql("INSERT INTO APP_InstanceProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
        "(7, 'VM Instance', 2, '1', 1, 0)");
    // The instance object was created before the property row and must still see it.
    EXPECT_EQ(0, inst.isVMInstance(vm, nullptr));
    EXPECT_TRUE(vm);
    DBfault::failNth(DBfault::Open, 1);
    EXPECT_NE(0, inst.isVMInstance(vm, nullptr));
}

TEST(ApplNativeProperty, carries_name_type_value_and_id) {
    ApplNativeProperty p("Associated Stores", 7, "a|b", 42);
    // Reading through the base class checks that the derived constructor passes its four values on
    // in the right order.
    const ApplProperty& base = p;
    EXPECT_EQ("Associated Stores", base.getName());
    EXPECT_EQ(7, base.getType());
    EXPECT_EQ("a|b", base.getValue());
    EXPECT_EQ(42, base.getId());
}

TEST_F(EntityStandIns, subclient_content_settings_from_current_properties) {
    Subclient sc(11);
    bool decoupled = true;
    unsigned long policy = 9;
    EXPECT_EQ(0, sc.getDecoupleSCPcontent(decoupled, nullptr));
    EXPECT_FALSE(decoupled) << "no property: not decoupled";
    EXPECT_EQ(0, sc.getSubclientPolicyId(policy, nullptr));
    EXPECT_EQ(0u, policy) << "no property: no policy";
    // The retired and current rows disagree, 0 against 1, so reading the wrong one would give "not
    // decoupled".
    sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
        "(11, 'Decouple SCP Content', 2, '0', 1, 5), (11, 'Decouple SCP Content', 2, '1', 5, 0), "
        "(11, 'Associated subclient Policy', 7, '40', 1, 0), (11, 'Use Local Content', 2, 'TRUE', 1, 0)");
    EXPECT_EQ(0, sc.getDecoupleSCPcontent(decoupled, nullptr));
    EXPECT_TRUE(decoupled);
    EXPECT_EQ(0, sc.getSubclientPolicyId(policy, nullptr));
    EXPECT_EQ(40u, policy);

    int code = -1;
    const ApplProperty* local = sc.getProperty("Use Local Content", code, nullptr);
    ASSERT_NE(nullptr, local);
    EXPECT_EQ(0, code);
    EXPECT_TRUE(local->getBooleanValue());
    // A null pointer has two meanings: with code 0 the property is absent, and with another code
    // the query failed. Callers have to look at the code as well.
    EXPECT_EQ(nullptr, sc.getProperty("Absent", code, nullptr));
    EXPECT_EQ(0, code);
    // The third argument chooses the error code, so the checks below can require that exact code
    // to reach the caller unchanged.
    DBfault::failNth(DBfault::Open, 1, 2000099);
    EXPECT_EQ(nullptr, sc.getProperty("Use Local Content", code, nullptr));
    EXPECT_EQ(2000099, code);
    DBfault::failNth(DBfault::Open, 1, 2000099);
    EXPECT_EQ(2000099, sc.getSubclientPolicyId(policy, nullptr));
}

TEST(ApplProperty, boolean_value_of_texts) {
    struct Case {
        const char* text;
        bool value;
    } cases[] = {{"true", true}, {"TRUE", true}, {"True", true}, {"1", true}, {" 7", true}, {"-1", true},
                 {"0", false}, {"", false}, {"false", false}, {"yes", false}, {"truth", false}};
    for (const auto& c : cases) EXPECT_EQ(c.value, ApplProperty("p", 2, c.text, 0).getBooleanValue()) << c.text;
}

}  // namespace
