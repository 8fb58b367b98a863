// A subclient's relations through the object the factory hands out for code
// 8: replication-pair properties with history and pseudo types, data paths,
// the backup host, the SRM action subclient and reference copies.
#include "../../support/CallersTransaction.h"
#include "../../support/TestDatabase.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBfault.h"
#include "db/layer/DBtran.h"
#include "entities/instances/SCInterfaceDB.h"
#include "util/Settings.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <unistd.h>

// Runs a subclient's relation calls against a real test database and checks both what they answer
// and what they leave in the tables. A test seeds rows with SQL, calls through the shared
// interface pointer, then reads the tables back. Return codes, the shared error text and sentinel
// values in the outputs show whether a call answered, refused or left its arguments alone.
// Injected faults are armed just before the call under test, because they count database
// operations from that point, and are reset where later queries must run undisturbed.
extern "C" void* getLibraryInterface(int code);

namespace {

using krdb::DBfault;

// Holds the state the tests share: the interface object, the last error text and a start time. The
// helpers cover only replication pairs; the other groups call the interface directly.
class SubclientRelations : public TestDatabase {
protected:
    // The factory returns a void pointer, so the cast is valid only if it was made from an
    // SCInterface pointer. The unique_ptr then owns the object and deletes it through that type. A
    // null result fails fatally here, so the test body does not run on it.
    void SetUp() override {
        TestDatabase::SetUp();
        sc.reset(static_cast<SCInterface*>(getLibraryInterface(8)));
        ASSERT_NE(nullptr, sc);
    }
    // Clears the error text first, so whatever a failed assertion prints belongs to this call and
    // not to an earlier one. By default it keeps history and passes no transaction.
    unsigned int set(unsigned long pair, unsigned long type, unsigned long value, std::string text,
                     bool history = true, void* tran = nullptr) {
        err.clear();
        return sc->setFRPairData(pair, type, value, text, err, history, tran);
    }
    // Renders a pair as one string, a bracket per row: type, number, text, then 1 for the current
    // row (modified is 0) or 0 for history. Within a type the current row comes first and history
    // follows, newest end time first, so "[3 11 b 1][3 10 a 0]" reads as b having replaced a. A
    // pair without rows gives an empty string.
    std::string rows(unsigned long pair) {
        std::string out;
        for (const std::string& r : queryRows("SELECT propType, intVal, stringVal, modified = 0 FROM "
                                              "APP_ScReplicationPair WHERE pairId = " +
                                              std::to_string(pair) + " ORDER BY propType, modified = 0 DESC, modified DESC"))
            out += "[" + r + "]";
        return out;
    }
    std::unique_ptr<SCInterface> sc;
    std::string err;
    // Taken when the fixture is constructed, before a test writes anything, so it is a lower bound
    // for times stamped by the calls.
    const long long now = static_cast<long long>(time(nullptr));
};

// ---- replication pairs ------------------------------------------------------

TEST_F(SubclientRelations, pair_property_new_changed_and_kept_history) {
    ASSERT_EQ(0u, set(7, 3, 10, "a")) << err;
    EXPECT_EQ("[3 10 a 1]", rows(7));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_ScReplicationPair WHERE created >= " + std::to_string(now)));

    // Same values with history: nothing written.
    ASSERT_EQ(0u, set(7, 3, 10, "a")) << err;
    EXPECT_EQ("[3 10 a 1]", rows(7));

    // A row from an earlier second leaves a history row with its values and its creation time.
    sql("UPDATE APP_ScReplicationPair SET created = 1000");
    // Moving the creation time back to 1000 matters: a row replaced in the second it was created
    // would have been valid for no time and would leave no history.
    ASSERT_EQ(0u, set(7, 3, 11, "b")) << err;
    EXPECT_EQ("[3 11 b 1][3 10 a 0]", rows(7));
    // The history row keeps its own start, 1000, and gets the time of this write as its end.
    // Together they form the period that the lookups by time below depend on.
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_ScReplicationPair WHERE created = 1000 AND modified >= " +
                             std::to_string(now)));

    // Without history the current row is rewritten in place.
    ASSERT_EQ(0u, set(7, 3, 12, "c", false)) << err;
    EXPECT_EQ("[3 12 c 1][3 10 a 0]", rows(7));

    // Changes within one second never fail on the history key, and none of
    // them leaves a row valid for no time.
    for (const char* v : {"d", "e", "f"}) ASSERT_EQ(0u, set(7, 3, 13, v)) << v << ": " << err;
    const std::string after = rows(7);
    // The current row's text is exactly ten characters long. Only that prefix is compared, since
    // the number of history rows behind it depends on whether the clock passed a second between
    // the writes.
    EXPECT_EQ("[3 13 f 1]", after.substr(0, 10)) << after;
    // A history row must end strictly after it began; equal times would describe a row that no
    // lookup by time could find.
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_ScReplicationPair WHERE modified <> 0 AND created >= modified"));

    unsigned long n = 0;
    std::string text;
    ASSERT_EQ(0u, sc->getFRPairData(7, 3, n, text, err, 0, nullptr)) << err;
    EXPECT_EQ(13ul, n);
    EXPECT_EQ("f", text);
    // 1500 lies after the history row's creation at 1000 and before its end in the present, so 10
    // and "a" come back although 13 and "f" are current.
    ASSERT_EQ(0u, sc->getFRPairData(7, 3, n, text, err, 1500, nullptr)) << err;  // as of a time: the history row
    EXPECT_EQ(10ul, n);
    EXPECT_EQ("a", text);
    // A property that is not found still overwrites the outputs: the 10 and "a" left by the
    // previous read become 0 and an empty text. Callers cannot keep a default in them.
    EXPECT_EQ(0x80001u, sc->getFRPairData(7, 4, n, text, err, 0, nullptr));
    EXPECT_EQ(0ul, n);
    EXPECT_EQ("", text);
    EXPECT_EQ(0x80001u, sc->getFRPairData(7, 3, n, text, err, 500, nullptr));  // before it existed
}

// With a 64-bit long, -5 must come back with its upper half filled with ones. Widening the 32-bit
// pattern without the sign would give 4294967291 instead.
TEST_F(SubclientRelations, negative_numbers_are_sign_extended) {
    ASSERT_EQ(0u, set(7, 3, static_cast<unsigned long>(-5L), "")) << err;
    unsigned long n = 0;
    std::string text = "x";
    ASSERT_EQ(0u, sc->getFRPairData(7, 3, n, text, err, 0, nullptr)) << err;
    EXPECT_EQ(static_cast<unsigned long>(-5L), n);
    EXPECT_EQ("", text);
}

// Writing type 8, 5 or 10006 adds a row of type 13 with the same text and the write time as its
// number. Types 13 and 6 add none. The type 13 case does store a row of that type itself, but its
// number is 1, far below the start time, so the count stays 0.
TEST_F(SubclientRelations, tracked_types_also_write_the_time_of_the_write) {
    const struct {
        unsigned long type;
        bool companion;
    } cases[] = {{8, true}, {5, true}, {10006, true}, {13, false}, {6, false}};
    unsigned long pair = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // A fresh pair per case, 21 to 25, keeps one case's type 13 row out of the next case's
        // count.
        ++pair;
        ASSERT_EQ(0u, set(pair, c.type, 1, "path")) << err;
        EXPECT_EQ(c.companion ? 1 : 0,
                  queryNumber("SELECT COUNT(*) FROM APP_ScReplicationPair WHERE pairId = " + std::to_string(pair) +
                              " AND propType = 13 AND stringVal = 'path' AND intVal >= " + std::to_string(now)));
    }
}

TEST_F(SubclientRelations, pseudo_types_test_retire_and_delete_the_pair) {
    // Pair 7 has an open row of type 1 from 100, and for type 2 a closed row from 100 to 300
    // followed by an open one from 300. Pair 8 is there to show that work on pair 7 does not reach
    // it, in both tables.
    sql("INSERT INTO APP_ScReplicationPair (pairId, propType, created, modified, intVal, stringVal) VALUES "
        "(7, 1, 100, 0, 1, 'x'), (7, 2, 100, 300, 2, 'old'), (7, 2, 300, 0, 3, 'y'), (8, 1, 100, 0, 4, 'z');"
        "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
        "(7, 'a', 1, 'v', 1, 0), (7, 'a', 1, 'w', 0, 1), (8, 'a', 1, 'v', 1, 0)");
    // Type 99003 asks whether the pair has data at a time, with 0 meaning now. The answer goes
    // into the number as 1 or 0, and the text is not touched. Starting from 9 tells a written 0
    // from no answer at all.
    const auto exists = [&](unsigned long pair, unsigned long at) {
        unsigned long n = 9;
        std::string text = "untouched";
        EXPECT_EQ(0u, sc->getFRPairData(pair, 99003, n, text, err, at, nullptr)) << err;
        EXPECT_EQ("untouched", text);
        return n;
    };
    EXPECT_EQ(1ul, exists(7, 0));
    EXPECT_EQ(1ul, exists(7, 150));
    // The earliest rows of pair 7 start at 100, so at 50 there is nothing, while at 150 both the
    // type 1 row and the closed type 2 row apply.
    EXPECT_EQ(0ul, exists(7, 50));
    EXPECT_EQ(0ul, exists(9, 0));
    // A failed existence read is no answer about the pair: 0x80001 with the
    // failure's text; a conflict or a lost connection keeps the layer's code.
    const struct {
        int injected;
        unsigned rc;
    } failures[] = {{DB_ERR_INJECTED, 0x80001u}, {DB_ERR_CONNECTION_LOST, unsigned(DB_ERR_CONNECTION_LOST)}};
    for (const auto& c : failures) {
        SCOPED_TRACE(c.injected);
        unsigned long n = 9;
        std::string text = "untouched";
        err.clear();
        krdb::DBfault::failNth(krdb::DBfault::Open, 1, c.injected, "refused by the test");
        EXPECT_EQ(c.rc, sc->getFRPairData(7, 99003, n, text, err, 0, nullptr));
        krdb::DBfault::reset();
        // The number must stay 9 after a failed read. A 0 here would look like a pair without
        // data, and a caller could act on it.
        EXPECT_EQ(9ul, n);
        EXPECT_EQ("Could not tell whether replication pair [7] has data: refused by the test", err);
    }

    // Retire: current rows become history at now; a row created this second
    // (valid for no time) goes. The write and the retire must fall in one
    // second, so start them at the beginning of a fresh one.
    for (const time_t start = time(nullptr); time(nullptr) == start;) usleep(1000);
    ASSERT_EQ(0u, set(7, 5, 1, "fresh")) << err;  // also writes type 13, both created now
    ASSERT_EQ(0u, set(7, 99001, 0, "")) << err;
    EXPECT_EQ(0ul, exists(7, 0));
    EXPECT_EQ(1ul, exists(7, 150));
    // The rows of types 5 and 13 written a moment ago are gone, and the two open seeded rows are
    // closed. The type 2 row "y" now ends in the present, so it sorts ahead of "old", which ended
    // at 300.
    EXPECT_EQ("[1 1 x 0][2 3 y 0][2 2 old 0]", rows(7));
    EXPECT_EQ(0u, set(9, 99001, 0, "")) << "a pair without rows: " << err;

    // Type 99002 removes history as well as current rows, and also the APP_SubClientProp rows
    // whose componentNameId equals the pair id, whether current or closed.
    ASSERT_EQ(0u, set(7, 99002, 0, "")) << err;
    EXPECT_EQ("", rows(7));
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_SubClientProp WHERE componentNameId = 7"));
    EXPECT_EQ("[1 4 z 1]", rows(8));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_SubClientProp WHERE componentNameId = 8"));
}

TEST_F(SubclientRelations, pair_zero_is_refused_before_any_transaction) {
    // The fault would fail the first transaction start. Getting 1016 back, and finding the fault
    // still pending afterwards, proves that the zero check comes before any start.
    DBfault::failNth(DBfault::Start, 1);
    EXPECT_EQ(1016u, set(0, 3, 1, "a"));
    EXPECT_EQ("PairId  == 0 is not a valid value", err);
    EXPECT_NE(0, DBfault::check(DBfault::Start)) << "no transaction was started";
}

TEST_F(SubclientRelations, failures_roll_the_whole_write_back) {
    // Type 8 causes two inserts, the type 13 companion first and the main row second. Failing the
    // second one is the telling case: the companion is already written by then and must disappear
    // with the rollback. The injected code must reach the caller unchanged.
    const struct {
        const char* name;
        DBfault::Op op;
        int nth;
    } cases[] = {
        {"commit", DBfault::Commit, 1},
        {"companion insert", DBfault::Insert, 1},
        {"main insert after the companion's", DBfault::Insert, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM APP_ScReplicationPair");
        DBfault::failNth(c.op, c.nth, 2000123);
        EXPECT_EQ(2000123u, set(7, 8, 1, "p"));
        DBfault::reset();
        EXPECT_EQ("", rows(7));
    }
}

TEST_F(SubclientRelations, a_callers_transaction_is_never_committed) {
    sql("INSERT INTO APP_RefCopyRefTime (RefCopyAppId, SourceAppId, RefTime) VALUES (50, 7, 1)");
    unsigned long n = 0;
    std::string text;
    std::vector<RefCopySCInfo> copies;
    // Pair 7 has no rows until the set entry writes type 8, so the later read can only find "p" by
    // working inside the same transaction.
    expectCallersTransactionKept(path(), {
        {"set", [&](DBtran* t) { return set(7, 8, 1, "p", true, t); }},
        {"getFRPairData", [&](DBtran* t) { return sc->getFRPairData(7, 8, n, text, err, 0, t); }, kReads},
        {"getSmartCopySubclients", [&](DBtran* t) { return sc->getSmartCopySubclients(7, copies, t); }, kReads},
    });
    EXPECT_EQ("p", text) << "read in the transaction";
}

TEST_F(SubclientRelations, overlapping_subclients_are_listed_once) {
    // Overlap means sharing the number before the '*' in a current type 1 row within the same
    // backup set. Subclient 11 shares volumes 1 and 2 with 10 through several rows. The others
    // fail one condition each: 12 has only volume 3, 13 is in another set, 14 has a closed row and
    // one of type 2, and 15 has "12*" and "1X", which merely begin with 1.
    sql("INSERT INTO APP_Application (id, clientId, appTypeId, backupSet, subclientName) VALUES "
        "(10, 5, 33, 1, 'replica'), (11, 5, 33, 1, 'two volumes'), (12, 5, 33, 1, 'other volume'),"
        "(13, 5, 33, 2, 'other set'), (14, 5, 33, 1, 'old content'), (15, 5, 33, 1, 'prefix only');"
        "INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified) VALUES "
        "(10, 1, '1*C:/a', 1, 0), (10, 1, '2*D:/b', 1, 0), (10, 1, '2*D:/c', 1, 0),"
        "(11, 1, '1*C:/x', 1, 0), (11, 1, '2*D:/y', 1, 0), (11, 1, '2*D:/z', 1, 0),"
        "(12, 1, '3*E:/x', 1, 0), (13, 1, '1*C:/x', 1, 0), (14, 1, '1*C:/x', 1, 5), (14, 2, '1*C:/x', 1, 0),"
        "(15, 1, '12*C:/x', 1, 0), (15, 1, '1X/x', 1, 0)");
    // The list is appended to, not cleared: 99 stays, and 11 is not added again because it is
    // already there.
    std::list<unsigned long> got = {99, 11};
    ASSERT_EQ(0u, sc->getOverlappingSubclientList(10, got, err, nullptr)) << err;
    EXPECT_EQ((std::list<unsigned long>{99, 11}), got) << "appended once, never the replica itself";
    got.clear();
    sql("INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified) VALUES "
        "(12, 1, '2*F:/q', 1, 0)");
    ASSERT_EQ(0u, sc->getOverlappingSubclientList(10, got, err, nullptr)) << err;
    EXPECT_EQ((std::list<unsigned long>{11, 12}), got);
    got.clear();
    // Asked from the other side, 12 shares only volume 2 with 10 and 11, which shows that the
    // relation works both ways and leaves out the asking subclient.
    ASSERT_EQ(0u, sc->getOverlappingSubclientList(12, got, err, nullptr)) << err;
    EXPECT_EQ((std::list<unsigned long>{10, 11}), got);
}

TEST_F(SubclientRelations, conflicts_are_listed_with_texts_cut_and_terminated) {
    // Two blank entries go in so that an empty result proves the list is replaced, unlike the
    // overlap list above.
    std::list<DataPairConflict> conflicts(2);
    ASSERT_EQ(0u, sc->getFLRconflictGUIDS(3, 7, conflicts, err, nullptr)) << err;
    EXPECT_TRUE(conflicts.empty()) << "a subclient without conflicts";

    // A body answering over-long texts for the asked subclient only, so that
    // the cut to each field shows (the multi-byte name is cut between characters).
    procedure("GetFRconflictGUIDS",
              "@flag int, @backupSetId int, @subclientId int, @srcGUIDs nvarchar(max), @destGUIDs nvarchar(max)",
              "SELECT 1 AS clientId, 2 AS backupSetId, @subclientId AS subClientId, REPLICATE(N'c', 400) AS clientName, "
              "N'bs' AS backupSetName, REPLICATE(N'\u00e9', 200) AS subClientName, REPLICATE(N'p', 1500) AS conflictGUID, "
              "-2 AS conflictCode WHERE @subclientId = 7 AND @flag = 0 AND @srcGUIDs = N''");
    ASSERT_EQ(0u, sc->getFLRconflictGUIDS(3, 7, conflicts, err, nullptr)) << err;
    ASSERT_EQ(1u, conflicts.size());
    const DataPairConflict& c = conflicts.front();
    EXPECT_EQ(0, c.conflictType);
    EXPECT_EQ(1, c.clientId);
    EXPECT_EQ(2, c.backupSetId);
    EXPECT_EQ(7, c.subClientId);
    EXPECT_EQ(std::string(254, 'c'), c.clientName);
    EXPECT_STREQ("bs", c.backupSetName);
    // Two hundred two-byte characters are cut to 63 whole ones, 126 bytes. The single-byte client
    // name fills its field to 254, but here a cut at a fixed byte could leave half a character, so
    // the end is moved back to a character boundary.
    EXPECT_EQ(126u, std::strlen(c.subClientName));  // 63 two-byte characters
    EXPECT_EQ(std::string(1023, 'p'), c.conflictName);
    EXPECT_EQ(-2, c.conflictCode);
    EXPECT_EQ(0u, sc->getFLRconflictGUIDS(0, 8, conflicts, err, nullptr));
    EXPECT_TRUE(conflicts.empty());
}

// ---- data paths ---------------------------------------------------------------

AppToDataPathItem item(long long op, long long path, long long type, long long backup, long long prec = 0,
                       long long flags = 0) {
    // The operation picks the change: 1 adds, 2 deletes, 3 updates, and an unknown number such as
    // 7 changes nothing yet succeeds. For an add, path, data type and backup type are the new
    // row's values. For delete and update they select rows, with 0 matching any value, while
    // precedence and flags are what an update writes.
    AppToDataPathItem i;
    i.operation = op;
    i.dataPathId = path;
    i.dataType = type;
    i.backupType = backup;
    i.precedence = prec;
    i.flags = flags;
    return i;
}

TEST_F(SubclientRelations, data_paths_are_added_deleted_and_updated_by_selection) {
    const std::string seed =
        "DELETE FROM APP_AppToDataPath;"
        "INSERT INTO APP_AppToDataPath (componentNameId, dataType, dataPathId, precedence, flags, backupType) VALUES "
        "(7, 1, 100, 1, 0, 1), (7, 2, 100, 2, 0, 2), (7, 1, 101, 3, 0, 1), (8, 1, 100, 1, 0, 1)";
    // An ordinary failed item does not stop the list. In "second of three fails", path 101 is
    // deleted, adding 100 with types 1 and 1 collides with the seeded row, and the update still
    // sets the type 2 row to 5 and 5. The call returns 1000 and the other two changes stay.
    const struct {
        const char* name;
        std::list<AppToDataPathItem> items;
        unsigned int want;
        const char* rows;  // subclient 7's rows after the call
        int errLines;      // failed items' texts in err
    } cases[] = {
        {"add", {item(1, 102, 4, 5, 6, -1)}, 0, "1 100 1 1 0|1 101 1 3 0|2 100 2 2 0|4 102 5 6 -1", 0},
        {"delete all", {item(2, 0, 0, 0)}, 0, "", 0},
        {"delete one data type", {item(2, 0, 2, 0)}, 0, "1 100 1 1 0|1 101 1 3 0", 0},
        {"delete nothing", {item(2, 999, 0, 0)}, 0, "1 100 1 1 0|1 101 1 3 0|2 100 2 2 0", 0},
        {"update one path", {item(3, 100, 0, 0, 9, 7)}, 0, "1 100 1 9 7|1 101 1 3 0|2 100 2 9 7", 0},
        {"unknown operation", {item(7, 100, 0, 0)}, 0, "1 100 1 1 0|1 101 1 3 0|2 100 2 2 0", 0},
        {"second of three fails",
         {item(2, 101, 0, 0), item(1, 100, 1, 1), item(3, 100, 2, 2, 5, 5)},
         1000,
         "1 100 1 1 0|2 100 2 5 5",
         1},
        {"two fail",
         {item(1, 100, 1, 1), item(2, 101, 0, 0), item(1, 100, 2, 2)},
         1000,
         "1 100 1 1 0|2 100 2 2 0",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sql(seed);
        std::list<AppToDataPathItem> items = c.items;
        err = "before";
        EXPECT_EQ(c.want, sc->updateSCdataPaths(7, items, err, nullptr));
        std::string got;
        for (const std::string& r :
             queryRows("SELECT dataType, dataPathId, backupType, precedence, flags FROM APP_AppToDataPath WHERE "
                       "componentNameId = 7 ORDER BY dataType, dataPathId"))
            got += (got.empty() ? "" : "|") + r;
        EXPECT_EQ(c.rows, got);
        // Subclient 8 has a row with the same path and types as one of subclient 7's, so a delete
        // or update that lost its subclient condition would show here.
        EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_AppToDataPath WHERE componentNameId = 8"));
        if (c.errLines == 0) {
            EXPECT_EQ("before", err);
        } else {
            ASSERT_EQ(0u, err.rfind("before", 0)) << err;
            // Failure texts are appended to what the caller already had in the error string, with
            // a line break only between two items: one failure gives no break, two give one.
            EXPECT_EQ(static_cast<size_t>(c.errLines - 1), std::count(err.begin(), err.end(), '\n')) << err;
            EXPECT_GT(err.size(), std::string("before").size());
        }
    }
}

// A change that loses its transaction (a conflict lost to another writer,
// or the connection) undoes the items before it: the list is not carried on
// as if they stood. The whole list runs again on a new transaction; once
// the runs again are spent, the layer's code comes back with the failed
// item named, and none of the list's changes stays.
TEST_F(SubclientRelations, a_data_path_change_that_loses_its_transaction_runs_the_list_again_or_answers_its_code) {
    sql("DELETE FROM APP_AppToDataPath");
    const std::list<AppToDataPathItem> items = {item(1, 100, 1, 1), item(1, 101, 1, 1), item(3, 100, 0, 0, 9, 7)};
    for (const int code : {int(DB_ERR_BUSY), int(DB_ERR_CONNECTION_LOST)}) {
        SCOPED_TRACE(code);
        sql("DELETE FROM APP_AppToDataPath");
        std::list<AppToDataPathItem> list = items;
        err.clear();
        // The second insert is the add of path 101, so path 100 is already written when the
        // transaction is lost. The fault strikes once and the next run succeeds. If the first add
        // had survived, repeating it would collide, so a result of 0 also shows that it was
        // undone.
        krdb::DBfault::failNth(krdb::DBfault::Insert, 2, code, "lost to another writer");
        EXPECT_EQ(0u, sc->updateSCdataPaths(7, list, err, nullptr)) << err;
        krdb::DBfault::reset();
        // The 9 and 7 on path 100 show that the third item ran in the repeated list too, after
        // both adds.
        EXPECT_EQ((std::vector<std::string>{"1 100 9 7", "1 101 0 0"}),
                  queryRows("SELECT dataType, dataPathId, precedence, flags FROM APP_AppToDataPath "
                            "WHERE componentNameId = 7 ORDER BY dataPathId"));
        EXPECT_EQ("", err);
    }
    sql("DELETE FROM APP_AppToDataPath");
    // With no retries allowed, the first lost transaction is final. The setting is removed again
    // right after the call, so it does not carry over into other tests.
    platform::Settings::set("Database", "dConflictRetries", "0");
    std::list<AppToDataPathItem> list = items;
    err = "before";
    krdb::DBfault::failNth(krdb::DBfault::Insert, 2, DB_ERR_BUSY, "lost to another writer");
    EXPECT_EQ(unsigned(DB_ERR_BUSY), sc->updateSCdataPaths(7, list, err, nullptr));
    krdb::DBfault::reset();
    platform::Settings::unset("Database", "dConflictRetries");
    // Here the message replaces the earlier "before" instead of being appended to it, unlike the
    // text of an item that fails on its own.
    EXPECT_EQ("The data path of subclient [7] where componentNameId = 7 AND dataPathId = 101 AND backupType = 1 "
              "AND dataType = 1 could not be written: lost to another writer",
              err);
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_AppToDataPath"));
}

TEST_F(SubclientRelations, data_paths_are_listed) {
    std::list<AppToDataPathItem> got = {item(1, 1, 1, 1)};
    ASSERT_EQ(0u, sc->getSCdataPaths(7, got, err, nullptr)) << err;
    EXPECT_TRUE(got.empty());
    sql("INSERT INTO APP_AppToDataPath (componentNameId, dataType, dataPathId, precedence, flags, backupType) VALUES "
        "(7, 2, 100, 2, -1, 3), (7, 1, 101, 1, 4, 1), (8, 1, 100, 1, 0, 1)");
    ASSERT_EQ(0u, sc->getSCdataPaths(7, got, err, nullptr)) << err;
    ASSERT_EQ(2u, got.size());
    // Listed items carry operation 0, so a caller must choose an operation before passing them to
    // an update. Path 101 comes first although it was inserted second, and the entry put in
    // beforehand is gone.
    EXPECT_EQ(0, got.front().operation);
    EXPECT_EQ(101, got.front().dataPathId);
    EXPECT_EQ(1, got.front().dataType);
    EXPECT_EQ(-1, got.back().flags);
    EXPECT_EQ(3, got.back().backupType);
    EXPECT_EQ(2, got.back().precedence);
}

// ---- backup host, SRM action subclient, reference copies ----------------------------

TEST_F(SubclientRelations, backup_host_is_the_proxy_or_the_own_client) {
    sql("INSERT INTO APP_Client (id, name, net_hostname) VALUES (5, 'own', 'own.host'), (6, 'proxy', 'proxy.host');"
        "INSERT INTO APP_Application (id, clientId, appTypeId, backupSet, subclientName) VALUES "
        "(10, 5, 33, 1, 'plain'), (11, 5, 33, 1, 'proxied'), (12, 5, 33, 1, 'lost');"
        "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
        "(11, 'Proxy Host', 1, 'proxy.host', 1, 0), (10, 'Proxy Host', 1, 'proxy.host', 1, 2),"
        "(12, 'Proxy Host', 1, 'nowhere', 1, 0)");
    // Subclient 10's proxy row is closed, so its own client 5 answers. For 11 the proxy name
    // matches the net_hostname of client 6. Subclient 12 names a host no client has, and 99 does
    // not exist; both calls still return 0 and leave the 77 in place, so callers must preset the
    // output to notice.
    const struct {
        unsigned long subclient;
        unsigned long want;
    } cases[] = {{10, 5}, {11, 6}, {12, 77}, {99, 77}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subclient);
        unsigned long host = 77;
        EXPECT_EQ(0u, sc->getBackupHost(c.subclient, host, err, nullptr)) << err;
        EXPECT_EQ(c.want, host);
    }
}

TEST_F(SubclientRelations, srm_action_subclient_is_a_live_one_of_the_same_agent) {
    // The property alone is not enough. Subclients 11 and 12 are ruled out by status 2 and 4, 13
    // by another agent type, 14 by another client, and 15 at first because its property row is
    // closed. Its status of 1 does not rule it out.
    sql("INSERT INTO APP_Application (id, clientId, appTypeId, backupSet, subclientName, subclientStatus) VALUES "
        "(10, 5, 33, 1, 'asked', 0), (11, 5, 33, 1, 'uninstalled', 2), (12, 5, 33, 1, 'deleted', 4),"
        "(13, 5, 34, 1, 'other agent', 0), (14, 6, 33, 1, 'other client', 0), (15, 5, 33, 1, 'live', 1),"
        "(20, 7, 33, 1, 'alone', 0);"
        "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
        "(11, 'Include SRM Action', 1, '1', 1, 0), (12, 'Include SRM Action', 1, '1', 1, 0),"
        "(13, 'Include SRM Action', 1, '1', 1, 0), (14, 'Include SRM Action', 1, '1', 1, 0),"
        "(15, 'Include SRM Action', 1, '1', 1, 5), (20, 'Include SRM Action', 1, '1', 1, 5)");
    // The cases build on each other: the row added in the second one stays for the rest. The last
    // case therefore shows that subclient 20, on client 7, does not pick up 15 from client 5.
    const struct {
        const char* name;
        const char* more;
        unsigned long subclient;
        unsigned int want;
        unsigned long wantId;
    } cases[] = {
        {"only dead, retired or foreign subclients carry it", "", 10, 0x80001, 0},
        {"a live one carries it", "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, "
                                  "created, modified) VALUES (15, 'Include SRM Action', 1, '1', 6, 0)",
         10, 0, 15},
        {"unknown subclient", "", 99, 0x30001, 99},
        {"no subclient of its agent has it", "", 20, 0x80001, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.more) sql(c.more);
        // The id is both question and answer. It becomes the found subclient, or 0 when none
        // qualifies, but keeps the asked value when that subclient is unknown, as 99 does. The two
        // failures have different codes, and neither writes an error text.
        unsigned long id = c.subclient, untouched = 42;
        err = "untouched";
        EXPECT_EQ(c.want, sc->getCurrentSRMActionSubClient(id, untouched, err, nullptr));
        EXPECT_EQ(c.wantId, id);
        EXPECT_EQ(42ul, untouched);
        EXPECT_EQ("untouched", err);
    }
}

TEST_F(SubclientRelations, reference_copies_of_a_source) {
    // Three blank entries beforehand show that the vector is emptied even when the source has no
    // copies.
    std::vector<RefCopySCInfo> copies(3);
    ASSERT_EQ(0u, sc->getSmartCopySubclients(7, copies, nullptr));
    EXPECT_TRUE(copies.empty());
    sql("INSERT INTO APP_RefCopyRefTime (RefCopyAppId, SourceAppId, RefTime) VALUES (50, 7, 1), (51, 7, 2), "
        "(52, 8, 3)");
    ASSERT_EQ(0u, sc->getSmartCopySubclients(7, copies, nullptr));
    // Copy 52 belongs to source 8, so only 50 and 51 are returned.
    ASSERT_EQ(2u, copies.size());
    EXPECT_EQ(50, copies[0].refCopyAppId);
    EXPECT_EQ(51, copies[1].refCopyAppId);
}

}  // namespace
