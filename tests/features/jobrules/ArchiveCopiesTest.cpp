// Archive copies and virtual-server links on a real database: the snapshot
// flag, the copy chosen for an archive file, the parent lookup of a child
// archive file and the archive-file and job links.
#include "../../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBtran.h"
#include "event/EvLog.h"

#include <memory>
#include <string>
#include <vector>

// Runs the archive-copy and link methods of AdaptersInterfaceDB against real tables. The tests put
// rows in place with raw SQL or the setters, call the facade, then check the return code, the
// in/out arguments, the error text and the stored rows. Code 0 means done, 100 means no row
// matched, and 2000099 is what an injected database fault comes back as. Faults are armed just
// before the call they are meant for, because they count operations from that moment.
extern "C" void* getLibraryInterface(int code);

namespace {

class ArchiveCopies : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // The void pointer is first turned back into the AdaptersInterface base and only then cast
        // down, since a void pointer carries no type that could adjust the address. The unique_ptr
        // owns the object, so a test gets its own facade.
        facade.reset(static_cast<AdaptersInterfaceDB*>(static_cast<AdaptersInterface*>(getLibraryInterface(1))));
    }
    // Copy `id` numbered `copy` in archive group `group`.
    void copy(int id, int copy, int group = 1, int snap = 0) {
        // The id and the copy number are different things: other tables refer to the id, while the
        // number ranks the copies. In copy(9, 1) id 9 has number 1 and ranks before id 7 with
        // number 2.
        sql("INSERT INTO archGroupCopy (id, archGroupId, copy, isSnapCopy) VALUES (" + std::to_string(id) + "," +
            std::to_string(group) + "," + std::to_string(copy) + "," + std::to_string(snap) + ")");
    }
    void holds(int file, int copyId, int orvane = 2) {
        sql("INSERT INTO archFileCopy (archFileId, orvaneId, archCopyId) VALUES (" + std::to_string(file) + "," +
            std::to_string(orvane) + "," + std::to_string(copyId) + ")");
    }
    // The arguments are not in column order: copyId comes third here but last in the row. The guid
    // goes between quotes as it is, so it must not contain an apostrophe.
    void afLink(int parent, int child, int copyId, const std::string& guid, int orvane = 2, int flags = 0) {
        sql("INSERT INTO archVSAAppAFLink (ParentIndexAFId, childAFId, orvaneId, flags, VMGUID, mountVMGUID, copyId) "
            "VALUES (" + std::to_string(parent) + "," + std::to_string(child) + "," + std::to_string(orvane) + "," +
            std::to_string(flags) + ",'" + guid + "','m'," + std::to_string(copyId) + ")");
    }
    std::unique_ptr<AdaptersInterfaceDB> facade;
    // Shared by the calls of one test. Some results leave it untouched, so it is cleared before a
    // check that depends on its text.
    std::string err;
};

TEST_F(ArchiveCopies, isSnapCopy_reads_the_copys_flag) {
    // The flag is stored as 2, not 1, to show that a value other than 1 also reads as true.
    copy(1, 1, 1, 2);
    copy(2, 2, 1, 0);
    bool snap = false;
    ASSERT_EQ(0u, facade->isSnapCopy(1, err, snap, nullptr));
    EXPECT_TRUE(snap);
    ASSERT_EQ(0u, facade->isSnapCopy(2, err, snap, nullptr));
    EXPECT_FALSE(snap);
    // Set to true first, so that a call writing false for the missing copy 3 would be noticed.
    snap = true;
    EXPECT_EQ(100u, facade->isSnapCopy(3, err, snap, nullptr));
    EXPECT_TRUE(snap) << "untouched";
    EXPECT_EQ("", err);
}

TEST_F(ArchiveCopies, the_copy_chosen_for_an_archive_file) {
    // Ids and numbers run in opposite directions here, so ranking by id would give other results.
    // With holders 7 and 9, copy 9 wins through its number 1 although 7 is the smaller id. Copies
    // 11 and 12 both have number 1, and 11 wins although it was inserted second.
    copy(5, 3);
    copy(7, 2);
    copy(9, 1);
    copy(11, 1, 2);
    copy(12, 1, 3);
    const struct {
        const char* what;
        std::vector<int> holders;  // copies holding file 40, in insertion order
        int proposed;
        unsigned rc;
        int chosen;
    } cases[] = {
        {"the proposed copy holds it", {5}, 5, 0, 5},
        {"the lowest copy number", {7, 9}, 5, 0, 9},
        {"equal numbers: the smaller id", {12, 11}, 5, 0, 11},
        {"the proposed copy comes after others", {7, 9, 12}, 12, 0, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sql("DELETE FROM archFileCopy");
        for (int h : c.holders) holds(40, h);
        // The argument works both ways: it carries the proposed copy in and the chosen copy out,
        // so it is set anew for each case.
        int id = c.proposed;
        EXPECT_EQ(c.rc, facade->GetAvailableCopyIdForAFileId(40, id, err, nullptr));
        EXPECT_EQ(c.chosen, id);
    }
    // The proposed copy holds the file: archGroupCopy is not read.
    sql("DELETE FROM archFileCopy");
    holds(40, 5);
    // A second open would fail, so a result of 0 proves that one read was enough.
    krdb::DBfault::failNth(krdb::DBfault::Open, 2);
    int id = 5;
    EXPECT_EQ(0u, facade->GetAvailableCopyIdForAFileId(40, id, err, nullptr));
    // The armed fault was not used up and would otherwise hit the next read.
    krdb::DBfault::reset();

    // No row: the empty list is refused by the database with its text.
    id = 5;
    err.clear();
    platform::EvLogCapture cap(10);
    const unsigned rc = facade->GetAvailableCopyIdForAFileId(41, id, err, nullptr);
    // Neither 0 nor 100: the caller must be able to tell this failure from a plain missing row.
    EXPECT_NE(0u, rc);
    EXPECT_NE(100u, rc);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(5, id);
    EXPECT_TRUE(cap.contains("Failed to get one row from archGroupCopy table"));

    // A failing scan is returned with its text; the copy stays.
    holds(42, 7);
    // Two holders are needed so that there is a second fetch to fail. Copy 7 may already have been
    // read by then, yet the proposed 5 must not be replaced by a half-finished choice.
    holds(42, 9);
    krdb::DBfault::failNth(krdb::DBfault::Fetch, 2);
    err.clear();
    id = 5;
    EXPECT_EQ(2000099u, facade->GetAvailableCopyIdForAFileId(42, id, err, nullptr));
    EXPECT_EQ(5, id);
    EXPECT_FALSE(err.empty());
}

TEST_F(ArchiveCopies, the_lookup_finds_the_parent_and_its_copy) {
    copy(3, 1);
    copy(4, 2);
    copy(5, 3);
    holds(70, 3);  // the parent index file 70 is held by copy 3
    holds(70, 5);
    afLink(70, 80, 5, "vm-a");
    VSAAFLinkInfo link{};
    link.childAFId = 80;
    link.copyId = 5;
    link.orvaneId = 2;
    // Old text is planted to show that a successful lookup empties the error string.
    err = "old";
    ASSERT_EQ(0u, facade->LookupVSAAFLink(link, err, nullptr));
    EXPECT_EQ(70, link.parentIndexAFId);
    EXPECT_EQ("vm-a", link.VMGUID);
    EXPECT_EQ(5, link.copyId);
    // Copies 3 and 5 both hold file 70, and copy 3 has the lower number. Copy 5 is still reported
    // because the asked copy takes precedence over the ranking.
    EXPECT_EQ(5, link.parentCopyId) << "the asked copy holds the parent";
    EXPECT_EQ("", err);

    // Links on copies 3 and 5, asked for copy 4: the one on copy 3.
    afLink(70, 80, 3, "vm-a");
    // copyId was an output of the last call too, so it is set again. With no link on copy 4 the
    // lookup falls back to the links on 3 and 5, takes copy 3 with number 1, and overwrites the 4.
    link.copyId = 4;
    platform::EvLogCapture cap(10);
    ASSERT_EQ(0u, facade->LookupVSAAFLink(link, err, nullptr));
    EXPECT_TRUE(cap.contains("CopyId [4] doesn't exists, checking for available copy."));
    EXPECT_EQ(3, link.copyId);
    EXPECT_EQ(3, link.parentCopyId);

    // No link: 100, outputs and err untouched.
    VSAAFLinkInfo none{};
    none.childAFId = 81;
    none.copyId = 5;
    none.orvaneId = 2;
    // Values a lookup would not produce here, so that any write to the outputs shows up.
    none.parentIndexAFId = -9;
    none.VMGUID = "kept";
    err.clear();
    EXPECT_EQ(100u, facade->LookupVSAAFLink(none, err, nullptr));
    EXPECT_EQ(-9, none.parentIndexAFId);
    EXPECT_EQ("kept", none.VMGUID);
    EXPECT_EQ(5, none.copyId);
    EXPECT_EQ("", err);
}

TEST_F(ArchiveCopies, the_lookup_reports_a_failing_read_of_the_available_copy) {
    copy(3, 1);
    holds(70, 3);
    afLink(70, 80, 3, "vm-a");
    VSAAFLinkInfo link{};
    link.childAFId = 80;
    link.copyId = 4;  // no link on copy 4: the second read looks for any copy
    link.orvaneId = 2;
    link.VMGUID = "kept";
    err.clear();
    // The first open, for copy 4, succeeds and finds nothing; the second, for any available copy,
    // fails. The result must be the fault's code, not the 100 of a missing link.
    krdb::DBfault::failNth(krdb::DBfault::Open, 2);
    EXPECT_EQ(2000099u, facade->LookupVSAAFLink(link, err, nullptr));
    EXPECT_NE("", err) << "the failure's text is handed back";
    EXPECT_EQ("kept", link.VMGUID);
    EXPECT_EQ(4, link.copyId);
}

TEST_F(ArchiveCopies, setVSAAFLink_inserts_once_then_updates_the_flags) {
    VSAAFLinkInfo link{};
    link.parentIndexAFId = 70;
    link.childAFId = 80;
    link.copyId = 3;
    link.orvaneId = 2;
    link.flags = 1;
    // The apostrophe must survive both the insert and the search condition, or the second call
    // could not find the row.
    link.VMGUID = "vm-o'brien";
    ASSERT_EQ(0u, facade->setVSAAFLink(link, err, nullptr)) << err;
    link.flags = 6;
    ASSERT_EQ(0u, facade->setVSAAFLink(link, err, nullptr)) << err;
    // One row after two calls, with flags 6: the new value replaces the old 1, since combining the
    // bits would give 7. The two blanks before the final 3 enclose an empty mountVMGUID.
    EXPECT_EQ(std::vector<std::string>({"70 80 2 6 vm-o'brien  3"}),
              queryRows("SELECT ParentIndexAFId, childAFId, orvaneId, flags, VMGUID, mountVMGUID, copyId FROM "
                        "archVSAAppAFLink"));
    // A GUID longer than the column: cut the same way in the row and the
    // condition, so the second call finds the row.
    link.VMGUID = std::string(1100, 'g');
    link.childAFId = 81;
    ASSERT_EQ(0u, facade->setVSAAFLink(link, err, nullptr)) << err;
    link.flags = 9;
    ASSERT_EQ(0u, facade->setVSAAFLink(link, err, nullptr)) << err;
    // The 1100 characters are stored as 1024. A condition using the uncut text would match
    // nothing, and flags 9 would not reach this row.
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM archVSAAppAFLink WHERE childAFId = 81 AND flags = 9 AND "
                             "LENGTH(VMGUID) = 1024"));
    // Child 0, no GUID, copy 0: every link of the parent takes the flags.
    afLink(70, 82, 4, "vm-b");
    afLink(71, 83, 4, "vm-c");
    VSAAFLinkInfo all{};
    all.parentIndexAFId = 70;
    all.orvaneId = 2;
    all.flags = 12;
    ASSERT_EQ(0u, facade->setVSAAFLink(all, err, nullptr));
    // The three rows are children 80, 81 and 82 of parent 70. Child 83 belongs to parent 71 and
    // keeps flags 0, and the count of four below shows that nothing was inserted.
    EXPECT_EQ(3, queryNumber("SELECT COUNT(*) FROM archVSAAppAFLink WHERE flags = 12"));
    EXPECT_EQ(4, queryNumber("SELECT COUNT(*) FROM archVSAAppAFLink"));
}

TEST_F(ArchiveCopies, setVSAJobLink_matches_by_its_conditions) {
    // Builds a new structure for each call, so no field carries over from the one before. Without
    // a tran argument the facade gets null.
    auto set = [&](long long parent, long long child, int parentApp, int childApp, int flags, void* tran = nullptr) {
        VSAJobLinkInfo l;
        l.parentJobId = parent;
        l.childJobId = child;
        l.parentAppId = parentApp;
        l.childAppId = childApp;
        l.flags = flags;
        return facade->setVSAJobLink(l, err, tran);
    };
    ASSERT_EQ(0u, set(10, 11, 5, -3, 1));
    ASSERT_EQ(0u, set(10, 11, 5, -3, 2)) << "found again: the negative child application counts";
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM JMVSAAppJobLink"));
    ASSERT_EQ(0u, set(10, 12, 5, -3, 3));
    EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM JMVSAAppJobLink")) << "another child job: a new row";
    // A row of the same key under other conditions is refused by the database.
    EXPECT_NE(0u, set(10, 11, 5, -4, 3));
    // Child application -4 is used as a condition, so the stored row with -3 is not found and an
    // insert is tried, which the existing key rejects.
    EXPECT_FALSE(err.empty());
    // Parent application -7 is left out of the search, so the row for jobs 10 and 11 is found and
    // its flags go from 2 to 4.
    ASSERT_EQ(0u, set(10, 11, -7, -3, 4)) << "a negative parent application adds no condition";
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM JMVSAAppJobLink WHERE childAppId = -3 AND flags = 4"));
    EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM JMVSAAppJobLink"));
    EXPECT_EQ(0, queryNumber("SELECT SUM(workFlowJobId) FROM JMVSAAppJobLink"));

    // A caller's transaction is never committed; an insert failure is returned.
    DBtran tran(true);
    ASSERT_EQ(0u, set(20, 21, 1, 1, 1, &tran));
    // The count is read outside the caller's transaction and stays at 2 while the new row is
    // uncommitted. The rollback that follows must still succeed, which it could not do after a
    // commit by the facade.
    EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM JMVSAAppJobLink"));
    ASSERT_EQ(0, tran.rollbackTran());
    krdb::DBfault::failNth(krdb::DBfault::Insert, 1);
    EXPECT_EQ(2000099u, set(30, 31, 1, 1, 1));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM JMVSAAppJobLink"));
}

TEST_F(ArchiveCopies, getVSAJobLink_selects_by_the_first_selector_and_appends) {
    sql("INSERT INTO JMVSAAppJobLink (parentJobId, childJobId, orvaneId, parentAppId, childAppId, flags, "
        "workFlowJobId) VALUES (9, -1, 2, 4, 7, 1, 0), (9, 12, 2, 4, 8, 2, 0), (10, 13, 2, 5, 7, 3, 0), "
        "(9, 14, 3, 4, 7, 4, 0)");
    const struct {
        const char* what;
        // Zero or a negative value means the selector is not set. The first case sets two: child
        // application 7 alone gives parent jobs 9 and 10 in Orvane 2, hence two rows, while
        // applying parent job 9 as well would leave one.
        int childApp;
        long long childJob;
        int parentApp;
        long long parentJob;
        size_t count;
    } cases[] = {
        {"child application before parent job", 7, 0, 0, 9, 2},
        {"child job", 0, 12, 0, 0, 1},
        {"parent application", 0, 0, 5, 0, 1},
        {"parent job", 0, 0, 0, 9, 2},
        {"no selector: every row of every Orvane", 0, -5, -1, 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VSAJobLinkInfo filter;
        filter.childAppId = c.childApp;
        filter.childJobId = c.childJob;
        filter.parentAppId = c.parentApp;
        filter.parentJobId = c.parentJob;
        // Declared inside the loop because results are appended; a shared vector would add up the
        // counts of earlier cases.
        std::vector<VSAJobLinkInfo> links;
        ASSERT_EQ(0u, facade->getVSAJobLink(filter, links, err, nullptr));
        EXPECT_EQ(c.count, links.size());
    }
    // Appended to what the caller holds; every entry carries Orvane 2; a
    // stored child job -1 comes back as -1.
    VSAJobLinkInfo filter;
    filter.childAppId = 7;
    filter.orvaneId = 5;
    std::vector<VSAJobLinkInfo> links(2);
    platform::EvLogCapture cap(10);
    // An empty result is still 0 here, unlike the 100 that the single-row lookups return.
    ASSERT_EQ(0u, facade->getVSAJobLink(filter, links, err, nullptr));
    EXPECT_EQ(2u, links.size()) << "no row of Orvane 5";
    filter.orvaneId = 2;
    sql("INSERT INTO JMVSAAppJobLink (parentJobId, childJobId, orvaneId, parentAppId, childAppId, flags, "
        "workFlowJobId) VALUES (11, 15, 2, 6, 7, 5, 0)");
    ASSERT_EQ(0u, facade->getVSAJobLink(filter, links, err, nullptr));
    ASSERT_EQ(5u, links.size());
    // The logged number is the size of the whole vector: two entries held before plus three rows
    // found, not just the three.
    EXPECT_TRUE(cap.contains("Completed successfully. Return [5] elements."));
    // Index 2 is the first appended entry, after the two the caller already held.
    EXPECT_EQ(-1LL, links[2].childJobId);
    for (const auto& l : links) EXPECT_EQ(2, l.orvaneId);
}

}  // namespace
