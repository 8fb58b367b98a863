// Test support for access control: a clock the tests move by hand, and a
// fixture database with clients, packages, credential rows, application ids
// and access rules, whose access procedure records every request it gets.
#pragma once
#include "../support/OwnConnection.h"
#include "../support/TestDatabase.h"

#include "access/AppMgrAccessControl.h"
#include "access/AppMgrLRU.h"
#include "db/layer/DBchanges.h"


#include <atomic>
#include <ctime>
#include <memory>
#include <string>

namespace accesstest {

using ::scalar;  // one text read as another process reads it (support/OwnConnection.h)

// Replaces the caches' clock for its lifetime.
class FakeClock {
public:
    explicit FakeClock(time_t start = 1700000000) {
        value().store(start);
        m_previous = AppMgrLRUClock::set(&FakeClock::now);
    }
    ~FakeClock() { AppMgrLRUClock::set(m_previous); }
    void advance(long seconds) { value() += seconds; }
    static time_t now() { return value().load(); }

private:
    static std::atomic<time_t>& value() {
        static std::atomic<time_t> v{0};
        return v;
    }
    AppMgrLRUClock::Source m_previous;
};


class AccessDatabase : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        if (HasFatalFailure()) return;
        // What the caches serve is tested against the test's own writes:
        // the change version does not drop them here (CachesAcrossProcessesTest does).
        krdb::holdChangeEpochForTests(true);
        m_held = true;
        // Clients: 2 the server's own (seeded), 3 the usual remote client,
        // 4, 5, 7, 8, 9 targets, 6 runs a server package, 11 "renamed-host".
        sql("INSERT INTO APP_Client (id, name) VALUES (3, 'remote-host'), (4, 'target-4'), (5, 'target-5'),"
            " (6, 'web-server'), (7, 'target-7'), (8, 'target-8'), (9, 'target-9'), (11, 'renamed-host');"
            "INSERT INTO simInstalledPackages (ClientId, simPackageID) VALUES (6, 272), (7, 99), (8, 1);"
            "INSERT INTO AppAccessRule (remoteClientId, clientId, accessType) VALUES"
            " (3, 4, 1), (3, 5, 2), (3, 7, 0), (3, 8, 3), (3, 50, 1), (11, 4, 1), (3, 0, 1);"
            // Application ids: instance 20 has two (client 4 first), backup set 30.
            "INSERT INTO APP_Application (id, clientId, instance, backupSet) VALUES"
            " (100, 4, 20, 30), (101, 5, 20, 31), (102, 5, 21, 32);");
        // The real access procedure, wrapped so that every request is recorded.
        sql("CREATE TABLE AccessCall (n INTEGER PRIMARY KEY AUTOINCREMENT, request TEXT, processName TEXT);"
            "INSERT INTO krdb_procedure (name, params, body) SELECT 'AccessTestInner', params, body"
            " FROM krdb_procedure WHERE name = 'App_GetClientAccessControlV2';");
        procedure("App_GetClientAccessControlV2", "@accessRequest nvarchar(max)",
                  "INSERT INTO AccessCall (request, processName) VALUES (@accessRequest,"
                  " dbo.AppXmlAttribute(@accessRequest, N'remoteProcessName'))\n"
                  "EXEC AccessTestInner @accessRequest");
    }
    void TearDown() override {
        if (m_held) krdb::holdChangeEpochForTests(false);
        m_held = false;
        TestDatabase::TearDown();
    }
    // Lets the change version drop the caches again.
    void releaseChangeEpoch() {
        if (m_held) krdb::holdChangeEpochForTests(false);
        m_held = false;
    }
    bool m_held = false;
    // How many requests reached the access procedure so far.
    int calls() { return std::stoi("0" + scalar(path(), "SELECT COUNT(*) FROM AccessCall")); }
    std::string lastRequest() { return scalar(path(), "SELECT request FROM AccessCall ORDER BY n DESC LIMIT 1"); }
    // The process name as the procedure read it from the last request.
    std::string lastProcessName() {
        return scalar(path(), "SELECT processName FROM AccessCall ORDER BY n DESC LIMIT 1");
    }
    // A loaded object over the fixture database.
    std::unique_ptr<AppMgrAccessControl> loaded() {
        std::unique_ptr<AppMgrAccessControl> ac(new AppMgrAccessControl());
        ac->load();
        return ac;
    }
    static constexpr const char* kConnection = "10.0.0.7 host7 agentproc(4411)";
};

}  // namespace accesstest
