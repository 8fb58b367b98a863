// CA certificate records through the object the factory hands out (code
// 15), on a real database: lookup, create, update, remove, insert-or-update
// with its refusal, lists by each filter field, texts with apostrophes, and
// no certificate or key text in any log line even at trace level 10.
#include "../../support/CallersTransaction.h"
#include "../../support/TestDatabase.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "entities/clients/CACertificateInterfaceDB.h"
#include "event/EvLog.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

// The tests drive one interface object, taken from the factory as a raw pointer, against the
// database that the base fixture prepares for them. Records are built by a small helper, stored
// through create or the insert-or-update call, and read back through lookup or the list helper.
// Create writes the new identity into the record it is given, and later steps select rows by it.
// Return codes carry the outcome: 0 for done, 100 for no matching row, 101 for a refused insert.
// One error text is shared by all calls of a test, so it is reset wherever its content is checked
// afterwards.
extern "C" void* getLibraryInterface(int code);

namespace {

using krdb::DBfault;

// The apostrophe makes a statement fail if the text is pasted in unescaped. The log test searches
// for BEGIN, MIIC and MIIE, so these pieces must stay in step with its list.
const char* const kCert = "-----BEGIN CERT----- MIIC'x";
const char* const kKey = "-----BEGIN KEY----- MIIE'y";

class CACertificateInterfaceTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // The factory returns an untyped pointer, so this cast checks nothing by itself. The
        // dynamic_cast that follows proves which implementation code 15 yields, and the unique_ptr
        // deletes the object after each test.
        cas.reset(static_cast<CACertificateInterface*>(getLibraryInterface(15)));
        ASSERT_NE(nullptr, dynamic_cast<CACertificateInterfaceDB*>(cas.get()));
    }
    // Leaves the id at its default, so a test that wants to address an existing row sets it
    // afterwards. Certificate and key are both strings, and the compiler will not notice if they
    // are swapped.
    static _AppCACertificateInfo record(long certId, const std::string& cert, const std::string& key) {
        _AppCACertificateInfo r;
        r.certId = certId;
        r.cert = cert;
        r.key = key;
        return r;
    }
    // Starts from an empty vector because the call appends to what it is given. EXPECT is used
    // since ASSERT cannot appear in a function that returns a value.
    std::vector<_AppCACertificateInfo> list(const _AppCACertificateInfo& filter) {
        std::vector<_AppCACertificateInfo> out;
        EXPECT_EQ(0, cas->getCACertificateInfoList(filter, out, err, nullptr));
        return out;
    }

    std::unique_ptr<CACertificateInterface> cas;
    std::string err = "untouched";
};

TEST_F(CACertificateInterfaceTest, create_lookup_update_and_remove) {
    _AppCACertificateInfo a = record(7, kCert, kKey);
    ASSERT_EQ(0, cas->create(a, err, nullptr)) << err;
    ASSERT_GT(a.id, 0);
    _AppCACertificateInfo b = record(8, "b cert", "");
    ASSERT_EQ(0, cas->create(b, err, nullptr));

    // The id wins over the certId: {b.id, 7} finds b although 7 belongs to a. With id 0 the certId
    // decides, with both 0 the first record comes back, and the unknown id 999 gives 100.
    struct Case {
        long id, certId;
        int rc;
        long found;
    } cases[] = {{b.id, 7, 0, b.id}, {0, 7, 0, a.id}, {0, 0, 0, a.id}, {999, 0, 100, 0}};
    for (const Case& c : cases) {
        _AppCACertificateInfo r;
        r.id = c.id;
        r.certId = c.certId;
        ASSERT_EQ(c.rc, cas->lookup(r, err, nullptr)) << c.id << "/" << c.certId;
        if (c.rc) continue;
        EXPECT_EQ(c.found, r.id);
        if (c.found == a.id) {
            EXPECT_EQ(kCert, r.cert);
            EXPECT_EQ(kKey, r.key);
        } else {
            EXPECT_EQ("", r.key) << "an empty text reads back empty";
        }
    }

    // The row is chosen by id alone, so even the certId can change, here from 7 to 9.
    _AppCACertificateInfo changed = record(9, "new cert's", "new key's");
    changed.id = a.id;
    ASSERT_EQ(0, cas->update(changed, err, nullptr));
    _AppCACertificateInfo back;
    back.id = a.id;
    ASSERT_EQ(0, cas->lookup(back, err, nullptr));
    EXPECT_EQ(9, back.certId);
    EXPECT_EQ("new cert's", back.cert);
    EXPECT_EQ("new key's", back.key);
    changed.id = 999;
    EXPECT_EQ(100, cas->update(changed, err, nullptr));

    // The update before may have written a text, so the marker is set again. Removing certId 0
    // answers 100 and leaves the text alone.
    err = "untouched";
    EXPECT_EQ(100, cas->remove(0, err, nullptr));
    EXPECT_EQ("untouched", err);
    // Create accepts a second record with certId 9, which the insert-or-update call would refuse.
    // Of three records two carry 9, so one is left after the remove.
    _AppCACertificateInfo twin = record(9, "twin", "twin");
    ASSERT_EQ(0, cas->create(twin, err, nullptr));
    EXPECT_EQ(0, cas->remove(9, err, nullptr));
    EXPECT_EQ(1u, list(_AppCACertificateInfo()).size()) << "every record of the certId goes";
    EXPECT_EQ(100, cas->remove(9, err, nullptr));
}

TEST_F(CACertificateInterfaceTest, set_inserts_updates_or_refuses_and_answers_101) {
    _AppCACertificateInfo first = record(0, "c0", "k0");
    EXPECT_EQ(0, cas->setCACertificateInfo(first, err, nullptr)) << "id and certId 0 insert into an empty table";
    // The same call succeeded a line earlier on the empty table. Now a record is there, so neither
    // an id nor a certId to go by means refusal.
    EXPECT_EQ(101, cas->setCACertificateInfo(record(0, "c", "k"), err, nullptr));
    EXPECT_EQ("Error, certificate already exists", err);
    EXPECT_EQ(0, cas->setCACertificateInfo(record(5, kCert, kKey), err, nullptr)) << "a new certId inserts";
    err = "untouched";
    EXPECT_EQ(101, cas->setCACertificateInfo(record(5, "other", "other"), err, nullptr));
    std::vector<_AppCACertificateInfo> five = list(record(5, "", ""));
    ASSERT_EQ(1u, five.size());
    EXPECT_EQ(kCert, five[0].cert) << "the refused call changed nothing";

    // A known id turns the call into an update, which also moves the record from certId 5 to 6.
    _AppCACertificateInfo byId = record(6, "replaced's", "k6");
    byId.id = five[0].id;
    EXPECT_EQ(0, cas->setCACertificateInfo(byId, err, nullptr));
    std::vector<_AppCACertificateInfo> after = list(record(6, "", ""));
    ASSERT_EQ(1u, after.size());
    EXPECT_EQ(five[0].id, after[0].id);
    EXPECT_EQ("replaced's", after[0].cert);

    // An id that matches no row does not fail the call. As certId 11 is new, the record is
    // inserted and the given 777 is dropped.
    _AppCACertificateInfo unknownId = record(11, "c11", "k11");
    unknownId.id = 777;
    EXPECT_EQ(0, cas->setCACertificateInfo(unknownId, err, nullptr));
    std::vector<_AppCACertificateInfo> eleven = list(record(11, "", ""));
    ASSERT_EQ(1u, eleven.size());
    EXPECT_NE(777, eleven[0].id) << "inserted under a new identity";
}

TEST_F(CACertificateInterfaceTest, two_threads_storing_one_certid_give_one_record_and_one_101) {
    int results[2] = {-1, -1};
    // Each thread has its own interface object and error text and writes its own array element, so
    // the only thing they compete for is the database.
    auto run = [&](int i) {
        std::unique_ptr<CACertificateInterface> own(static_cast<CACertificateInterface*>(getLibraryInterface(15)));
        std::string e;
        results[i] = own->setCACertificateInfo(record(12, "c", "k"), e, nullptr);
    };
    std::thread t1(run, 0), t2(run, 1);
    t1.join();
    t2.join();
    // One success and one refusal add up to 0 + 101. Two inserts would give 0 and two refusals
    // 202.
    EXPECT_EQ(101, results[0] + results[1]) << results[0] << " " << results[1];
    EXPECT_EQ(1u, list(record(12, "", "")).size());
}

TEST_F(CACertificateInterfaceTest, lists_filter_by_the_first_set_field) {
    _AppCACertificateInfo a = record(1, "cert a's", "key a's"), b = record(2, "cert b", "key b"),
                          c = record(2, "cert c", "key a's");
    ASSERT_EQ(0, cas->create(a, err, nullptr));
    ASSERT_EQ(0, cas->create(b, err, nullptr));
    ASSERT_EQ(0, cas->create(c, err, nullptr));
    // Only the first set field counts, in the order certId, cert, key. The third filter pairs the
    // certificate of a with the key of b and still finds a, so the key was ignored.
    struct Case {
        _AppCACertificateInfo filter;
        std::vector<long> ids;
    } cases[] = {
        {_AppCACertificateInfo(), {a.id, b.id, c.id}},
        {record(2, "", ""), {b.id, c.id}},
        {record(0, "cert a's", "key b"), {a.id}},
        {record(0, "", "key a's"), {a.id, c.id}},
    };
    for (const Case& k : cases) {
        // The vector starts with one element to show that results are appended. The loop below
        // therefore begins at 1.
        std::vector<_AppCACertificateInfo> out(1);
        ASSERT_EQ(0, cas->getCACertificateInfoList(k.filter, out, err, nullptr));
        std::vector<long> ids;
        for (size_t i = 1; i < out.size(); ++i) ids.push_back(out[i].id);
        EXPECT_EQ(k.ids, ids) << k.filter.certId << " " << k.filter.cert << " " << k.filter.key;
    }
}

TEST_F(CACertificateInterfaceTest, no_log_line_holds_a_certificate_or_a_key) {
    platform::EvLogCapture cap(10);
    _AppCACertificateInfo a = record(3, kCert, kKey);
    ASSERT_EQ(0, cas->create(a, err, nullptr));
    // The copy keeps the id that create filled in, so the update and the insert-or-update call
    // both reach the same row.
    _AppCACertificateInfo changed = a;
    changed.cert = "CERT-TEXT-2";
    changed.key = "KEY-TEXT-2";
    ASSERT_EQ(0, cas->update(changed, err, nullptr));
    ASSERT_EQ(0, cas->setCACertificateInfo(changed, err, nullptr));
    list(record(0, "CERT-TEXT-2", ""));
    list(record(0, "", "KEY-TEXT-2"));
    // Makes the next update fail, so that the lines written on the error path are searched too.
    // The new key still contains KEY-TEXT, which the search covers.
    DBfault::failNth(DBfault::Update, 1, DB_ERR_INJECTED, "update failed");
    changed.key = "KEY-TEXT-3";
    EXPECT_EQ(DB_ERR_INJECTED, cas->update(changed, err, nullptr));
    // With nothing captured the loop below would pass without checking a line.
    ASSERT_FALSE(cap.lines().empty());
    for (const auto& line : cap.lines())
        for (const char* secret : {"BEGIN", "CERT-TEXT", "KEY-TEXT", "MIIC", "MIIE"})
            EXPECT_EQ(std::string::npos, line.text.find(secret)) << line.text;
    // Proves that the list by certificate was logged with a placeholder, not merely left out.
    EXPECT_TRUE(cap.contains("cert[...]"));
}

TEST_F(CACertificateInterfaceTest, a_callers_transaction_is_never_committed) {
    _AppCACertificateInfo a = record(4, "c", "k");
    // The certId 5 differs from the 4 of the created record, so the second call inserts whether or
    // not that first row is still there.
    expectCallersTransactionKept(path(), {
        {"create", [&](DBtran* t) { return cas->create(a, err, t); }},
        {"setCACertificateInfo", [&](DBtran* t) { return cas->setCACertificateInfo(record(5, "c5", "k5"), err, t); }},
    });
}

}  // namespace
