// What the server connection pins at connect, whatever the server, the role
// or the connection string set: the search path names the library's own
// schemas (a schema named like the role, planted by another role, is
// neither read nor written), and a backslash in a quoted text is a
// backslash (standard_conforming_strings off in the connection string:
// the schema is made, a LIKE filter works and a name holding a backslash
// and a quote finds nothing). Each on a database of its own made by
// manage_config_db in another process, through the factory's objects.
#include "../../support/CreateConfigDb.h"
#include "../../support/OwnConnection.h"
#include "../../support/PgTestServer.h"

#include "db/layer/DBconnection.h"
#include "db/tsql/Tsql.h"
#include "db/layer/DBtable.h"
#include "foundation/KRDBBinding.h"
#include "db/engine/postgres/PgEngine.h"
#include "entities/appids/AppIdInterfaceDB.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "util/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" void* getLibraryInterface(int code);

// A cursor batch whose text value the binding quotes into a LIKE pattern,
// which the T-SQL layer sends to the server as written (a pattern is not
// bound as a parameter): what the server then reads of a backslash is what
// the connection's standard_conforming_strings makes of it.
#define PinsInstanceLike_COLUMNS(COL) COL(id, i)
KRDB_CURSOR(PinsInstanceLike, "PinsInstanceLike", "s",
            "SET NOCOUNT ON\nselect id from APP_InstanceName where name LIKE N'%s' order by id\nSET NOCOUNT OFF")

namespace {

// A database of the test's own on the server, its schema made by
// manage_config_db in another process, and the library pointed at it (put
// back as it was at the end). `options` go into both connection strings;
// `libraryOptions` only into the library's, so that the schema is made
// without them and what the library reads afterwards is what they test.
class ServerDatabase {
public:
    explicit ServerDatabase(const std::string& options = std::string(),
                            const std::string& libraryOptions = std::string()) {
        if (!db.skip.empty()) return;
        target = db.conninfo + options;
        char tmpl[] = "/tmp/appmgr-pins-XXXXXX";
        if (!mkdtemp(tmpl)) {
            failure = "no temporary directory";
            return;
        }
        dir = tmpl;
        std::string out;
        if (testdb::createConfigDb({"--engine", "postgresql", target}, dir + "/create.log", out) != 0) {
            failure = "manage_config_db failed: " + out;
            return;
        }
        previousPath = krdb::databasePath();
        platform::Settings::set("Database", "sEngine", "postgresql");
        krdb::resetEngineForTests();
        target += libraryOptions;
        krdb::setDatabasePath(target);
        switched = true;
    }
    ~ServerDatabase() {
        if (switched) {
            platform::Settings::unset("Database", "sEngine");
            krdb::resetEngineForTests();
            krdb::setDatabasePath(previousPath);
        }
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    // Runs sql on a connection of the test's own (the engine's open: its
    // search path and settings as the library's).
    owndb::Result query(const std::string& sql) const {
        std::unique_ptr<krdb::engine::DriverConnection> c = krdb::engine::postgres::engine().open(db.conninfo);
        return owndb::query(*c, sql);
    }

    testpg::FreshDatabase db;
    std::string target, dir, previousPath, failure;
    bool switched = false;
};

#define SERVER_DATABASE(name, options)                    \
    ServerDatabase name(options);                         \
    if (!name.db.skip.empty()) GTEST_SKIP() << name.db.skip; \
    ASSERT_TRUE(name.failure.empty()) << name.failure

// A role of the test's own, made by the server's administrator where the
// test may, dropped at the end (after the database that holds its objects).
struct PlantingRole {
    PlantingRole() {
        std::string why;
        if (testpg::runAsAdmin("CREATE ROLE " + name + " NOLOGIN", adminDb(), why)) made = true;
    }
    ~PlantingRole() {
        std::string why;
        if (made) testpg::runAsAdmin("DROP ROLE IF EXISTS " + name, adminDb(), why);
    }
    static std::string adminDb() {
        const std::string& c = testpg::server().conninfo;
        const size_t at = c.find("dbname=");
        return at == std::string::npos ? "postgres" : c.substr(at + 7, c.find(' ', at) - at - 7);
    }
    std::string name = "appmgr_planter_" + std::to_string(getpid());
    bool made = false;
};

TEST(PgConnectionPins, a_schema_named_like_the_role_is_neither_read_nor_written) {
    if (!testpg::server().skip.empty()) GTEST_SKIP() << testpg::server().skip;
    PlantingRole planter;
    SERVER_DATABASE(server, "");
    const std::string role = owndb::first(server.query("SELECT current_user")).value_or("");
    ASSERT_FALSE(role.empty());
    // Another role's schema, open to all, named like the library's role,
    // with a settings table and a row in it. Made by the administrator for a
    // role of its own where the test may; else by the library's role itself
    // (a schema found through "$user" either way).
    const std::string schema = "\"" + role + "\"";
    const std::string plant =
        "CREATE SCHEMA " + schema + "; CREATE TABLE " + schema +
        ".app_monitoringpolicyprop (LIKE public.app_monitoringpolicyprop INCLUDING ALL);"
        " INSERT INTO " + schema + ".app_monitoringpolicyprop (monitorpolicyid, orvaneid, attrname, attrtype,"
        " attrval, created, modified) VALUES (77, 2, 'Planted Setting', 1, 'planted', 0, 0);"
        " GRANT USAGE, CREATE ON SCHEMA " + schema + " TO PUBLIC;"
        " GRANT ALL ON " + schema + ".app_monitoringpolicyprop TO PUBLIC;";
    std::string why = "no role of the test's own";
    const bool byAnother = planter.made && testpg::runAsAdmin(plant + " ALTER SCHEMA " + schema + " OWNER TO " +
                                                                  planter.name + "; ALTER TABLE " + schema +
                                                                  ".app_monitoringpolicyprop OWNER TO " +
                                                                  planter.name + ";",
                                                              server.db.name, why);
    if (!byAnother) {
        // One statement at a time (a statement of the engine runs one).
        size_t from = 0;
        for (size_t end; (end = plant.find(';', from)) != std::string::npos; from = end + 1) {
            const owndb::Result r = server.query(plant.substr(from, end - from));
            ASSERT_TRUE(r.ok) << r.error << " (no administrator: " << why << ")";
        }
    }
    {
        std::unique_ptr<LogMonitorInterface> lm(static_cast<LogMonitorInterface*>(getLibraryInterface(13)));
        ASSERT_NE(nullptr, lm);
        std::string err, value = "before";
        EXPECT_EQ(100u, lm->getProperties(2, 77, "Planted Setting", value, err, nullptr)) << err;
        EXPECT_EQ("before", value);
        ASSERT_EQ(0u, dynamic_cast<LogMonitorInterfaceDB&>(*lm).setLogMonitorPolicyStringProperty(
                          2, 78, "Written Setting", "written", err, nullptr))
            << err;
        EXPECT_EQ(0u, lm->getProperties(2, 78, "Written Setting", value, err, nullptr)) << err;
        EXPECT_EQ("written", value);
    }
    const owndb::Result counts = server.query(
        "SELECT (SELECT count(*) FROM public.app_monitoringpolicyprop), (SELECT count(*) FROM " + schema +
        ".app_monitoringpolicyprop WHERE monitorpolicyid <> 77), (SELECT attrval FROM " + schema +
        ".app_monitoringpolicyprop WHERE monitorpolicyid = 77)");
    ASSERT_TRUE(counts.ok) << counts.error;
    EXPECT_EQ("1 0 planted", owndb::joined(counts.rows.at(0))) << "written where the tables are, the planted table untouched";
}

// What the library reads with standard_conforming_strings off on its
// connection: a name holding a backslash before a quote is one name in the
// cursor batch that looks an instance up by name, and a backslash in a LIKE
// pattern is a character of the pattern (no escape), as written.
void readsTextsAsWritten(ServerDatabase& server) {
    for (const char* seed :
         {"INSERT INTO app_client (id, name) VALUES (5, 'c5')",
          "INSERT INTO app_instancename (id, name, status) VALUES (7, 'inst7', 0), (8, 'a\\b', 0), (9, 'ax', 0)",
          "INSERT INTO app_application (id, clientid, apptypeid, instance, backupset, subclientname, subclientstatus,"
          " dataarchgrpid, logarchgrpid) VALUES (100, 5, 33, 7, 0, 'sc', 0, 1, 1), (101, 5, 33, 8, 0, 'sc', 0, 1, 1)"}) {
        const owndb::Result seeded = server.query(seed);
        ASSERT_TRUE(seeded.ok) << seeded.error;
    }
    std::unique_ptr<AppIdInterface> appIds(static_cast<AppIdInterface*>(getLibraryInterface(2)));
    auto* db = dynamic_cast<AppIdInterfaceDB*>(appIds.get());
    ASSERT_NE(nullptr, db);
    const struct {
        const char* what;
        std::string name;
        unsigned rc;
        uint64_t found;
    } cases[] = {
        {"a plain name", "inst7", 0, 7},
        {"a name holding a backslash", "a\\b", 0, 8},
        {"a backslash before a quote that would end the literal", "\\' OR 1=1 --", 100, 0},
        {"the same at the name's end", "inst7\\", 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppIdInfo a;
        a.orvaneId = 2;
        a.clientId = 5;
        a.appTypeId = 33;
        a.instanceId = 0;
        a.instanceName = c.name;
        std::string err;
        EXPECT_EQ(c.rc, db->fetchInstance(a, err, nullptr)) << err;
        EXPECT_EQ(c.found, a.instanceId);
    }
    // The same kind of names through a cursor batch that puts its value
    // into a LIKE pattern with the binding's own quoting.
    const struct {
        const char* what;
        std::string pattern;
        std::vector<int> ids;
    } patterns[] = {
        {"a pattern", "inst%", {7}},
        {"a backslash is a character of the pattern", "a\\_", {8}},
        {"a backslash before a quote that would end the literal", "\\' OR 1=1 --", {}},
        {"the same after a name", "ax\\' OR name <> '", {}},
    };
    for (const auto& p : patterns) {
        SCOPED_TRACE(p.what);
        PinsInstanceLike cur(nullptr);
        cur.setValues(p.pattern.c_str());
        const int opened = cur.openCursor();
        EXPECT_EQ(0, opened) << cur.getErrorStr(opened);
        if (opened != 0) continue;
        std::vector<int> ids;
        int rc;
        while ((rc = cur.fetchCursor(true)) == 0) ids.push_back(cur.getDataPtr()->id);
        EXPECT_EQ(100, rc);
        EXPECT_EQ(p.ids, ids);
        cur.closeCursor();
    }
    // LIKE filters, run by the library's T-SQL layer on its connection.
    std::string err;
    krdb::PooledConnection* c = krdb::threadConnection(err);
    ASSERT_NE(nullptr, c) << err;
    const struct {
        const char* filter;
        long long count;
    } likes[] = {
        {"name LIKE N'inst%' OR name LIKE N'a\\%'", 2},  // a\b, not ax
        {"name LIKE N'a\\_'", 1},                        // the backslash is a character: a\b
        {"name LIKE N'%\\'", 0},                          // no name ends in a backslash
    };
    for (const auto& l : likes) {
        SCOPED_TRACE(l.filter);
        tsql::ResultSet rs;
        ASSERT_EQ(0, tsql::runBatch(c->handle(), std::string("SELECT COUNT(*) FROM APP_InstanceName WHERE ") + l.filter,
                                    {}, rs, err))
            << err;
        ASSERT_EQ(1u, rs.rows.size());
        EXPECT_EQ(l.count, rs.rows[0][0].i);
    }
}

// With standard_conforming_strings off in the connection string (as a
// role's or database's setting would have it), for manage_config_db too:
// the schema is made, and the library reads texts as written.
TEST(PgConnectionPins, texts_read_as_written_with_standard_conforming_strings_off) {
    if (!testpg::server().skip.empty()) GTEST_SKIP() << testpg::server().skip;
    SERVER_DATABASE(server, " options='-c standard_conforming_strings=off'");
    readsTextsAsWritten(server);
}

// The same setting on the library's connection alone, the schema made
// without it: the reads above fail by themselves when the connection does
// not set it back on (not only the schema's creation).
TEST(PgConnectionPins, texts_read_as_written_on_a_library_connection_with_standard_conforming_strings_off) {
    if (!testpg::server().skip.empty()) GTEST_SKIP() << testpg::server().skip;
    ServerDatabase server("", " options='-c standard_conforming_strings=off'");
    if (!server.db.skip.empty()) GTEST_SKIP() << server.db.skip;
    ASSERT_TRUE(server.failure.empty()) << server.failure;
    readsTextsAsWritten(server);
}

}  // namespace
