// A host's day run as the services' role of docs/OPERATING.md ("Roles on the
// server"): a role owning nothing, given only the rights that section grants
// on a database the tool made as the owner. The example host (its lists, a
// log-monitoring policy, a client made, changed and removed), a staged write
// of subclient properties and log-monitoring settings all work; a right
// taken away answers its text (the server's "permission denied", SQLSTATE
// 42501), a log-monitoring read too.
#include "../support/CreateConfigDb.h"
#include "../support/OwnConnection.h"
#include "../support/PgTestServer.h"

#include "applib/ApplProperty.h"
#include "db/layer/DBconnection.h"
#include "db/engine/postgres/PgEngine.h"
#include "entities/instances/SCInterfaceDB.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "util/Settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <vector>

extern "C" void* getLibraryInterface(int code);

namespace {

namespace fs = std::filesystem;

// The owner's grants of docs/OPERATING.md to the services' role, after
// manage_config_db create (tables' schema public).
std::string grantsTo(const std::string& role, const std::string& database) {
    return "REVOKE ALL ON DATABASE " + database + " FROM PUBLIC;"
           " GRANT CONNECT, TEMPORARY ON DATABASE " + database + " TO " + role + ";"
           " GRANT USAGE ON SCHEMA public, tsql, dbo TO " + role + ";"
           " GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + role + ";"
           " GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA public, tsql, dbo TO " + role + ";";
}

class LeastPrivilegeRole : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = testpg::noOtherRole();
        if (!why.empty()) GTEST_SKIP() << why;
        if (!db.skip.empty()) GTEST_SKIP() << db.skip;
        char tmpl[] = "/tmp/appmgr-rights-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        std::vector<std::string> args{"create", "--engine", "postgresql", db.conninfo};
        for (const char* file : {"client-lists.sql", "client-lookups.sql", "entity-tree.sql", "network.sql",
                                 "requests.sql", "archive-copies.sql"})
            args.push_back(std::string(APPMGR_SOURCE_DIR) + "/examples/seed/" + file);
        std::string out;
        ASSERT_EQ(0, testdb::createConfigDb(args, dir + "/create.log", out)) << out;
        asOwner(grantsTo(testpg::server().otherRole, db.name));
        service = db.conninfo + " user=" + testpg::server().otherRole;
    }
    void TearDown() override {
        if (switched) {
            platform::Settings::unset("Database", "sEngine");
            krdb::resetEngineForTests();
            krdb::setDatabasePath(previousPath);
        }
        // The library's connections of this process as the services' role
        // are no longer used but still open: ended by that role itself (the
        // test's role may not end another role's sessions), so that the
        // database can be dropped.
        if (!service.empty())
            if (auto c = krdb::engine::postgres::engine().open(service))
                c->exec("SELECT pg_catalog.pg_terminate_backend(pid) FROM pg_catalog.pg_stat_activity WHERE usename = "
                        "current_user AND datname = current_database() AND pid <> pg_catalog.pg_backend_pid()");
        if (!dir.empty()) fs::remove_all(dir);
    }
    void asOwner(const std::string& sql) {
        auto c = krdb::engine::postgres::engine().open(db.conninfo);
        ASSERT_EQ(krdb::engine::code::kOk, c->exec(sql)) << sql << ": " << c->lastError();
    }
    // The library of this process on the database, as the services' role.
    void libraryAsService() {
        previousPath = krdb::databasePath();
        platform::Settings::set("Database", "sEngine", "postgresql");
        krdb::resetEngineForTests();
        krdb::setDatabasePath(service);
        switched = true;
    }

    testpg::FreshDatabase db;
    std::string dir, service, previousPath;
    bool switched = false;
};

TEST_F(LeastPrivilegeRole, a_hosts_day_runs_on_the_rights_written_in_the_operating_notes) {
    // The role owns nothing of the database.
    auto c = krdb::engine::postgres::engine().open(service);
    EXPECT_EQ("0", owndb::first(owndb::query(*c, "SELECT count(*) FROM pg_catalog.pg_class"
                                                 " WHERE relowner = (SELECT oid FROM pg_roles WHERE rolname = current_user)")));
    c.reset();

    // The example host, in a process of its own.
    const std::string ini = dir + "/host.ini";
    std::ofstream(ini) << "[Database]\nsEngine=postgresql\nsPgConnInfo=" << service << "\n[Logging]\ndDebugLevel=0\n";
    const std::string cmd = "APPMGR_SETTINGS='" + ini + "' " + EXAMPLE_HOST_PATH + " " + APPMGR_LIBRARY_PATH + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, p);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(0, pclose(p)) << out;
    for (const char* line : {"all interface objects obtained and released", "main facade lists read",
                             "log-monitoring policy written, read and removed", "client created, modified and removed"})
        EXPECT_NE(std::string::npos, out.find(line)) << line << "\n" << out;

    // Staged subclient properties (a thousand: through the staging table)
    // and log-monitoring settings, in this process.
    libraryAsService();
    std::unique_ptr<SCInterface> sc(static_cast<SCInterface*>(getLibraryInterface(8)));
    std::vector<ApplProperty> props;
    for (int i = 0; i < 1000; ++i) props.emplace_back("p" + std::to_string(i), 1, "v" + std::to_string(i), 0);
    std::list<const ApplProperty*> list;
    for (const auto& prop : props) list.push_back(&prop);
    std::string err;
    EXPECT_EQ(0u, sc->setProperties(100, list, true, err, nullptr, nullptr)) << err;
    std::unique_ptr<LogMonitorInterface> lm(static_cast<LogMonitorInterface*>(getLibraryInterface(13)));
    auto* settings = dynamic_cast<LogMonitorInterfaceDB*>(lm.get());
    ASSERT_NE(nullptr, settings);
    EXPECT_EQ(0u, settings->setProperties(2, 77, ApplProperty("Monitoring Type", 1, "6", 0), err, nullptr)) << err;
    std::string value;
    EXPECT_EQ(0u, lm->getProperties(2, 77, "Monitoring Type", value, err, nullptr)) << err;
    EXPECT_EQ("6", value);
    EXPECT_EQ("1000", owndb::first(owndb::query(*krdb::engine::postgres::engine().open(db.conninfo),
                                                "SELECT count(*) FROM app_subclientprop WHERE componentnameid = 100"
                                                " AND attrname COLLATE \"C\" LIKE 'p%' AND modified = 0")));

    // A right taken away: the read answers the server's words.
    asOwner("REVOKE SELECT ON app_monitoringpolicyprop FROM " + testpg::server().otherRole);
    err.clear();
    EXPECT_NE(0u, lm->getProperties(2, 77, "Monitoring Type", value, err, nullptr));
    EXPECT_NE(std::string::npos, err.find("permission denied")) << err;
    EXPECT_NE(std::string::npos, err.find("42501")) << err;
}

}  // namespace
