// Database names the server would not keep as given: one that is not valid
// UTF-8 (it cannot be quoted: the server was sent CREATE DATABASE "") and
// one over 63 bytes (the server keeps its first 63 bytes, so two long names
// name one database). Both are refused, with a line saying why, by an open,
// by making the database and by manage_config_db; nothing is made. A name of
// 63 bytes is a name like any other.
#include "../../support/CreateConfigDb.h"
#include "../../support/OwnConnection.h"
#include "../../support/PgTestServer.h"

#include "db/engine/postgres/PgEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(ServerDatabaseNames, a_name_the_server_would_cut_or_mangle_is_refused_and_nothing_made) {
    if (!testpg::server().skip.empty()) GTEST_SKIP() << testpg::server().skip;
    const std::string stem = "appmgr_n" + std::to_string(getpid()) + "_";
    const struct {
        const char* what;
        std::string name;
        const char* refusedWith;  // null: taken as a name (the database does not exist)
    } cases[] = {
        {"not valid UTF-8", stem + "\xff\xfe", "is not valid UTF-8"},
        {"a stray continuation byte", stem + "\x80", "is not valid UTF-8"},
        {"64 bytes", stem + std::string(64 - stem.size(), 'x'), "is 64 bytes long; the server keeps at most 63"},
        {"64 bytes, two of them one character", stem + std::string(62 - stem.size(), 'x') + "\xc3\xa9",
         "is 64 bytes long"},
        {"63 bytes", stem + std::string(63 - stem.size(), 'y'), nullptr},
    };
    char tmpl[] = "/tmp/appmgr-dbnames-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string dir = tmpl;
    int runs = 0;
    auto made = [&] {
        auto c = krdb::engine::postgres::engine().open(testpg::server().conninfo);
        return owndb::first(owndb::query(*c, "SELECT count(*) FROM pg_catalog.pg_database WHERE datname LIKE '" +
                                                 stem + "%'"))
            .value_or("?");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string conninfo = testpg::server().conninfo + " dbname='" + c.name + "'";
        std::string opened, making;
        try {
            auto session = krdb::engine::postgres::engine().open(conninfo);
        } catch (const std::exception& e) {
            opened = e.what();
        }
        if (c.refusedWith) {
            EXPECT_NE(std::string::npos, opened.find(c.refusedWith)) << opened;
            try {
                krdb::engine::postgres::engine().makeDatabase(conninfo);
            } catch (const std::exception& e) {
                making = e.what();
            }
            EXPECT_NE(std::string::npos, making.find(c.refusedWith)) << making;
            std::string out;
            EXPECT_EQ(1, testdb::createConfigDb({"create", "--engine", "postgresql", conninfo},
                                                dir + "/run" + std::to_string(++runs) + ".log", out))
                << out;
            EXPECT_NE(std::string::npos, out.find(c.refusedWith)) << out;
        } else {
            EXPECT_NE(std::string::npos, opened.find("does not exist")) << opened;
            EXPECT_EQ(std::string::npos, opened.find("bytes long")) << opened;
        }
        EXPECT_EQ("0", made());
    }
    fs::remove_all(dir);
}

}  // namespace
