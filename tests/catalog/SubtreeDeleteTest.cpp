// The cascaded delete and undelete of a subtree on a small tree: two
// clients, agent types 33 and 37, the default instance 1, a DB2 instance
// and an instance with status bit 0x200000, backup sets with virtual-machine
// children, subclients with their archive groups and reference times. The
// database is compared row by row after each call.
#include "../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/DBcodes.h"
#include "db/DBtran.h"
#include "db/tsql/Tsql.h"
#include "event/EvLog.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

using krdb::DBfault;
using Rows = std::vector<std::string>;

class SubtreeDeleteTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name) VALUES (10, 'alpha'), (11, 'beta'), (12, 'vm1'), (13, 'vm2')");
        sql("INSERT INTO APP_wLAType (type, name) VALUES (33, 'File System'), (37, 'DB2')");
        sql("INSERT INTO APP_WLAName (clientId, appTypeId, status, modified) VALUES (10, 33, 0, 0), (10, 37, 0, 0),"
            " (11, 33, 0, 0)");
        sql("INSERT INTO APP_InstanceName (id, name, status) VALUES (1, 'Default', 0), (5, 'db2inst1', 0),"
            " (6, 'kept', 2097152)");
        sql("INSERT INTO APP_BackupSetName (id, name, status) VALUES (20, 'defaultBackupSet', 8), (21, 'db2set', 0),"
            " (22, 'keptset', 0), (30, 'betaset', 8), (40, 'vm1set', 0), (41, 'vm2set', 0)");
        sql("INSERT INTO APP_VMBackupSet (ParentBackupSetId, VMClientId, ChildBackupSetId) VALUES (20, 12, 40),"
            " (20, 13, 41)");
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, dataArchGrpID, logArchGrpID,"
            " subclientName, subclientStatus, modified) VALUES"
            " (100, 10, 33, 1, 20, 7, 8, 'default', 8, 0), (101, 10, 33, 1, 20, 7, 8, 'docs', 0, 0),"
            " (102, 10, 37, 5, 21, 9, 4, 'db2logs', 0, 0), (103, 10, 37, 6, 22, 9, 4, 'keptsc', 0, 0),"
            " (110, 11, 33, 1, 30, 7, 8, 'default', 8, 0)");
        sql("INSERT INTO APP_InstanceProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (5, 'DB2 Default Data SP', 7, '15', 1, 0), (5, 'DB2 Default Index SP', 7, '16', 1, 0),"
            " (5, 'DB2 Default Command Line SP', 7, '17', 1, 0)");
        sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (100, 'Full Backup Reference Time', 10, '500', 1, 0), (101, 'Full Backup Reference Time', 10, '500', 1, 0),"
            " (102, 'Full Backup Reference Time', 10, '500', 1, 0), (103, 'Full Backup Reference Time', 10, '500', 1, 0),"
            " (110, 'Full Backup Reference Time', 10, '500', 1, 0)");
        sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (10, 'deleted', 2, '0', 1, 0), (11, 'deleted', 2, '0', 1, 0)");
    }

    // Rows of a query on the committed database, values joined by ' '.
    Rows query(const std::string& text) {
        sqlite3* db = nullptr;
        Rows rows;
        EXPECT_EQ(SQLITE_OK, sqlite3_open_v2(path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
        tsql::registerExtensions(db);
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr)) << sqlite3_errmsg(db);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::string r;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* v = sqlite3_column_text(st, c);
                r += (c ? " " : "") + std::string(v ? reinterpret_cast<const char*>(v) : "NULL");
            }
            rows.push_back(r);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return rows;
    }

    // The state the cascade touches, one line per row.
    Rows state() {
        Rows s;
        auto add = [&](const char* tag, const std::string& q) {
            for (auto& r : query(q)) s.push_back(std::string(tag) + " " + r);
        };
        add("A", "SELECT id, subclientStatus, dataArchGrpID, logArchGrpID FROM APP_Application ORDER BY id");
        add("B", "SELECT id, status FROM APP_BackupSetName ORDER BY id");
        add("I", "SELECT id, status FROM APP_InstanceName ORDER BY id");
        add("W", "SELECT clientId, appTypeId, status, CASE WHEN modified = 0 THEN 0 ELSE 'set' END FROM APP_WLAName"
                 " ORDER BY clientId, appTypeId");
        add("C", "SELECT componentNameId, attrName || '=' || attrVal FROM APP_ClientProp WHERE modified = 0"
                 " ORDER BY componentNameId, attrName");
        add("S", "SELECT componentNameId, attrName || '=' || CASE attrName WHEN 'Subclient Deconfigured Time'"
                 " THEN 'now' ELSE attrVal END FROM APP_SubClientProp WHERE modified = 0"
                 " ORDER BY componentNameId, attrName");
        add("P", "SELECT componentNameId, attrName || '=' || attrVal FROM APP_InstanceProp WHERE modified = 0"
                 " ORDER BY componentNameId, attrName");
        std::sort(s.begin(), s.end());
        return s;
    }

    AdaptersInterfaceDB facade;
    std::string err = "untouched";
};

// What one delete marks, by kind of row.
struct Expect {
    std::set<int> subclients, backupSets, instances;
    bool agent37 = false;       // the agent row of type 37 on client 10
    bool markers = false;       // client 10's markers
    std::set<int> archived;     // subclients whose archive groups are recorded and reset (bit 1)
    bool db2 = false;           // instance 5's DB2 defaults kept in "Last ..." (bit 1)
};

// The state after a delete with option bits opts, built from the fixture.
Rows expectedState(const Expect& e, int opts) {
    struct App { int id, status, data, log; };
    std::vector<App> apps = {{100, 8, 7, 8}, {101, 0, 7, 8}, {102, 0, 9, 4}, {103, 0, 9, 4}, {110, 8, 7, 8}};
    Rows s;
    auto has = [](const std::set<int>& set, int v) { return set.count(v) != 0; };
    for (const App& a : apps) {
        bool arch = (opts & 2) && has(e.archived, a.id);
        s.push_back("A " + std::to_string(a.id) + " " + std::to_string(a.status | (has(e.subclients, a.id) ? 2 : 0)) +
                    " " + (arch ? "1 1" : std::to_string(a.data) + " " + std::to_string(a.log)));
        if (has(e.subclients, a.id)) s.push_back("S " + std::to_string(a.id) + " Subclient Deconfigured Time=now");
        if (!((opts & 1) && has(e.subclients, a.id)))
            s.push_back("S " + std::to_string(a.id) + " Full Backup Reference Time=500");
        if (arch) {
            s.push_back("S " + std::to_string(a.id) + " last data SP=" + std::to_string(a.data));
            s.push_back("S " + std::to_string(a.id) + " last log SP=" + std::to_string(a.log));
        }
    }
    for (auto [id, st] : std::vector<std::pair<int, int>>{{20, 8}, {21, 0}, {22, 0}, {30, 8}, {40, 0}, {41, 0}})
        s.push_back("B " + std::to_string(id) + " " + std::to_string(st | (has(e.backupSets, id) ? 2 : 0)));
    for (auto [id, st] : std::vector<std::pair<int, int>>{{1, 0}, {5, 0}, {6, 2097152}})
        s.push_back("I " + std::to_string(id) + " " + std::to_string(st | (has(e.instances, id) ? 2 : 0)));
    s.push_back("W 10 33 0 0");
    s.push_back(e.agent37 ? "W 10 37 2 set" : "W 10 37 0 0");
    s.push_back("W 11 33 0 0");
    if (e.markers) {
        for (const char* m : {"PlatformDeleted 4=1", "deleted=1", "sys:apptype: deleted 33=1",
                              "sys:apptype: deleted 37=1"})
            s.push_back(std::string("C 10 ") + m);
    } else {
        s.push_back("C 10 deleted=0");
    }
    s.push_back("C 11 deleted=0");
    bool db2 = (opts & 2) && e.db2;
    for (const char* n : {"DB2 Default Command Line SP", "DB2 Default Data SP", "DB2 Default Index SP"}) {
        std::string last = std::string("Last ") + n;
        std::string value = n[12] == 'C' ? "17" : n[12] == 'D' ? "15" : "16";
        s.push_back(std::string("P 5 ") + n + "=" + (db2 ? "1" : value));
        if (db2) s.push_back("P 5 " + last + "=" + value);
    }
    std::sort(s.begin(), s.end());
    return s;
}

struct DeleteCase {
    const char* what;
    unsigned long theId, clientId;
    int level;
    Expect expect;
};

const DeleteCase kDeleteCases[] = {
    {"client", 10, 10, 1,
     {{100, 101, 102, 103}, {20, 21, 22, 40, 41}, {5}, false, true, {100, 101, 102, 103}, true}},
    {"agent type 37 on client 10", 37, 10, 2, {{102, 103}, {21, 22}, {5}, true, false, {102, 103}, true}},
    {"instance, no client", 5, 0, 3, {{102}, {21}, {5}, false, false, {}, false}},
    {"backup set with virtual-machine children", 20, 10, 4, {{100, 101}, {20, 40, 41}, {}, false, false, {100, 101}, false}},
    {"subclient", 101, 10, 5, {{101}, {}, {}, false, false, {101}, false}},
    {"level 0 names no node", 10, 10, 0, {}},
    {"level -1 names no node", 10, 10, -1, {}},
    {"level 6 names no node", 10, 10, 6, {}},
};

TEST_F(SubtreeDeleteTest, delete_marks_exactly_the_subtree_of_each_level_for_every_option) {
    for (const DeleteCase& c : kDeleteCases) {
        for (int opts = 0; opts < 4; ++opts) {
            SCOPED_TRACE(std::string(c.what) + ", options " + std::to_string(opts));
            TearDown();
            SetUp();
            err = "untouched";
            ASSERT_EQ(0u, facade.recursiveDelAppIds(c.theId, c.clientId, c.level, err, nullptr, opts)) << err;
            EXPECT_EQ("untouched", err);
            EXPECT_EQ(expectedState(c.expect, opts), state());
        }
    }
}

}  // namespace
