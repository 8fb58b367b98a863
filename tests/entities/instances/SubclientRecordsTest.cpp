// The subclient's row through the object the factory hands out for code 8:
// lookup by id and GUID, update with the same-name check among the backup
// set's subclients, the status mask and the backup-set stamp.
#include "../../support/TestDatabase.h"

#include "db/layer/DBtran.h"
#include "entities/instances/SCInterfaceDB.h"

#include <ctime>
#include <memory>
#include <string>

extern "C" void* getLibraryInterface(int code);

namespace {

class SubclientRecords : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sc.reset(static_cast<SCInterface*>(getLibraryInterface(8)));
        ASSERT_NE(nullptr, dynamic_cast<SCInterfaceDB*>(sc.get()));
        sql("INSERT INTO APP_BackupSetName (id, name, modified) VALUES (22, 'bs', 5), (23, 'other', 5);"
            "INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, "
            "subclientStatus, ccpId, ccpTime, origOVId, GUID) VALUES "
            "(100, 5, 33, 7, 22, 'default', 8, -3, 1700000000, 4, 'G-100'),"
            "(101, 5, 33, 7, 22, 'live', 0, 0, 0, 0, 'G-101'),"
            "(102, 5, 33, 7, 22, 'gone', 4, 0, 0, 0, 'G-102'),"
            "(103, 5, 33, 7, 23, 'elsewhere', 0, 0, 0, 0, 'G-103')");
    }
    std::string nameOf(int id) {
        SCInterfaceDB db;
        std::string name, guid, err;
        long status = 0;
        unsigned long ccpId = 0, ccpTime = 0, ov = 0;
        EXPECT_EQ(0u, db.lookup(id, name, status, ccpId, ccpTime, ov, guid, err, nullptr)) << err;
        return name;
    }
    std::unique_ptr<SCInterface> sc;
};

TEST_F(SubclientRecords, lookup_by_id_and_by_guid) {
    std::string name, guid, err;
    long status = 0;
    unsigned long ccpId = 0, ccpTime = 0, ov = 0, id = 0;
    ASSERT_EQ(0u, sc->lookup(100, name, status, ccpId, ccpTime, ov, guid, err, nullptr)) << err;
    EXPECT_EQ("default", name);
    EXPECT_EQ(8, status);
    EXPECT_EQ(static_cast<unsigned long>(-3L), ccpId);  // sign-extended
    EXPECT_EQ(1700000000ul, ccpTime);
    EXPECT_EQ(4ul, ov);
    EXPECT_EQ("G-100", guid);

    name.clear();
    ASSERT_EQ(0u, sc->lookup(std::string("G-101"), name, status, ccpId, ccpTime, ov, id, err, nullptr)) << err;
    EXPECT_EQ(101ul, id);
    EXPECT_EQ("live", name);
}

TEST_F(SubclientRecords, lookup_of_unknown_rows_gives_100_and_leaves_outputs) {
    std::string name = "keep", guid = "keep", err;
    long status = 77;
    unsigned long ccpId = 1, ccpTime = 2, ov = 3, id = 9;
    EXPECT_EQ(100u, sc->lookup(999, name, status, ccpId, ccpTime, ov, guid, err, nullptr));
    EXPECT_FALSE(err.empty());
    for (const char* g : {"G-none", "x' OR '1'='1"}) {
        err.clear();
        EXPECT_EQ(100u, sc->lookup(std::string(g), name, status, ccpId, ccpTime, ov, id, err, nullptr)) << g;
        EXPECT_FALSE(err.empty());
    }
    EXPECT_EQ("keep", name);
    EXPECT_EQ(77, status);
    EXPECT_EQ(9ul, id);
}

TEST_F(SubclientRecords, update_by_sibling_and_status) {
    const struct {
        const char* name;
        long status;
        unsigned int want;
        const char* wantName;
        int wantStatus;
    } cases[] = {
        {"live", 0, 0x70005u, "default", 8},           // a live sibling holds the name
        {"default", -1, 0u, "default", 8},             // its own name; -1 keeps the status
        {"elsewhere", -1, 0u, "elsewhere", 8},          // only the same backup set counts
        {"O'Brien", 0, 0u, "O'Brien", 0},              // 0 is written as a status
        {"gone", 2, 0u, "gone", 2},                    // a deleted sibling gives the name up
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sql("UPDATE APP_BackupSetName SET modified = 5");
        std::string err;
        long status = c.status;
        const long long before = static_cast<long long>(time(nullptr));
        EXPECT_EQ(c.want, sc->update(100, c.name, status, false, 0, 0, err, nullptr)) << err;
        EXPECT_EQ(c.wantName, nameOf(100));
        EXPECT_EQ(c.wantStatus, queryNumber("SELECT subclientStatus FROM APP_Application WHERE id = 100"));
        if (c.want == 0) {
            EXPECT_GE(queryNumber("SELECT modified FROM APP_BackupSetName WHERE id = 22"), before);
        } else {
            EXPECT_EQ("Subclient update denied. A sibling subclient with same name already exists.", err);
            EXPECT_EQ(5, queryNumber("SELECT modified FROM APP_BackupSetName WHERE id = 22"));
        }
        EXPECT_EQ(c.status, status);
    }
    // The deleted sibling moved to its name, "_" and the time.
    const std::string moved = nameOf(102);
    EXPECT_EQ(0u, moved.rfind("gone_", 0)) << moved;
    EXPECT_GE(std::stoll(moved.substr(5)), 1700000000LL);
}

TEST_F(SubclientRecords, update_failures_commit_nothing) {
    std::string err;
    long status = 0;
    // The stamped backup set is missing: the rename is not kept.
    sql("DELETE FROM APP_BackupSetName WHERE id = 22");
    EXPECT_EQ(100u, sc->update(101, "renamed", status, true, 1, 2, err, nullptr));
    EXPECT_EQ("live", nameOf(101));

    // In a caller's transaction nothing is committed by the operation.
    sql("INSERT INTO APP_BackupSetName (id, name, modified) VALUES (22, 'bs', 5)");
    {
        DBtran tran(true);
        err.clear();
        EXPECT_EQ(0u, sc->update(101, "renamed", status, false, 0, 0, err, &tran)) << err;
        EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_Application WHERE subclientName = 'renamed'"));
        tran.rollbackTran();
    }
    EXPECT_EQ("live", nameOf(101));

    // A failing procedure run reports its code and keeps the old name.
    krdb::DBfault::failNth(krdb::DBfault::Open, 2);
    err.clear();
    EXPECT_NE(0u, sc->update(101, "renamed", status, false, 0, 0, err, nullptr));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ("live", nameOf(101));
}

}  // namespace
