// The NAS subclients a proxy client backs up, on a real database through the
// factory's facade object, with real stored passwords:
//
//   proxy 60: subclient 300 (filer 70, version-5 password), 301 (filer 71,
//             a short text starting with '5'), 302 (filer 72, 32 characters
//             starting with '4'), 303 (filer 70, subclient marked deleted)
//   proxy 61: subclient 301
#include "../../support/CallersTransaction.h"
#include "../../support/TestDatabase.h"
#include "../../support/TestPasswordKey.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "event/EvLog.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

// Checks GetTurboNASsubClientsUsingProxyClient: which entries it appends to the caller's list, in
// what order and with which form of password. The fixture stores three kinds of password, of which
// only the genuine version-5 one is to come back converted. The remaining tests cover proxies
// without subclients, injected database faults, a password that fails to convert, and a
// transaction owned by the caller. A recurring rule is that entries already in the list and the
// caller's error text stay as they were, except that a failed transaction start writes the text.
extern "C" void* getLibraryInterface(int code);

namespace {

using krdb::DBfault;

class NasProxySubclients : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        facade.reset(static_cast<AdaptersInterface*>(getLibraryInterface(1)));
        // The quotes in the clear text must survive storing, reading and conversion. The two
        // assertions below make sure this password has the length and the leading '5' that set it
        // apart from the other two.
        legacy = TestPasswordKey::stored("filer 'secret' pass", KRPassword::ENC_LEGACY5);
        ASSERT_GE(legacy.size(), 32u);
        ASSERT_EQ('5', legacy[0]);
        sql("INSERT INTO APP_Client (id, name) VALUES (60, 'proxy'), (61, 'proxy2')");
        sql("INSERT INTO APP_BackupSetName (id, name, status) VALUES (30, 'nas', 0)");
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, "
            "subclientStatus) VALUES (300, 60, 13, 1, 30, 'a', 0), (301, 60, 13, 1, 30, 'b', 0), "
            "(302, 60, 13, 1, 30, 'c', 0), (303, 60, 13, 1, 30, 'd', 2)");
        sql("INSERT INTO AppNASFiler (filerId, filerType, filerName, userName, userPassword) VALUES "
            "(70, 3, 'filer-a', 'admin', '" + legacy + "'), (71, 5, 'filer-b', 'root', '" + kShort + "'), "
            "(72, -2, 'filer-c', 'op', '" + kNotFive + "')");
        // The rows go in as 302, 300, 301, while the results are expected as 300, 301, 302, so
        // returning them in insertion order would fail. Subclient 303 has status 2 and must not
        // appear.
        sql("INSERT INTO AppNASSubclientProxy (subClientId, proxyClientId, filerId) VALUES "
            "(302, 60, 72), (300, 60, 70), (301, 60, 71), (303, 60, 70), (301, 61, 71)");
    }
    // Leaves the password out, since a converted one cannot be compared with a fixed text and is
    // checked separately.
    static std::string row(const nasSubClientConf& e) {
        return std::to_string(e.subClientId) + " " + std::to_string(e.filerType) + " " + std::to_string(e.filerId) +
               " " + e.filerName + " " + e.userName;
    }
    // Each of the two misses one mark of a version-5 password: this one starts with '5' but has
    // only 8 characters, the next has 32 (1 + 31) but starts with '4'.
    const std::string kShort = "5shortpw";
    const std::string kNotFive = "4" + std::string(31, 'Q');
    // As a member it is constructed before SetUp runs and destroyed after TearDown, so it spans
    // every password stored or read in a test.
    TestPasswordKey key;
    std::string legacy;
    std::unique_ptr<AdaptersInterface> facade;
};

TEST_F(NasProxySubclients, entries_follow_the_callers_with_version5_passwords_in_the_strong_form) {
    platform::EvLogCapture log(10);
    // One entry is already in the list, so three appended ones make four, and the first must still
    // be the caller's.
    std::list<nasSubClientConf> list(1);
    list.front().subClientId = 1;
    list.front().userPassword = "caller's";
    std::string err = "caller's text";
    ASSERT_EQ(0, facade->GetTurboNASsubClientsUsingProxyClient(60, list, err, nullptr));
    EXPECT_EQ("caller's text", err);
    ASSERT_EQ(4u, list.size());
    auto it = list.begin();
    EXPECT_EQ(1, it->subClientId);
    EXPECT_EQ("caller's", it->userPassword);
    const struct {
        const char* row;
        std::string stored;
        bool converted;
    } want[] = {
        {"300 3 70 filer-a admin", legacy, true},
        {"301 5 71 filer-b root", kShort, false},
        {"302 -2 72 filer-c op", kNotFive, false},
    };
    for (const auto& w : want) {
        ++it;
        SCOPED_TRACE(w.row);
        EXPECT_EQ(w.row, row(*it));
        if (w.converted) {
            // The strong form is checked by its type and by decrypting it back to the original
            // text, not against an expected string.
            EXPECT_EQ(KRPassword::ENC_STRONG, KRPassword::storedType(it->userPassword.c_str()));
            EXPECT_EQ("filer 'secret' pass", TestPasswordKey::clear(it->userPassword));
        } else {
            EXPECT_EQ(w.stored, it->userPassword);
        }
    }
    // The stored rows are as they were.
    EXPECT_EQ(legacy, queryRows("SELECT userPassword FROM AppNASFiler WHERE filerId = 70").at(0));
    // No password reaches the log, in any form.
    const std::string strong = std::next(list.begin())->userPassword;
    for (const auto& line : log.lines()) {
        for (const std::string& secret : {legacy, strong, std::string("filer 'secret' pass"), kShort, kNotFive})
            EXPECT_EQ(std::string::npos, line.text.find(secret)) << line.text;
    }
}

TEST_F(NasProxySubclients, a_proxy_that_serves_nothing_answers_100_and_leaves_the_list) {
    const struct {
        unsigned int proxy;
        int rc;
        size_t added;
    } cases[] = {{61, 0, 1}, {62, 100, 0}, {(1u << 31) + 61, 100, 0}};
    // Proxy 61 adds one entry, so the list grows from 2 to 3. The last number is 2147483709, which
    // is 61 with the top bit set: losing that bit would find proxy 61 and return 0 instead of 100.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proxy);
        std::list<nasSubClientConf> list(2);
        std::string err = "caller's text";
        EXPECT_EQ(c.rc, facade->GetTurboNASsubClientsUsingProxyClient(c.proxy, list, err, nullptr));
        EXPECT_EQ(2 + c.added, list.size());
        EXPECT_EQ("caller's text", err);
    }
}

// When the second fetch fails, the first row is already in the list and stays there, so a caller
// that gets an error may still hold a partial result.
TEST_F(NasProxySubclients, failures_keep_what_was_appended) {
    const struct {
        const char* what;
        DBfault::Op op;
        int nth;
        size_t appended;
        bool errWritten;  // only the guard writes the caller's text
    } cases[] = {
        {"transaction start", DBfault::Start, 1, 0, true},
        {"open", DBfault::Open, 1, 0, false},
        {"second fetch", DBfault::Fetch, 2, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::list<nasSubClientConf> list;
        std::string err = "caller's text";
        // Armed right before the call, so the count starts with the operation's own steps and not
        // with the set-up's SQL. The reset afterwards keeps a fault from reaching the next case.
        DBfault::failNth(c.op, c.nth, DB_ERR_INJECTED);
        EXPECT_EQ(DB_ERR_INJECTED, facade->GetTurboNASsubClientsUsingProxyClient(60, list, err, nullptr));
        DBfault::reset();
        EXPECT_EQ(c.appended, list.size());
        EXPECT_EQ(c.errWritten, err != "caller's text") << err;
    }
}

TEST_F(NasProxySubclients, a_password_that_cannot_be_converted_is_handed_out_as_stored) {
    std::string altered = legacy;
    // Changing one character in the middle keeps the length and the leading '5', so conversion is
    // still tried and then fails. The call nevertheless returns 0 with all three entries.
    altered[10] = altered[10] == 'A' ? 'B' : 'A';
    sql("UPDATE AppNASFiler SET userPassword = '" + altered + "' WHERE filerId = 70");
    platform::EvLogCapture log(5);
    std::list<nasSubClientConf> list;
    std::string err;
    ASSERT_EQ(0, facade->GetTurboNASsubClientsUsingProxyClient(60, list, err, nullptr));
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(altered, list.front().userPassword);
    EXPECT_TRUE(log.contains("Did not convert property to version 5. Error code [" +
                                 std::to_string(KRPassword::E_CRYPTO) + "]",
                             "AdaptersInterfaceDB::GetTurboNASsubClientsUsingProxyClient"));
}

// The other tests pass null as the transaction; here the helper supplies one. The list and error
// text are created inside the lambda, so each run starts with empty ones.
TEST_F(NasProxySubclients, on_a_callers_transaction_nothing_is_committed_or_changed) {
    expectCallersTransactionKept(path(), {
        {"NAS subclients", [&](DBtran* t) {
             std::list<nasSubClientConf> list;
             std::string err;
             return static_cast<long long>(facade->GetTurboNASsubClientsUsingProxyClient(60, list, err, t));
         }, kReads},
    });
}

}  // namespace
