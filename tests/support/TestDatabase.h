// Test fixture: a fresh configuration database file in a private temporary
// directory, made the library's database for the test, and removed
// afterwards. No test shares state with another.
//
// The schema is built once per test process into a template file that every
// test copies. By default the test process builds it itself. With the
// environment variable APPMGR_TEST_DB_MAKER naming a program that makes a
// configuration database (the built create_config_db, called with the file's
// path), that program builds it in a child process, as a deployment's
// database is made: the tests then run on a database this process did not
// create, and find anything the library only sets up while creating one
// missing. The tables only the test binary declares are then added to it
// by their CREATE TABLE alone.
#pragma once
#include "OwnConnection.h"
#include "db/DBconnection.h"
#include "db/DBfault.h"
#include "db/DBschema.h"
#include "db/engine/sqlite/SqliteEngine.h"
#include "db/tsql/Tsql.h"
#include "event/EvLog.h"

#include <vector>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testdb {

// The process's template database, made on first use and removed when the
// process ends (TestDatabase.cpp).
class Template {
public:
    static const Template& get();
    const std::string& path() const { return m_path; }
    // Empty when the template was made; else why it was not.
    const std::string& error() const { return m_err; }
    // The program that made it (APPMGR_TEST_DB_MAKER), or empty when this
    // process made it.
    const std::string& maker() const { return m_maker; }
    ~Template();

private:
    Template();
    void runMaker();
    void addTestTables();

    int m_pid;
    std::string m_maker;
    std::string m_dir;
    std::string m_path;
    std::string m_err;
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
        krdb::setDatabasePath(m_path);
        krdb::DBfault::reset();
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
    }
    void TearDown() override {
        krdb::DBfault::reset();
        krdb::setDatabasePath("");
        std::string cmd = "rm -rf '" + m_dir + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << m_dir;
    }
    // Runs SQL on the database, failing the test on error.
    void sql(const std::string& text) {
        std::string err;
        ASSERT_TRUE(krdb::runSql(text, err)) << err << "\n" << text;
    }
    void procedure(const std::string& name, const std::string& params, const std::string& body) {
        std::string err;
        ASSERT_TRUE(krdb::defineProcedure(name, params, body, err)) << err;
    }
    // The first column of the first row of a query, read on a connection of
    // its own (committed data only); -1 when the query fails or gives no row.
    long long queryNumber(const std::string& query) const { return owndb::number(m_path, query).value_or(-1); }
    // Rows of a query on the committed database, each row's values joined by
    // ' ' (NULL for a null); a failing query fails the test.
    std::vector<std::string> queryRows(const std::string& text) const {
        const owndb::Result r = owndb::query(m_path, text);
        EXPECT_TRUE(r.ok) << r.error << "\n" << text;
        std::vector<std::string> rows;
        for (const owndb::Row& row : r.rows) rows.push_back(owndb::joined(row));
        return rows;
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_dir;
    std::string m_path;
};
