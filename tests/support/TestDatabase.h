// Test fixture: a fresh configuration database file in a private temporary
// directory, made the library's database for the test, and removed
// afterwards. No test shares state with another.
//
// The schema is built once per test process into a template file that every
// test copies. By default the test process builds it itself. With the
// environment variable APPMGR_TEST_DB_MAKER naming a program that makes a
// configuration database (the built manage_config_db, called with the file's
// path), that program builds it in a child process, as a deployment's
// database is made: the tests then run on a database this process did not
// create, and find anything the library only sets up while creating one
// missing. The tables only the test binary declares are then added to it
// by their CREATE TABLE alone.
//
// With APPMGR_TEST_ENGINE=postgresql the tests run on the PostgreSQL test
// server instead (tests/support/PgTestServer.h). Re-creating a database per
// test would cost a large part of a second and serialise on the server, so
// the schema is made once into a template database (by manage_config_db in
// a child process, under a server-wide lock, reused while the build is the
// same); each test process works in a copy of its own, and before each test
// the tables the previous one wrote are put back as the template had them
// (rows, identities) and the objects it made are dropped.
#pragma once
#include "OwnConnection.h"
#include "PgTestServer.h"
#include "db/layer/DBchanges.h"
#include "db/layer/DBconnection.h"
#include "db/layer/DBfault.h"
#include "db/layer/DBschema.h"
#include "db/tsql/Tsql.h"
#include "event/EvLog.h"
#include "util/Settings.h"

#include <vector>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testdb {

// The process's template database, made on first use and removed when the
// process ends (TestDatabase.cpp).
// True when the tests run on the PostgreSQL test server
// (APPMGR_TEST_ENGINE=postgresql); anything else is the embedded file.
bool onServer();

class Template {
public:
    static const Template& get();
    // The template's file, or on the server this process's own database
    // (its connection string).
    // The database: its file, or on the server its connection string.
    const std::string& path() const { return m_path; }
    // A file beside the database for what a test writes besides it (a log,
    // a settings file, an export), named path() + suffix on the embedded
    // engine; in the test's own directory on every engine, removed with it.
    std::string sideFile(const std::string& suffix) const { return m_dir + "/config.db" + suffix; }
    // On the server: puts the process's database back as the template was
    // made (see above). False with the reason in err when it cannot;
    // objectsPutBack says whether a table, view, trigger or routine had to
    // be dropped or made again (else only rows and sequences were put back).
    bool reset(std::string& err, bool& objectsPutBack) const;
    // On the server: the template's own database, which no session uses
    // (a test's second database is made as its copy); empty elsewhere.
    const std::string& serverTemplate() const { return m_serverTemplate; }
    // Empty when the template was made; else why it was not.
    const std::string& error() const { return m_err; }
    // The program that made it (APPMGR_TEST_DB_MAKER), or empty when this
    // process made it.
    const std::string& maker() const { return m_maker; }
    ~Template();

private:
    Template();
    void runMaker(const std::vector<std::string>& args);
    void addTestTables(const std::string& target);
    void makeOnServer();

    std::string m_serverDb;  // this process's database on the server
    std::string m_serverTemplate;  // the template's database on the server
    mutable std::unique_ptr<krdb::engine::DriverConnection> m_reset;  // the reset's own connection

    int m_pid;
    std::string m_maker;
    std::string m_dir;
    std::string m_path;
    std::string m_err;
};

// On the server: names the PostgreSQL engine for this process, so that what
// depends on the engine's dialect (translations) is the server's whatever ran
// before. Elsewhere the embedded engine stays.
inline void chooseTestEngine() {
    if (onServer()) {
        platform::Settings::set("Database", "sEngine", "postgresql");
        if (krdb::configuredEngine() != krdb::Engine::PostgreSQL) krdb::resetEngineForTests();
    }
}

// The engine chosen as above (before the template is read, so that on the
// server it is made there) and its template.
inline const Template& engineTemplate() {
    chooseTestEngine();
    return Template::get();
}

// The rows a query read, each row's values joined. Reading a row that is not
// there fails the test and gives "" (a test that indexes the rows it
// expects must not crash when the query found fewer).
class Rows : public std::vector<std::string> {
public:
    using std::vector<std::string>::vector;
    const std::string& operator[](size_t i) const {
        if (i < size()) return std::vector<std::string>::operator[](i);
        ADD_FAILURE() << "row " << i << " asked of " << size() << " rows";
        static const std::string none;
        return none;
    }
};

}  // namespace testdb

class TestDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/appmgrdb-test-XXXXXX";
        char* d = mkdtemp(tmpl);
        ASSERT_NE(d, nullptr);
        m_dir = d;
        m_path = m_dir + "/config.db";
        krdb::DBfault::reset();
        if (testdb::onServer()) {
            useServerCopy();
            return;
        }
        krdb::setDatabasePath(m_path);
        const testdb::Template& t = testdb::Template::get();
        ASSERT_EQ("", t.error());
        // A clean close leaves no write-ahead log; copy one all the same if
        // the maker left it.
        for (const char* part : {"", "-wal"}) {
            std::error_code ec;
            if (*part && !std::filesystem::exists(t.path() + part)) continue;
            std::filesystem::copy_file(t.path() + part, m_path + part, ec);
            ASSERT_FALSE(ec) << "cannot copy the template: " << ec.message();
        }
        krdb::refreshChangeEpochForTests();
    }
    void TearDown() override {
        krdb::DBfault::reset();
        if (testdb::onServer()) {
            // Opening a session on the server costs many times what a test
            // does there: the connections stay open for the next test (the
            // path stays named), each ended as the pool ends one it takes
            // back (no #temp table or @@IDENTITY of this test).
            platform::Settings::unset("Database", "sEngine");
            krdb::ThreadState& s = krdb::threadState();
            if (s.conn && !s.conn->handle()->inTransaction()) tsql::endSession(s.conn->handle());
            else s.conn.reset();
        } else {
            krdb::setDatabasePath("");
        }
        m_server.clear();
        std::string cmd = "rm -rf '" + m_dir + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << m_dir;
    }
    // Runs SQL on the database, failing the test on error.
    // Caches see the test's own set-up at once (krdb::refreshChangeEpochForTests).
    void sql(const std::string& text) {
        std::string err;
        ASSERT_TRUE(krdb::runSql(text, err)) << err << "\n" << text;
        krdb::refreshChangeEpochForTests();
    }
    void procedure(const std::string& name, const std::string& params, const std::string& body) {
        std::string err;
        ASSERT_TRUE(krdb::defineProcedure(name, params, body, err)) << err;
        krdb::refreshChangeEpochForTests();
    }
    // The first column of the first row of a query, read on a connection of
    // its own (committed data only); -1 when the query fails or gives no row.
    long long queryNumber(const std::string& query) const { return owndb::number(m_path, query).value_or(-1); }
    // Rows of a query on the committed database, each row's values joined by
    // ' ' (NULL for a null); a failing query fails the test.
    testdb::Rows queryRows(const std::string& text) const {
        const owndb::Result r = owndb::query(m_path, text);
        EXPECT_TRUE(r.ok) << r.error << "\n" << text;
        testdb::Rows rows;
        for (const owndb::Row& row : r.rows) rows.push_back(owndb::joined(row));
        return rows;
    }
    // The database: its file, or on the server its connection string.
    const std::string& path() const { return m_path; }
    // The library's connections are opened afresh from here on, as by a
    // process started now (on the server they are otherwise kept from one
    // test to the next): for a test of what happens when one is opened.
    void freshConnections() { krdb::setDatabasePath(m_path); }
    // A second database as the template was made (the schema and the test
    // tables, none of this test's changes): a copy of the template's file
    // beside path(), or on the server a database of its own; removed with
    // the test. Its path (on the server its connection string), or "" with
    // the test failed when none could be made.
    std::string secondDatabase() {
        const testdb::Template& t = testdb::Template::get();
        if (testdb::onServer()) {
            m_server.push_back(std::make_unique<testpg::FreshDatabase>(t.serverTemplate()));
            if (!m_server.back()->skip.empty()) ADD_FAILURE() << m_server.back()->skip;
            return m_server.back()->conninfo;
        }
        const std::string copy = m_path + ".second" + std::to_string(++m_seconds);
        std::error_code ec;
        std::filesystem::copy_file(t.path(), copy, ec);
        if (ec) ADD_FAILURE() << "cannot copy the template: " << ec.message();
        return ec ? std::string() : copy;
    }
    // A file beside the database for what a test writes besides it (a log,
    // a settings file, an export), named path() + suffix on the embedded
    // engine; in the test's own directory on every engine, removed with it.
    std::string sideFile(const std::string& suffix) const { return m_dir + "/config.db" + suffix; }

private:
    // The engine named before the template is read; the process's database
    // put back as the template had it.
    void useServerCopy() {
        const testdb::Template& t = testdb::engineTemplate();
        if (!t.error().empty() && t.error().rfind("no PostgreSQL test server", 0) == 0) GTEST_SKIP() << t.error();
        ASSERT_EQ("", t.error());
        std::string err;
        bool objectsPutBack = false;
        ASSERT_TRUE(t.reset(err, objectsPutBack)) << err;
        m_path = t.path();
        // The library's connections to the process's database stay open
        // from one test to the next (TearDown) unless another test named
        // another database. Objects the reset dropped or made again are no
        // reason to close them: the layer reads the schema's version before
        // it trusts what it knows of a table, and the engine prepares a
        // statement again whose kept plan the server refuses.
        if (krdb::databasePath() != m_path) krdb::setDatabasePath(m_path);
        krdb::refreshChangeEpochForTests();
    }

    std::string m_dir;
    std::string m_path;
    std::vector<std::unique_ptr<testpg::FreshDatabase>> m_server;  // secondDatabase's on the server
    int m_seconds = 0;
};
