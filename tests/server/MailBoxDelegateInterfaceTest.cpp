// Mailbox delegates through the object the factory hands out (code 12), on a
// real database: the lookup's filter rule, create, update and remove, GUIDs
// kept to 40 characters, both list forms, the insert-or-update of one entry
// and of a list (with an insert refused as a duplicate), the pair removal
// list, names longer than their column, and a caller's transaction.
#include "../support/TestDatabase.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "server/MailBoxDelegateInterfaceDB.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

extern "C" void* getLibraryInterface(int code);

namespace {

using krdb::DBfault;

class MailBoxDelegateInterfaceTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        delegates.reset(static_cast<MailBoxDelegateInterface*>(getLibraryInterface(12)));
        ASSERT_NE(nullptr, dynamic_cast<MailBoxDelegateInterfaceDB*>(delegates.get()));
    }
    static _MailBoxDelegateInfo entry(unsigned long long client, const std::string& mailboxGuid,
                                      const std::string& delegateGuid, const std::string& info = "details") {
        _MailBoxDelegateInfo e;
        e.exchangeClientId = client;
        e.mailboxUserGUID = mailboxGuid;
        e.mailboxUserName = "mailbox O'Neil " + mailboxGuid;
        e.delegateUserGUID = delegateGuid;
        e.delegateUserName = "delegate " + delegateGuid;
        e.delegateInfo = info;
        return e;
    }
    _MailBoxDelegateInfo created(_MailBoxDelegateInfo e) {
        EXPECT_EQ(0u, delegates->create(e, err, nullptr)) << err;
        EXPECT_GT(e.id, 0u);
        return e;
    }
    long long rowCount() { return queryNumber("SELECT COUNT(*) FROM APP_MailBoxDelegates"); }
    std::vector<std::string> rows() {
        return queryRows("SELECT id, exchangeClientId, mailboxUserGUID, delegateUserGUID, delegateInfo "
                         "FROM APP_MailBoxDelegates ORDER BY id");
    }

    std::unique_ptr<MailBoxDelegateInterface> delegates;
    std::string err = "untouched";
};

TEST_F(MailBoxDelegateInterfaceTest, lookup_takes_the_first_key_the_record_carries) {
    _MailBoxDelegateInfo a = created(entry(5, "m'1", "d1"));
    _MailBoxDelegateInfo b = created(entry(5, "m2", "d'2"));
    _MailBoxDelegateInfo c = created(entry(6, "m3", "d3", ""));
    struct Case {
        const char* what;
        unsigned long long id;
        const char* mailboxGuid;
        const char* delegateGuid;
        unsigned long long client;
        unsigned long long found;
    } cases[] = {
        {"id ignores the GUID", b.id, "m3", "", 0, b.id},
        {"mailbox GUID", 0, "m'1", "d3", 6, a.id},
        {"delegate GUID", 0, "", "d'2", 6, b.id},
        {"client: the smallest id", 0, "", "", 5, a.id},
        {"other client", 0, "", "", 6, c.id},
    };
    for (const Case& k : cases) {
        _MailBoxDelegateInfo r;
        r.id = k.id;
        r.mailboxUserGUID = k.mailboxGuid;
        r.delegateUserGUID = k.delegateGuid;
        r.exchangeClientId = k.client;
        ASSERT_EQ(0u, delegates->lookup(r, err, nullptr)) << k.what << ": " << err;
        EXPECT_EQ(k.found, r.id) << k.what;
        const _MailBoxDelegateInfo& want = k.found == a.id ? a : k.found == b.id ? b : c;
        EXPECT_EQ(want.mailboxUserGUID, r.mailboxUserGUID) << k.what;
        EXPECT_EQ(want.mailboxUserName, r.mailboxUserName) << k.what;
        EXPECT_EQ(want.delegateUserGUID, r.delegateUserGUID) << k.what;
        EXPECT_EQ(want.delegateUserName, r.delegateUserName) << k.what;
        EXPECT_EQ(want.delegateInfo, r.delegateInfo) << k.what;
        EXPECT_EQ(want.exchangeClientId, r.exchangeClientId) << k.what;
    }
    _MailBoxDelegateInfo missing = entry(9, "kept", "");
    missing.id = 999;
    EXPECT_EQ(100u, delegates->lookup(missing, err, nullptr));
    EXPECT_EQ("kept", missing.mailboxUserGUID) << "a row not found leaves the record as it was";
}

TEST_F(MailBoxDelegateInterfaceTest, create_update_and_remove) {
    const std::string longGuid(50, 'g');
    _MailBoxDelegateInfo a = created(entry(5, longGuid, "d1"));
    EXPECT_EQ(std::vector<std::string>({std::to_string(a.id) + " 5 " + std::string(40, 'g') + " d1 details"}), rows())
        << "a 50-character GUID is kept as its first 40";
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_MailBoxDelegates WHERE created <> 0 OR modified <> 0"));

    _MailBoxDelegateInfo changed = entry(7, "m'new", "d'new", "more 'details'");
    changed.id = a.id;
    ASSERT_EQ(0u, delegates->update(changed, err, nullptr)) << err;
    _MailBoxDelegateInfo r;
    r.id = a.id;
    ASSERT_EQ(0u, delegates->lookup(r, err, nullptr)) << err;
    EXPECT_EQ("m'new", r.mailboxUserGUID);
    EXPECT_EQ(changed.mailboxUserName, r.mailboxUserName);
    EXPECT_EQ("d'new", r.delegateUserGUID);
    EXPECT_EQ(changed.delegateUserName, r.delegateUserName);
    EXPECT_EQ("more 'details'", r.delegateInfo);
    EXPECT_EQ(7u, r.exchangeClientId);

    changed.id = 999;
    EXPECT_EQ(100u, delegates->update(changed, err, nullptr));

    created(entry(7, "m2", "d2"));
    created(entry(8, "m3", "d3"));
    err = "untouched";
    EXPECT_EQ(100u, delegates->remove(9, err, nullptr)) << "a client without rows";
    EXPECT_NE("untouched", err);
    EXPECT_EQ(0u, delegates->remove(7, err, nullptr)) << err;
    EXPECT_EQ(1, rowCount());
}

TEST_F(MailBoxDelegateInterfaceTest, both_lists_append_entries_with_id_0) {
    created(entry(5, "m1", "d1"));
    created(entry(6, "m2", "d2"));
    created(entry(5, "m3", "d3"));
    struct Case {
        const char* what;
        bool allRows;
        unsigned long client;
        std::vector<std::string> guids;
    } cases[] = {
        {"all rows", true, 0, {"m1", "m2", "m3"}},
        {"client 0 lists all", false, 0, {"m1", "m2", "m3"}},
        {"one client", false, 5, {"m1", "m3"}},
        {"a client without rows", false, 9, {}},
    };
    for (const Case& k : cases) {
        std::list<_MailBoxDelegateInfo> out(1, entry(1, "already", ""));
        out.front().id = 77;
        unsigned int rc = k.allRows ? delegates->getMailBoxDelegateList(out, err, nullptr)
                                    : delegates->getMailBoxDelegateList(out, k.client, err, nullptr);
        ASSERT_EQ(0u, rc) << k.what << ": " << err;
        ASSERT_EQ(k.guids.size() + 1, out.size()) << k.what;
        EXPECT_EQ(77u, out.front().id) << k.what << ": the list is not cleared";
        std::vector<std::string> guids;
        for (auto it = std::next(out.begin()); it != out.end(); ++it) {
            guids.push_back(it->mailboxUserGUID);
            EXPECT_EQ(0u, it->id) << k.what;
            EXPECT_EQ("details", it->delegateInfo) << k.what;
        }
        EXPECT_EQ(k.guids, guids) << k.what;
    }
}

TEST_F(MailBoxDelegateInterfaceTest, upserts_are_keyed_by_the_mailbox_guid) {
    _MailBoxDelegateInfo a = created(entry(5, "m1", "d1"));

    _MailBoxDelegateInfo again = entry(6, "m1", "d-changed", "changed");
    ASSERT_EQ(0u, delegates->setMailBoxDelegate(again, err, nullptr)) << err;
    EXPECT_EQ(std::vector<std::string>({std::to_string(a.id) + " 6 m1 d-changed changed"}), rows())
        << "the stored GUID's row is rewritten and keeps its id";

    ASSERT_EQ(0u, delegates->setMailBoxDelegate(entry(5, "", "d2"), err, nullptr)) << err;
    ASSERT_EQ(0u, delegates->setMailBoxDelegate(entry(5, "", "d3"), err, nullptr)) << err;
    EXPECT_EQ(3, rowCount()) << "an empty mailbox GUID always inserts";

    const std::vector<std::string> before = rows();
    DBfault::failNth(DBfault::Insert, 1, 101);
    EXPECT_EQ(101u, delegates->setMailBoxDelegate(entry(9, "", "d4", "refused"), err, nullptr));
    EXPECT_EQ(before, rows()) << "a refused insert without a GUID changes no row";

    // The first entry rewrites the stored row, the second (no GUID) is new.
    std::list<_MailBoxDelegateInfo> list = {entry(7, "m1", "d-list", "listed"), entry(7, "", "d5", "fresh")};
    ASSERT_EQ(0u, delegates->setMailBoxDelegateList(list, err, nullptr)) << err;
    auto after = rows();
    ASSERT_EQ(4u, after.size());
    EXPECT_EQ(std::to_string(a.id) + " 7 m1 d-list listed", after[0]);
    EXPECT_EQ(" 7  d5 fresh", after[3].substr(after[3].find(' ')));

    // In a list too, a refused insert without a GUID keeps its code and changes no row.
    DBfault::failNth(DBfault::Insert, 1, 102);
    std::list<_MailBoxDelegateInfo> refused = {entry(7, "", "d6", "refused")};
    EXPECT_EQ(102u, delegates->setMailBoxDelegateList(refused, err, nullptr));
    EXPECT_EQ(after, rows());

    EXPECT_EQ(0u, delegates->setMailBoxDelegateList({}, err, nullptr));
}

TEST_F(MailBoxDelegateInterfaceTest, a_failed_list_write_leaves_none_of_it_stored) {
    DBfault::failNth(DBfault::Insert, 2, DB_ERR_INJECTED, "second insert failed");
    std::list<_MailBoxDelegateInfo> list = {entry(5, "m1", "d1"), entry(5, "m2", "d2")};
    EXPECT_EQ(static_cast<unsigned int>(DB_ERR_INJECTED), delegates->setMailBoxDelegateList(list, err, nullptr));
    EXPECT_NE(std::string::npos, err.find("second insert failed")) << err;
    EXPECT_EQ(0, rowCount());
}

TEST_F(MailBoxDelegateInterfaceTest, the_remove_list_skips_entries_without_a_delegate_and_pairs_not_found) {
    created(entry(5, "m1", "d1"));
    created(entry(5, "m2", "d2"));
    created(entry(5, "m3", "d3"));
    created(entry(6, "m1", "d1"));
    std::list<_MailBoxDelegateInfo> list = {
        entry(5, "m1", "d1"),
        entry(5, "m3", ""),        // no delegate GUID: skipped
        entry(5, "m2", "nobody"),  // not found, in the middle
        entry(5, "m2", "d2"),
        entry(9, "m3", "d3"),      // not found, last: still done
    };
    ASSERT_EQ(0u, delegates->removeMailBoxDelegateList(list, err, nullptr)) << err;
    auto left = queryRows("SELECT exchangeClientId, mailboxUserGUID FROM APP_MailBoxDelegates ORDER BY id");
    EXPECT_EQ(std::vector<std::string>({"5 m3", "6 m1"}), left) << "earlier deletions are committed";
}

TEST_F(MailBoxDelegateInterfaceTest, a_name_longer_than_its_column_is_refused_before_anything_is_written) {
    _MailBoxDelegateInfo a = created(entry(5, "m1", "d1"));
    _MailBoxDelegateInfo fits = entry(5, "m2", "d2");
    fits.delegateUserName = std::string(2048, 'n');
    created(fits);
    _MailBoxDelegateInfo tooLong = entry(5, "m1", "d1", "changed");
    tooLong.mailboxUserName = std::string(2049, 'n');
    tooLong.id = a.id;
    const std::vector<std::string> before = rows();
    EXPECT_NE(0u, delegates->create(tooLong, err, nullptr));
    EXPECT_NE(0u, delegates->update(tooLong, err, nullptr));
    EXPECT_NE(0u, delegates->setMailBoxDelegate(tooLong, err, nullptr));
    EXPECT_NE(0u, delegates->setMailBoxDelegateList({entry(5, "m9", "d9"), tooLong}, err, nullptr));
    EXPECT_EQ(before, rows());
}

TEST_F(MailBoxDelegateInterfaceTest, a_callers_transaction_is_never_committed) {
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    _MailBoxDelegateInfo a = entry(5, "m1", "d1");
    ASSERT_EQ(0u, delegates->create(a, err, &tran)) << err;
    ASSERT_EQ(0u, delegates->setMailBoxDelegate(entry(5, "m2", "d2"), err, &tran)) << err;
    ASSERT_EQ(0u, delegates->setMailBoxDelegateList({entry(5, "m3", "d3")}, err, &tran)) << err;
    ASSERT_EQ(0u, delegates->removeMailBoxDelegateList({entry(5, "m1", "d1")}, err, &tran)) << err;
    std::list<_MailBoxDelegateInfo> seen;
    ASSERT_EQ(0u, delegates->getMailBoxDelegateList(seen, err, &tran)) << err;
    EXPECT_EQ(2u, seen.size()) << "the caller's transaction sees its own writes";
    EXPECT_EQ(0, rowCount());
    ASSERT_EQ(0, tran.rollbackTran());
    EXPECT_EQ(0, rowCount());
}

}  // namespace
