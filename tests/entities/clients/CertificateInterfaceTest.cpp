// Client certificates through the object the factory hands out (code 16),
// on a real database: lookup, create, update, remove, the list filters,
// pruning of a small authority tree, counting, status changes (the all-zero
// selector refused), and the simple connection called alone and while the
// thread holds a transaction.
#include "../../support/CallersTransaction.h"
#include "../../support/TestDatabase.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "db/layer/KRSimpleDBConnObject.h"
#include "entities/clients/CertificateInterfaceDB.h"
#include "event/EvLog.h"
#include "util/Settings.h"

#include <ctime>
#include <memory>
#include <string>
#include <vector>

// The tests call the certificate interface obtained from the factory and then check the table with
// plain SQL, so a fault in the reading methods cannot hide one in the writing methods.
// Single-record calls, lists and status changes take the caller's record as a selector in which
// zero means that a field is not set. Pruning and counting go through a simple connection whose
// source and permissions come from settings, and they must also work while the thread has a
// transaction open. The settings test changes values that other connections read, so it removes
// them again before it ends.
extern "C" void* getLibraryInterface(int code);

namespace {

using krdb::DBfault;

class CertificateInterfaceTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        certs.reset(static_cast<CertificateInterface*>(getLibraryInterface(16)));
        // Points into the object that certs owns and must not be deleted. The null check proves
        // that code 16 yields this implementation.
        impl = dynamic_cast<CertificateInterfaceDB*>(certs.get());
        ASSERT_NE(nullptr, impl);
    }
    // Reduces records to their certIds in list order, so a comparison checks both the selection
    // and the sequence.
    static std::vector<long> ids(const std::vector<_AppCertificateInfo>& v) {
        std::vector<long> out;
        for (const auto& c : v) out.push_back(c.certId);
        return out;
    }

    std::unique_ptr<CertificateInterface> certs;
    CertificateInterfaceDB* impl = nullptr;
    std::string err = "untouched";
    // One day after the fixture is built, which keeps a certificate unexpired for the whole test.
    // GoogleTest builds a new fixture for each test, so the value is never stale.
    const long future = static_cast<long>(time(nullptr)) + 86400;
};

TEST_F(CertificateInterfaceTest, create_lookup_update_and_remove_one_certificate) {
    _AppCertificateInfo a;
    a.clientId = 5;
    a.authority = 0;
    a.expiration = future;
    a.status = 2;
    ASSERT_EQ(0, certs->create(a, err, nullptr)) << err;
    ASSERT_GT(a.certId, 0);
    // The test sets neither created nor origOVId, yet the stored row has a creation time and
    // origOVId 2.
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM App_ClientCerts WHERE created > 0 AND origOVId = 2"));
    // The copy also carries the certId of a, but create stores a second row and overwrites that
    // field with the new identity. A creation time that is already set, here 1234, is kept.
    _AppCertificateInfo b = a;
    b.created = 1234;
    ASSERT_EQ(0, certs->create(b, err, nullptr));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM App_ClientCerts WHERE created = 1234"));

    // The clientId wins over the certId: {b.certId, 5} returns a, the first of the two
    // certificates of client 5. Without a clientId the certId decides, and with neither the first
    // row comes back.
    struct Case {
        long certId, clientId;
        int rc;
        long found;
    } cases[] = {{b.certId, 5, 0, a.certId}, {b.certId, 0, 0, b.certId}, {0, 0, 0, a.certId}, {0, 77, 100, 0}};
    for (const Case& c : cases) {
        _AppCertificateInfo r;
        r.certId = c.certId;
        r.clientId = c.clientId;
        err = "untouched";
        ASSERT_EQ(c.rc, certs->lookup(r, err, nullptr)) << c.certId << "/" << c.clientId;
        if (c.rc == 0) EXPECT_EQ(c.found, r.certId);
        else EXPECT_EQ("No data found", err);
    }

    // Update stores authority and status but not created or origOVId. The query below still finds
    // 1234 and 2 although the record says 999 and 44.
    b.authority = a.certId;
    b.status = 7;
    b.created = 999;
    b.origOVId = 44;
    ASSERT_EQ(0, certs->update(b, err, nullptr));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM App_ClientCerts WHERE certId = " + std::to_string(b.certId) +
                       " AND authority = " + std::to_string(a.certId) + " AND status = 7 AND created = 1234 AND "
                       "origOVId = 2"));
    _AppCertificateInfo missing;
    missing.certId = 9999;
    EXPECT_EQ(100, certs->update(missing, err, nullptr));

    err = "untouched";
    // A certId of 0 gives 100 without an error text, while a real certId whose row is gone gives
    // 100 with one.
    EXPECT_EQ(100, certs->remove(0, err, nullptr));
    EXPECT_EQ("untouched", err);
    EXPECT_EQ(0, certs->remove(static_cast<unsigned long>(b.certId), err, nullptr));
    EXPECT_EQ(100, certs->remove(static_cast<unsigned long>(b.certId), err, nullptr));
    EXPECT_EQ("No data found", err);
}

TEST_F(CertificateInterfaceTest, list_filters_join_their_terms_and_append) {
    sql("INSERT INTO App_ClientCerts (certId, clientId, authority, created, expiration, status, origOVId) VALUES "
        "(1, 0, 1, 1, 0, 0, 2), (2, 5, 1, 1, 0, 0, 2), (3, 5, 1, 1, 0, 1, 2), (4, 6, 2, 1, 0, 0, 2)");
    // Set fields are joined with AND, and zero drops the term: {0, 5, 0, 1} returns row 3 as well,
    // although its status is 1. It follows that status 0 cannot be asked for. A filter that
    // matches nothing, such as authority 9, still answers 0.
    struct Case {
        long certId, clientId, status, authority;
        std::vector<long> found;
    } cases[] = {
        {0, 0, 0, 0, {1, 2, 3, 4}}, {0, 5, 0, 1, {2, 3}}, {0, 5, 1, 0, {3}}, {4, 0, 0, 0, {4}}, {0, 0, 0, 9, {}},
    };
    for (const Case& c : cases) {
        _AppCertificateInfo filter;
        filter.certId = c.certId;
        filter.clientId = c.clientId;
        filter.status = c.status;
        filter.authority = c.authority;
        std::vector<_AppCertificateInfo> out(1);  // results are appended after what is there
        ASSERT_EQ(0, certs->getCertificateInfoList(filter, out, err, nullptr));
        // The leading 0 is the certId of the default element that was in the vector before the
        // call.
        std::vector<long> expected{0};
        expected.insert(expected.end(), c.found.begin(), c.found.end());
        EXPECT_EQ(expected, ids(out));
    }
}

TEST_F(CertificateInterfaceTest, prune_takes_expired_authorities_children_and_orphaned_texts_in_one_call) {
    const std::string f = std::to_string(future);
    // 1 a live self-signed root; 2 expired root; 3 child of 2; 4 grandchild
    // of 2 (through 3); 5 child of 1; 6 authority 0; 7 names a missing row.
    sql("INSERT INTO App_ClientCerts (certId, clientId, authority, created, expiration, status) VALUES "
        "(1, 0, 1, 1, " + f + ", 0), (2, 0, 2, 1, 10, 0), (3, 0, 2, 1, " + f + ", 0), (4, 0, 3, 1, " + f + ", 0), "
        "(5, 0, 1, 1, " + f + ", 0), (6, 0, 0, 1, " + f + ", 0), (7, 0, 70, 1, " + f + ", 0);"
        "INSERT INTO App_CACerts (certId, cert, certKey) VALUES (1, 'c1', 'k1'), (2, 'c2', 'k2'), (3, 'c3', 'k3')");
    err = "untouched";
    // Row 2 goes because it expired, 3 because its authority is 2, and 6 and 7 because their
    // authority has no row. Row 4 survives this call since its authority 3 was still there when it
    // was judged. Success leaves the error text alone.
    ASSERT_EQ(0, certs->pruneCertificates(err, nullptr));
    EXPECT_EQ("untouched", err);
    // The two counts belong together: the first says that 1, 4 and 5 are still there, the second
    // that nothing else is.
    EXPECT_EQ(3, queryNumber("SELECT COUNT(*) FROM App_ClientCerts WHERE certId IN (1, 4, 5)"));
    EXPECT_EQ(3, queryNumber("SELECT COUNT(*) FROM App_ClientCerts"));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM App_CACerts")) << "only the text of the live root stays";
    // With row 3 gone, row 4 names a missing authority and is taken now, which leaves 1 and 5. A
    // deeper tree needs one call for each level.
    ASSERT_EQ(0, certs->pruneCertificates(err, nullptr));
    EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM App_ClientCerts")) << "the grandchild goes on the next call";
}

TEST_F(CertificateInterfaceTest, prune_and_count_run_alone_and_inside_the_threads_transaction) {
    sql("INSERT INTO App_ClientCerts (certId, clientId, authority, created, expiration, status) VALUES "
        "(1, 5, 1, 1, " + std::to_string(future) + ", 0), (2, 5, 1, 1, 10, 0), (3, 6, 1, 1, " +
        std::to_string(future) + ", 1), (4, 5, 1, 1, " + std::to_string(future) + ", 10)");
    // Zero leaves a selector out. Client 6 has only the certificate of status 1, so its count is
    // 0, and a selector without any match gives a count of 0 with return code 0 rather than 100.
    struct Case {
        int clientId, authority, n;
    } cases[] = {{0, 0, 2}, {5, 0, 2}, {6, 0, 0}, {0, 1, 2}, {5, 9, 0}};
    for (const Case& c : cases) {
        // Starts at -1 so that an expected 0 must have been written by the call.
        int n = -1;
        ASSERT_EQ(0, certs->countActiveCertificates(c.clientId, c.authority, &n, nullptr));
        EXPECT_EQ(c.n, n) << c.clientId << "/" << c.authority;
    }
    // The prune writes while this transaction is open. On a connection of its own it could be held
    // up by the very thread that is waiting for it.
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    std::string e;
    ASSERT_EQ(0, certs->pruneCertificates(e, &tran)) << "runs in the thread's transaction instead of waiting";
    int n = -1;
    // The count sees the uncommitted prune: client 5 had 2 before and has 1 now.
    ASSERT_EQ(0, certs->countActiveCertificates(5, 0, &n, &tran));
    EXPECT_EQ(1, n);
    ASSERT_EQ(0, tran.rollbackTran());
    EXPECT_EQ(4, queryNumber("SELECT COUNT(*) FROM App_ClientCerts")) << "the prune went with the rollback";
}

TEST_F(CertificateInterfaceTest, status_changes_skip_certificates_already_in_the_status) {
    sql("INSERT INTO App_ClientCerts (certId, clientId, authority, created, expiration, status) VALUES "
        "(1, 5, 1, 1, 0, 0), (2, 5, 1, 1, 0, 1), (3, 6, 2, 1, 0, 0), (4, 0, 0, 1, 0, 0)");
    // Client 5 has row 1 in status 0 and row 2 already in status 1. The first call changes only
    // row 1, and the second finds nothing left to change and answers 100.
    _AppCertificateInfo byClient;
    byClient.clientId = 5;
    EXPECT_EQ(0, certs->revokeCertificates(byClient, err, nullptr));
    EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM App_ClientCerts WHERE clientId = 5 AND status = 1"));
    EXPECT_EQ(100, certs->revokeCertificates(byClient, err, nullptr)) << "all revoked already";
    EXPECT_EQ("No data found", err);
    _AppCertificateInfo byAuthority;
    byAuthority.authority = 2;
    EXPECT_EQ(0, certs->markCertificatesUninstalled(byAuthority, err, nullptr));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM App_ClientCerts WHERE certId = 3 AND status = 10"));

    // Row 4 has client 0 and authority 0, so reading the zeros as values would hit it. The call is
    // refused with an error text instead, and the text is cleared first so that the check proves
    // it was written.
    _AppCertificateInfo none;
    err.clear();
    EXPECT_EQ(DB_ERR_BAD_CALL, certs->revokeCertificates(none, err, nullptr));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM App_ClientCerts WHERE certId = 4 AND status = 0"))
        << "the certificate of authority 0 is untouched";
}

TEST_F(CertificateInterfaceTest, the_simple_connection_reads_its_settings) {
    sql("INSERT INTO App_ClientCerts (certId, status) VALUES (1, 0)");
    platform::Settings::set("Database", "pACCESS", "read");
    // The setters take the names of settings, not the values. The connection looks up the source
    // and the access mode under these names.
    KRSimpleDBConnObject c;
    c.setRegValueDSNSource("sConnection");
    c.setRegValueDSNPermissions("pACCESS");
    EXPECT_NE(0, c.execQuery("DELETE FROM App_ClientCerts", false, false)) << "a read-only connection";
    EXPECT_EQ(0, c.execQuery("SELECT COUNT(*) FROM App_ClientCerts", false, false)) << c.getErrorText();
    int n = -1;
    // Fetches the result of the SELECT that ran just before on the same object, so the order of
    // the two calls matters.
    EXPECT_EQ(0, c.getSingleRowIntResult(&n));
    EXPECT_EQ(1, n);
    // Removed before the next connection is tried, so that the failure there comes from the path
    // alone.
    platform::Settings::unset("Database", "pACCESS");
    platform::Settings::set("Database", "sConnection", "/nonexistent-dir/none.db");
    KRSimpleDBConnObject elsewhere;
    elsewhere.setRegValueDSNSource("sConnection");
    // The bad path shows up when the first query runs, and the text names the setting to look at.
    EXPECT_EQ(DB_ERR_CANNOT_OPEN_DB, elsewhere.execQuery("SELECT 1", false, false));
    EXPECT_NE(std::string::npos, elsewhere.getErrorText().find("[Database] sConnection"))
        << elsewhere.getErrorText();
    {
        // The certificate count and pruning that use it: the failure with
        // its text, written to the log whatever the level.
        platform::EvLogCapture log(0);
        // Cleared so that the text found below must come from the prune and not from an earlier
        // call.
        err.clear();
        EXPECT_EQ(DB_ERR_CANNOT_OPEN_DB, certs->pruneCertificates(err, nullptr));
        EXPECT_NE(std::string::npos, err.find("[Database] sConnection")) << err;
        EXPECT_TRUE(log.contains("[Database] sConnection", "CertificateInterfaceDB::pruneCertificates"));
        int count = -1;
        EXPECT_EQ(DB_ERR_CANNOT_OPEN_DB, certs->countActiveCertificates(0, 0, &count, nullptr));
        EXPECT_TRUE(log.contains("[Database] sConnection", "CertificateInterfaceDB::countActiveCertificates"));
    }
    // Without this, later connections that read the setting would get the unusable path too.
    platform::Settings::unset("Database", "sConnection");
    // This object never ran a query successfully, so there is no row to hand out even though the
    // setting is gone.
    EXPECT_EQ(100, elsewhere.getSingleRowIntResult(&n));
}

TEST_F(CertificateInterfaceTest, a_callers_transaction_is_never_committed) {
    _AppCertificateInfo a;
    a.clientId = 5;
    std::vector<_AppCertificateInfo> out;
    // The list is marked as a call that only reads, and its vector outlives the helper so that its
    // content can be checked afterwards.
    expectCallersTransactionKept(path(), {
        {"create", [&](DBtran* t) { return certs->create(a, err, t); }},
        {"list", [&](DBtran* t) { return certs->getCertificateInfoList(_AppCertificateInfo(), out, err, t); }, kReads},
    });
    EXPECT_EQ(1u, out.size()) << "the list in the transaction holds its new row";
}

}  // namespace
