// Versioned backup-set properties on a real database: current and as-of
// reads, what a remote caller gets by its access answer, version-3
// passwords, the level-10 trace, writes with their change flags, and
// removal with its transaction rules.
#include "../../support/CallersTransaction.h"
#include "BackupSetTestSupport.h"
#include "../../support/TestPasswordKey.h"

#include "applib/ApplProperty.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "event/EvLog.h"

namespace {

using krdb::DBfault;
using proptest::Collected;

// Adds two helpers to the backup-set fixture: prop writes version rows straight into the table,
// and read fetches them through getProperties. A fault in the writing code thus cannot hide one in
// the reading code.
class BackupSetProps : public BackupSetTest {
protected:
    // By default the row is a current version created at time 100. A non-zero modified is the time
    // at which it was retired. The texts are put into the SQL as they are, so they must not
    // contain quotes.
    void prop(int owner, const std::string& name, const std::string& value, long created = 100, long modified = 0) {
        sql("INSERT INTO APP_BackupSetProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
            " VALUES (" +
            std::to_string(owner) + ", '" + name + "', 4, '" + value + "', " + std::to_string(created) + ", " +
            std::to_string(modified) + ", 0)");
    }
    // Returns the delivered names joined by commas and keeps the values in last. The next read
    // replaces them, so look at a value before reading again.
    std::string read(unsigned long backupSet = 30, long refTime = 0) {
        Collected c;
        EXPECT_EQ(0u, sets->getProperties(backupSet, refTime, err, &c, nullptr)) << err;
        last = c;
        return c.names();
    }
    Collected last;
};

// A version counts at time T when created <= T and it is either current or retired after T. At
// 200, B has just begun and C has just ended, which gives A,B. At 199, C is still valid and B is
// not, which gives A,C. Time 0 asks for the current versions.
TEST_F(BackupSetProps, current_and_as_of_reads_follow_the_version_rule) {
    prop(30, "A", "a", 100, 0);
    prop(30, "B", "b", 200, 0);    // created exactly at 200
    prop(30, "C", "c", 100, 200);  // retired exactly at 200
    prop(30, "D", "d", 300, 0);
    prop(31, "X", "x", 100, 0);
    struct Case {
        long refTime;
        const char* names;
    } cases[] = {{0, "A,B,D"}, {200, "A,B"}, {199, "A,C"}, {10, ""}};
    for (const Case& c : cases) EXPECT_EQ(c.names, read(30, c.refTime)) << "as of " << c.refTime;
    EXPECT_EQ("", read(33)) << "a backup set without properties";
    EXPECT_EQ(0u, sets->getProperties(30, 0, err, nullptr, nullptr)) << "no callback: nothing to hand to";
    // The second fetch fails when one row has already been read. An empty result then proves that
    // rows are held back until the read is complete.
    DBfault::failNth(DBfault::Fetch, 2, DB_ERR_INJECTED, "fetch failed");
    Collected c;
    EXPECT_EQ(static_cast<unsigned int>(DB_ERR_INJECTED), sets->getProperties(30, 0, err, &c, nullptr));
    EXPECT_TRUE(c.got.empty()) << "nothing is delivered before the whole read has ended";
}

TEST_F(BackupSetProps, remote_caller_gets_sensitive_properties_only_when_granted) {
    // The three backup sets hold the same properties and differ in the access answer they get, so
    // a difference in the lists can come from that answer alone.
    for (int owner : {30, 40, 41}) {
        prop(owner, "Plain", "p");
        prop(owner, "BS User", "u");
        prop(owner, "BS Password", "short");
        prop(owner, "BS Custom", "custom");
        prop(owner, "Agent Only", "a");  // sensitive for agents, not for backup sets
    }
    // Both fields turn the reads that follow into reads for a remote caller, which are filtered.
    // The rows must be in place, but the reads may not start, before this.
    db->m_remoteClientId = proptest::kRemote;
    db->m_remoteConnectionStr = proptest::kConnection;
    struct Case {
        const char* what;
        unsigned long backupSet;
        const char* names;
    } cases[] = {
        {"granted", 30, "Plain,BS User,BS Password,BS Custom,Agent Only"},
        {"password lock-out", 40, "Plain,Agent Only"},
        {"refused", 41, "Plain,Agent Only"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so that a message about set 40 cannot be taken for one
        // about set 41.
        platform::EvLogCapture log;
        EXPECT_EQ(c.names, read(c.backupSet)) << c.what;
        if (c.backupSet != 30) {
            EXPECT_TRUE(log.contains("Error: Sensitive property [BS Custom] not added to property list for remote "
                                     "client [3], backupSetId [" + std::to_string(c.backupSet) + "]"))
                << c.what;
        }
    }
}

TEST_F(BackupSetProps, passwords_come_out_in_the_version_3_form_unless_custom_valued) {
    // The key must live through the whole test: it is needed to make the stored text, to convert
    // it during the read and to decrypt the result.
    TestPasswordKey key;
    const std::string legacy = TestPasswordKey::stored("bs secret", KRPassword::ENC_LEGACY5);
    prop(30, "BS Password", legacy);
    prop(30, "BS Custom", legacy);
    prop(31, "BS Password", "5short");
    // Level 10 is where the values found are traced. The checks below need that trace to prove
    // that a password is masked in it.
    platform::EvLogCapture log(10);
    read();
    const std::string got = last.value("BS Password");
    // The converted text starts with S. Decrypting it must give the original password, so the
    // conversion changed the form and not the content.
    EXPECT_EQ('S', got[0]);
    EXPECT_EQ("bs secret", TestPasswordKey::clear(got));
    EXPECT_EQ(legacy, last.value("BS Custom")) << "custom-valued: not converted";
    EXPECT_TRUE(log.contains("Error: Missing version 5 conversion handler for backupset [30] property [BS Custom]."));
    EXPECT_TRUE(log.contains("Found property [BS Password] with value [******]"));
    // The stored text, the converted text and the clear password must all stay out of the log,
    // even at this most detailed level.
    for (const std::string& secret : {legacy, got, std::string("bs secret")}) EXPECT_FALSE(log.contains(secret));
    read(31);
    EXPECT_EQ("5short", last.value("BS Password")) << "shorter than a version-5 text: left as it is";
}

TEST_F(BackupSetProps, conversion_failure_is_logged_and_the_value_delivered_as_read) {
    // The key exists inside the lambda only. The text is therefore a genuine version-5 one, yet
    // cannot be decrypted when the read tries to convert it.
    const std::string legacy = [] {
        TestPasswordKey key;
        return TestPasswordKey::stored("bs secret", KRPassword::ENC_LEGACY5);
    }();  // the key is gone now: the text cannot be converted
    prop(30, "BS Password", legacy);
    platform::EvLogCapture log;
    // The helper also expects result 0, so one value that cannot be converted does not make the
    // whole read fail.
    EXPECT_EQ("BS Password", read());
    EXPECT_EQ(legacy, last.value("BS Password"));
    EXPECT_TRUE(log.contains("Error: Conversion of version 5 to version 3 failed for backupset [30] property "
                             "[BS Password]. ErrorCode ["));
}

// The property procedure, wrapped: "refused" answers errCode 7 and "noted" an
// information text; every other name is written by the real body.
class BackupSetPropsWrite : public BackupSetProps {
protected:
    void SetUp() override {
        BackupSetProps::SetUp();
        // The real procedure has to be kept under its second name before the wrapper takes over
        // the first. In the other order there would be no real body left to call.
        sql(proptest::keepProcedureAs("AppInsertBkupSetProp", "RealBkupSetProp"));
        procedure("AppInsertBkupSetProp", proptest::kWriteParams, proptest::wrappedWriteBody("RealBkupSetProp"));
    }
};

TEST_F(BackupSetPropsWrite, change_flags_and_stop_at_the_first_error_code) {
    ApplProperty a("A", 4, "1", 0), a2("A", 4, "2", 0), noted("noted", 4, "x", 0), refused("refused", 4, "x", 0),
        b("B", 4, "2", 0), quoted("O'Brien's", 4, "it's", 0);
    // The rows build on each other: "same value again" reports no change because the row before it
    // stored A as 1. In the refused case B is written first, so the flags are 0x5000 although the
    // transaction is then rolled back, and a2 after the refusal is not reached.
    const proptest::WriteCase cases[] = {
        {"new value", {&a}, 0, 0x5000, "untouched", nullptr},
        {"same value again", {&a}, 0, 0, "untouched", nullptr},
        {"quotes in name and value", {&quoted}, 0, 0x5000, "untouched", nullptr},
        {"information text", {&noted}, 0, 0, "untouched", "Info: kept as it was"},
        {"refused stops the list", {&b, &refused, &a2}, 7, 0x5000, "value refused", "Error: value refused"},
        {"empty list", {}, 0, 0, "untouched", nullptr},
    };
    proptest::expectWrites(cases, err, [&](const std::list<const ApplProperty*>& props, int* changed) {
        return sets->setProperties(30, props, true, err, nullptr, changed);
    });
    // B is missing because its call was refused later in the list, and "noted" is missing because
    // it was answered with an information text and not stored.
    EXPECT_EQ("A,O'Brien's", read());
    EXPECT_EQ("1", last.value("A")) << "the refused call's own transaction is rolled back";
    EXPECT_EQ("it's", last.value("O'Brien's"));

    ASSERT_EQ(0u, sets->setProperties(30, {&a2}, true, err, nullptr, nullptr)) << "change flags may be null";
    // The comma operator runs read first, which refills last, and then takes the value from it.
    EXPECT_EQ("2", (read(), last.value("A")));
    EXPECT_EQ(1u, sets->setProperties(999, {&a}, true, err, nullptr, nullptr));
    EXPECT_EQ("Backupset [999] does not exist.", err);
}

TEST_F(BackupSetProps, remove_logically_physically_and_by_either_form) {
    prop(30, "Keep", "k", 100, 0);
    prop(30, "Gone", "g", 100, 0);
    prop(30, "Gone", "older", 50, 100);
    int changed = -1;
    // With the third argument true the current version is retired, not deleted. The name that does
    // not exist is passed over without an error.
    ASSERT_EQ(0u, sets->removeProperties(30, std::list<std::string>{"Gone", "No Such"}, true, err, nullptr, &changed))
        << err;
    EXPECT_EQ(0x5000, changed);
    EXPECT_EQ("Keep", read());
    // At time 120 the version created at 100 still counts, since it was retired just now. The
    // older one ended at 100 and does not.
    EXPECT_EQ("Keep,Gone", read(30, 120)) << "the logically deleted version stays for as-of reads";
    EXPECT_EQ("1", scalar("SELECT COUNT(*) FROM APP_BackupSetProp WHERE attrVal = 'older' AND modified = 100"))
        << "an earlier retired version keeps its time";

    // Type 0 and an empty value differ from the stored row, which shows that this form finds the
    // property by its name alone.
    ApplProperty keep("Keep", 0, "", 0);
    changed = -1;
    ASSERT_EQ(0u, sets->removeProperties(30, std::list<const ApplProperty*>{&keep}, false, err, nullptr, &changed));
    EXPECT_EQ(0x5000, changed);
    EXPECT_EQ("", read());
    EXPECT_EQ("Gone", read(30, 120)) << "a physical delete leaves no version";

    // The preset -1 is a value the call does not produce, so the checks can tell a written result
    // from an untouched one. An empty list, further down, writes 0.
    changed = -1;
    ASSERT_EQ(0u, sets->removeProperties(30, std::list<std::string>{"No Such"}, false, err, nullptr, &changed));
    EXPECT_EQ(0x5000, changed) << "set although no row matched";
    changed = -1;
    ASSERT_EQ(0u, sets->removeProperties(30, std::list<std::string>{}, true, err, nullptr, &changed));
    EXPECT_EQ(0, changed);
    EXPECT_EQ(0u, sets->removeProperties(30, std::list<std::string>{"x"}, true, err, nullptr, nullptr));
}

TEST_F(BackupSetProps, remove_never_commits_a_callers_transaction_and_rolls_back_its_own_on_failure) {
    prop(30, "P1", "1");
    prop(30, "P2", "2");
    const std::list<std::string> both = {"P1", "P2"};
    // Passes the removal to the shared check as a function of the transaction, so that the check
    // can run it inside a transaction it owns.
    expectCallersTransactionKept(path(), {
        {"removeProperties", [&](DBtran* t) { return sets->removeProperties(30, both, false, err, t, nullptr); }},
    });
    // Retiring a version is an update and a physical removal is a delete, so the fault has to be
    // set on the matching operation. It hits the second name, when P1 has already been removed.
    for (bool pit : {true, false}) {
        DBfault::failNth(pit ? DBfault::Update : DBfault::Delete, 2, DB_ERR_INJECTED, "second name failed");
        EXPECT_EQ(static_cast<unsigned int>(DB_ERR_INJECTED), sets->removeProperties(30, both, pit, err, nullptr, nullptr));
        // Reset before the read below, so that an unused fault cannot disturb it.
        DBfault::reset();
        // Compares the 18 characters of the injected message and leaves open whether more text
        // follows it.
        EXPECT_EQ("second name failed", err.substr(0, 18));
        EXPECT_EQ("P1,P2", read()) << "the first name's removal is rolled back, preservePIT " << pit;
    }
}

}  // namespace
