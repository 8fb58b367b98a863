// The PostgreSQL engine on a real server (scripts/pg-test-cluster.sh): its
// open, its types and failures, the savepoint wrap and named parameters.
// How it exchanges with the server is PgEngineExchangesTest.cpp; the cases
// both engines answer alike are EngineSeamTest.cpp.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using namespace enginetest;

TEST_F(PgEngine, opens_by_name_with_its_dialect) {
    EXPECT_STREQ("postgresql", krdb::engine::postgres::engine().name());
    EXPECT_STREQ("postgresql", m_conn->dialect().name());
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"int 1"}}), rows(*m_conn, "SELECT 1"));
    unsigned version = 0;
    EXPECT_FALSE(m_conn->dataVersion(version));  // not yet: nothing is kept on it
}

TEST_F(PgEngine, a_failed_open_names_where_it_went_and_never_a_password) {
    const std::string secret = "s3cr3t-Pw";
    // A database the role may not connect to (its CONNECT right revoked,
    // also from itself as the owner).
    testpg::FreshDatabase closed;
    if (!closed.skip.empty()) GTEST_SKIP() << closed.skip;
    std::string why;
    ASSERT_TRUE(testpg::runOnServer("REVOKE CONNECT ON DATABASE " + closed.name + " FROM PUBLIC, CURRENT_USER", why))
        << why;
    // A wrong password can only come from a password file (the settings may
    // hold none). libpq keeps no state of a failed open; asked again for
    // one it gives the server's 28P01: refused for good, as running the work
    // again cannot make the password right.
    const std::string wrongPassFile = std::filesystem::temp_directory_path() / ("appmgr-wrongpass-" + closed.name);
    {
        std::ofstream(wrongPassFile) << "*:*:*:*:" << secret << "\n";
        std::filesystem::permissions(wrongPassFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    struct Case {
        const char* what;
        std::string conninfo;
        std::vector<std::string> named;
        // The server was not reached (the layer runs the work again), as
        // against refused for good or never asked.
        bool unreachable;
    } cases[] = {
        {"nothing listens", "host=127.0.0.1 port=1 dbname=appmgr_x connect_timeout=5", {"127.0.0.1", "port 1", "appmgr_x"}, true},
        {"no such database", testpg::server().conninfo + " dbname=appmgr_nosuch", {"appmgr_nosuch", "127.0.0.1"}, false},
        {"no such role", testpg::server().conninfo + " user=appmgr_nosuch_role", {"127.0.0.1"}, false},
        {"CONNECT revoked", closed.conninfo, {closed.name, "127.0.0.1"}, false},
        // scripts/pg-test-cluster.sh makes the role, with its password in the password file.
        {"a role without LOGIN", testpg::server().conninfo + " user=appmgr_test_nologin", {"127.0.0.1", "appmgr_test_nologin"}, false},
        {"wrong password", testpg::server().conninfo + " passfile=" + wrongPassFile, {"127.0.0.1"}, false},
        {"password keyword", "host=127.0.0.1 port=1 password=" + secret, {"[Database] sPgConnInfo", "password file"}, false},
        {"password in a URI", "postgresql://u:" + secret + "@127.0.0.1:1/db", {"[Database] sPgConnInfo", "password"}, false},
        {"ssl key password", "host=127.0.0.1 sslpassword=" + secret, {"[Database] sPgConnInfo", "sslpassword"}, false},
        {"not a connection string", "host=127.0.0.1 " + secret + " port", {"[Database] sPgConnInfo", "not a valid"}, false},
        {"not set", " ", {"[Database] sPgConnInfo is not set"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string message;
        bool unreachable = false;
        try {
            krdb::engine::postgres::engine().open(c.conninfo);
        } catch (const std::runtime_error& e) {
            message = e.what();
            unreachable = dynamic_cast<const krdb::engine::Unreachable*>(&e) != nullptr;
        }
        ASSERT_NE("", message) << "opened";
        EXPECT_EQ(c.unreachable, unreachable) << message;
        for (const std::string& n : c.named) EXPECT_NE(std::string::npos, message.find(n)) << message;
        EXPECT_EQ(std::string::npos, message.find(secret)) << message;
    }
    std::filesystem::remove(wrongPassFile);
}

TEST_F(PgEngine, an_empty_target_opens_what_the_setting_names) {
    platform::Settings::set("Database", "sPgConnInfo", testpg::server().conninfo);
    std::unique_ptr<DriverConnection> c;
    EXPECT_NO_THROW(c = krdb::engine::postgres::engine().open(""));
    platform::Settings::unset("Database", "sPgConnInfo");
    ASSERT_TRUE(c);
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"text 'appmgr_test'"}}), rows(*c, "SELECT current_user::text"));
}

TEST_F(PgEngine, server_types_read_as_the_layers_values) {
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"int 1", "int 0", "int 7", "int 12", "real 2.5", "real 0.5",
                                                      "text 'x'", "blob 00ff", "null"}}),
              rows(*m_conn, "SELECT true, false, 7::smallint, 12::numeric, 2.5::numeric, 0.5::real, 'x'::varchar, "
                            "'\\x00ff'::bytea, NULL::integer"));
    // A parameter's type is the server's choice where it stands; a text into bytea goes in as its bytes.
    ASSERT_EQ(code::kOk, m_conn->exec("CREATE TABLE b (v BYTEA, f BOOLEAN)"));
    EXPECT_EQ(code::kDone, run(*m_conn, "INSERT INTO b VALUES ($1, $2)", {Value::text("\\x41"), Value::integer(1)}));
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"blob 5c783431", "int 1"}}), rows(*m_conn, "SELECT v, f FROM b"));
    std::unique_ptr<Statement> st;
    ASSERT_EQ(code::kOk, m_conn->prepare("SELECT v, v || v AS w FROM b", st));
    EXPECT_STREQ("bytea", st->columnDeclaredType(0));
    EXPECT_STREQ("bytea", st->columnDeclaredType(1));  // an expression: the type of its values
}

TEST_F(PgEngine, server_only_failures_map_too) {
    ASSERT_EQ(code::kOk, m_conn->exec("CREATE TABLE p (id INTEGER PRIMARY KEY); "
                                      "CREATE TABLE ch (p INTEGER REFERENCES p (id)); CREATE TABLE n (v BIGINT); "
                                      "CREATE TABLE s (v VARCHAR(2))"));
    // The states after which an operation runs again (a conflict, the server
    // going away), and the others the layer tells apart, raised as the
    // server reports them: each case on its own connection, as one marked
    // lost is not used again.
    auto raised = [](const char* state) {
        return std::string("DO $$BEGIN RAISE EXCEPTION 'raised' USING ERRCODE = '") + state + "'; END$$";
    };
    struct Case {
        const char* what;
        std::string sql;
        std::vector<Value> params;
        int expected;
        const char* state;
        const char* said = nullptr;  // the text in place of the server's, where the layer words it
    } cases[] = {
        {"foreign key", "INSERT INTO ch VALUES (5)", {}, code::kConstraintForeignKey, "23503"},
        {"a text for a number", "INSERT INTO n VALUES ($1)", {Value::text("many")}, code::kMismatch, "22P02"},
        {"canceled", "SET statement_timeout = 1; SELECT pg_sleep(5)", {}, code::kInterrupt, "57014"},
        {"deadlock", raised("40P01"), {}, code::kBusy, "40P01"},
        {"lock timeout", raised("55P03"), {}, code::kBusy, "55P03"},
        {"serialization failure", raised("40001"), {}, code::kBusySnapshot, "40001"},
        {"administrator shutdown", raised("57P01"), {}, code::kConnectionLost, "57P01"},
        {"crash shutdown", raised("57P02"), {}, code::kConnectionLost, "57P02"},
        {"cannot connect now", raised("57P03"), {}, code::kConnectionLost, "57P03"},
        {"connection failure", raised("08006"), {}, code::kConnectionLost, "08006"},
        {"another connection exception", raised("08000"), {}, code::kConnectionLost, "08000"},
        // The other states the layer tells apart, each by its own code.
        {"a write in a read-only transaction (a standby not yet promoted)",
         "SET TRANSACTION READ ONLY; INSERT INTO n VALUES (1)", {}, code::kReadOnly, "25006"},
        {"another integrity violation", raised("23P01"), {}, code::kConstraint, "23P01"},
        {"a value too long for its column", "INSERT INTO s VALUES ('abc')", {}, code::kTooBig, "22001"},
        {"a program limit", raised("54001"), {}, code::kTooBig, "54001"},
        {"another data exception", raised("22003"), {}, code::kMismatch, "22003"},
        {"division by zero", "SELECT 1 / 0", {}, code::kMismatch, "22012", "Divide by zero error encountered."},
        {"a scalar subquery of several rows", "SELECT (SELECT 1 UNION ALL SELECT 2)", {}, code::kError, "21000",
         tsql::kSubqueryRowsMessage},
        {"out of memory", raised("53200"), {}, code::kNoMemory, "53200"},
        {"disk full", raised("53100"), {}, code::kIoError, "53100"},
        {"data corrupted", raised("XX001"), {}, code::kCorrupt, "XX001"},
        {"index corrupted", raised("XX002"), {}, code::kCorrupt, "XX002"},
        {"internal error", raised("XX000"), {}, code::kInternal, "XX000"},
        {"any other state", raised("0A000"), {}, code::kError, "0A000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<DriverConnection> conn = open();
        const int rc = c.params.empty() ? conn->exec(c.sql) : run(*conn, c.sql, c.params);
        EXPECT_EQ(c.expected, rc);
        EXPECT_EQ(c.expected, conn->lastErrorCode());
        if (c.said) EXPECT_EQ(c.said, std::string(conn->lastError()));
        else EXPECT_NE(std::string::npos, std::string(conn->lastError()).find(std::string("SQLSTATE ") + c.state))
            << conn->lastError();
    }
}

TEST_F(PgEngine, a_statement_that_starts_as_a_read_but_writes_is_not_read_only) {
    ASSERT_EQ(code::kOk, m_conn->exec("CREATE TABLE t (id INTEGER, \"update\" TEXT)"));
    struct Case {
        const char* sql;
        bool readOnly;
    } cases[] = {
        {"SELECT id, 'delete' AS \"insert\", \"update\" FROM t /* update */ -- into", true},
        {"WITH d AS (DELETE FROM t RETURNING id) SELECT id FROM d", false},
        {"SELECT id INTO copied FROM t", false},
        {"SELECT id FROM t FOR UPDATE", false},
        {"VALUES (1)", true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Statement> st;
        ASSERT_EQ(code::kOk, m_conn->prepare(c.sql, st)) << c.sql << ": " << m_conn->lastError();
        EXPECT_EQ(c.readOnly, st->readOnly()) << c.sql;
    }
}

TEST_F(PgEngine, a_failed_statement_in_a_transaction_undoes_only_itself) {
    ASSERT_EQ(code::kOk, m_conn->exec("CREATE TABLE t (id INTEGER PRIMARY KEY)"));
    // Prepared or run as a text, the failure leaves the transaction going on,
    // as on the embedded engine: the work before and after it commits.
    ASSERT_EQ(code::kOk, m_conn->begin());
    EXPECT_EQ(code::kDone, run(*m_conn, "INSERT INTO t VALUES (1)"));
    EXPECT_EQ(code::kConstraintPrimaryKey, run(*m_conn, "INSERT INTO t VALUES (1)"));
    EXPECT_EQ(code::kConstraintPrimaryKey, m_conn->exec("INSERT INTO t VALUES (2); INSERT INTO t VALUES (1)"));
    EXPECT_EQ(code::kDone, run(*m_conn, "INSERT INTO t VALUES (3)"));
    EXPECT_EQ(code::kOk, m_conn->commit()) << m_conn->lastError();
    EXPECT_FALSE(m_conn->inTransaction());
    EXPECT_EQ(2, count(*m_conn, "t"));  // 1 and 3: the failed text's first insert went with it
    ASSERT_EQ(code::kOk, m_conn->exec("DELETE FROM t"));
    // A savepoint taken before the failure brings the transaction back.
    ASSERT_EQ(code::kOk, m_conn->begin());
    EXPECT_EQ(code::kDone, run(*m_conn, "INSERT INTO t VALUES (1)"));
    ASSERT_EQ(code::kOk, m_conn->savepoint("before"));
    EXPECT_EQ(code::kConstraintPrimaryKey, run(*m_conn, "INSERT INTO t VALUES (1)"));
    ASSERT_EQ(code::kOk, m_conn->rollbackTo("before"));
    EXPECT_EQ(code::kOk, m_conn->commit());
    EXPECT_EQ(1, count(*m_conn, "t"));
}

// The wrap's savepoint and release are prepared on the server once per
// connection and kept there: whatever may have freed or undone them before
// (a rollback, whole or to a savepoint, around their preparation; a
// DISCARD ALL; a DEALLOCATE of them, of all, or of another statement), a
// refused statement in a transaction still undoes only itself, and the
// connection holds the wrap's statements once, not once per statement.
TEST_F(PgEngine, the_savepoint_wrap_is_prepared_once_and_outlives_what_frees_statements) {
    ASSERT_EQ(code::kOk, m_conn->exec("CREATE TABLE t (id INTEGER PRIMARY KEY)"));
    const std::string wraps = "SELECT count(*) FROM pg_prepared_statements WHERE statement = 'SAVEPOINT appmgr_stmt'";
    const std::string path = "SET search_path TO " + m_schema;
    auto wrapped = [&](DriverConnection& c) {  // one statement wrapped in a transaction that commits
        ASSERT_EQ(code::kOk, c.begin());
        EXPECT_EQ(code::kDone, run(c, "INSERT INTO t VALUES (100)")) << c.lastError();
        ASSERT_EQ(code::kOk, c.commit()) << c.lastError();
    };
    struct Case {
        const char* before;
        std::function<void(DriverConnection&)> run;
        const char* wrapsAfter;  // wrap savepoints the connection holds in the end
    } cases[] = {
        {"nothing: the first wrap of the connection", [](DriverConnection&) {}, "int 1"},
        {"a transaction whose first wrap prepared them, rolled back",
         [&](DriverConnection& c) {
             ASSERT_EQ(code::kOk, c.begin());
             EXPECT_EQ(code::kDone, run(c, "INSERT INTO t VALUES (100)"));
             ASSERT_EQ(code::kOk, c.rollback());
         },
         "int 1"},
        {"a rollback to a savepoint taken before they were prepared",
         [&](DriverConnection& c) {
             ASSERT_EQ(code::kOk, c.begin());
             ASSERT_EQ(code::kOk, c.savepoint("before"));
             EXPECT_EQ(code::kDone, run(c, "INSERT INTO t VALUES (100)"));
             ASSERT_EQ(code::kOk, c.rollbackTo("before"));
             ASSERT_EQ(code::kOk, c.rollback());
         },
         "int 1"},
        {"DISCARD ALL",
         [&](DriverConnection& c) {
             wrapped(c);
             ASSERT_EQ(code::kOk, c.exec("DISCARD ALL"));
             ASSERT_EQ(code::kOk, c.exec(path));
         },
         "int 1"},
        {"DEALLOCATE ALL",
         [&](DriverConnection& c) {
             wrapped(c);
             ASSERT_EQ(code::kOk, c.exec("DEALLOCATE ALL"));
         },
         "int 1"},
        {"a DEALLOCATE of the wrap's savepoint",
         [&](DriverConnection& c) {
             wrapped(c);
             const auto name = rows(c, "SELECT name FROM pg_prepared_statements WHERE statement = 'SAVEPOINT appmgr_stmt'");
             ASSERT_EQ(1u, name.size());
             const std::string& shownName = name[0][0];  // text '<name>'
             ASSERT_EQ(code::kOk, c.exec("DEALLOCATE " + shownName.substr(6, shownName.size() - 7)));
         },
         "int 1"},
        {"a DEALLOCATE of another statement (the wrap's prepared again beside the old)",
         [&](DriverConnection& c) {
             wrapped(c);
             ASSERT_EQ(code::kOk, c.exec("PREPARE mine AS SELECT 1"));
             ASSERT_EQ(code::kOk, c.exec("DEALLOCATE mine"));
         },
         "int 2"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.before);
        ASSERT_EQ(code::kOk, m_conn->exec("DELETE FROM t"));
        std::unique_ptr<DriverConnection> c = open();
        k.run(*c);
        ASSERT_EQ(code::kOk, c->exec("DELETE FROM t"));
        ASSERT_EQ(code::kOk, c->begin());
        EXPECT_EQ(code::kDone, run(*c, "INSERT INTO t VALUES (1)")) << c->lastError();
        EXPECT_EQ(code::kConstraintPrimaryKey, run(*c, "INSERT INTO t VALUES (1)"));
        EXPECT_EQ(code::kDone, run(*c, "INSERT INTO t VALUES (2)")) << c->lastError();
        EXPECT_EQ(code::kOk, c->commit()) << c->lastError();
        EXPECT_EQ((std::vector<std::vector<std::string>>{{"int 1"}, {"int 2"}}),
                  rows(*m_conn, "SELECT id FROM t ORDER BY id"));
        EXPECT_EQ((std::vector<std::vector<std::string>>{{k.wrapsAfter}}), rows(*c, wraps));
    }
}

TEST_F(PgEngine, named_parameters_are_numbered_as_the_statement_is_prepared) {
    struct Case {
        const char* sql;
        std::vector<const char*> names;  // of parameters 1, 2 ... (null: a $n written as such)
        std::vector<Value> values;       // bound in order
        const char* answer;
    } cases[] = {
        {"SELECT :a::int + :b::int * :a", {":a", ":b"}, {Value::integer(2), Value::integer(5)}, "int 12"},
        {"SELECT $1::int + :x", {nullptr, ":x"}, {Value::integer(1), Value::integer(2)}, "int 3"},
        {"SELECT ':a' || :a::text || $t$ :b $t$ /* :c */", {":a"}, {Value::integer(7)}, "text ':a7 :b '"},
        {"SELECT (ARRAY[1,2,3])[2:3]::text", {}, {}, "text '{2,3}'"},
        {"SELECT :Tsql_Rowcount::bigint", {":Tsql_Rowcount"}, {Value::integer(4)}, "int 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        std::unique_ptr<Statement> st;
        ASSERT_EQ(code::kOk, m_conn->prepare(c.sql, st)) << m_conn->lastError();
        ASSERT_EQ(static_cast<int>(c.names.size()), st->parameterCount());
        for (size_t i = 0; i < c.names.size(); ++i) {
            const int n = static_cast<int>(i) + 1;
            if (!c.names[i]) continue;
            EXPECT_STREQ(c.names[i], st->parameterName(n));
            EXPECT_EQ(n, st->parameterIndex(c.names[i]));
            // The layer's lifted constants are named with '@' on every engine.
            EXPECT_EQ(n, st->parameterIndex(("@" + std::string(c.names[i] + 1)).c_str()));
        }
        if (!c.values.empty()) {
            ASSERT_EQ(code::kOk, st->bindAll(1, c.values.data(), c.values.size()));
        }
        ASSERT_EQ(code::kRow, st->step()) << m_conn->lastError();
        Value v;
        st->column(0, v);
        EXPECT_EQ(c.answer, shown(v));
    }
}

TEST_F(PgEngine, a_connection_the_server_ended_answers_connection_lost) {
    std::unique_ptr<DriverConnection> victim = open();
    const std::vector<std::vector<std::string>> pid = rows(*victim, "SELECT pg_backend_pid()");
    ASSERT_EQ(1u, pid.size());
    ASSERT_EQ(code::kDone, run(*m_conn, "SELECT pg_terminate_backend(" + pid[0][0].substr(4) + ")"));
    struct Case {
        const char* what;
        bool prepared;
    } cases[] = {{"a statement run as a text", false}, {"a statement prepared", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Statement> st;
        const int rc = c.prepared ? victim->prepare("SELECT 1", st) : victim->exec("SELECT 1");
        EXPECT_EQ(code::kConnectionLost, rc) << victim->lastError();
        EXPECT_EQ(code::kConnectionLost, victim->lastErrorCode());
        EXPECT_EQ(DB_ERR_CONNECTION_LOST, krdb::mapEngineError(victim->lastErrorCode()));
    }
}

TEST_F(PgEngine, last_insert_id_asked_inside_a_transaction_without_an_identity_keeps_it_usable) {
    ASSERT_EQ(code::kOk, m_conn->exec("CREATE TABLE plain (v INTEGER)"));
    ASSERT_EQ(code::kOk, m_conn->begin());
    EXPECT_EQ(code::kDone, run(*m_conn, "INSERT INTO plain VALUES (1)"));
    EXPECT_EQ(0, m_conn->lastInsertId());  // no sequence used in this session
    EXPECT_EQ(code::kDone, run(*m_conn, "INSERT INTO plain VALUES (2)"));
    EXPECT_EQ(code::kOk, m_conn->commit()) << m_conn->lastError();
    EXPECT_EQ(2, count(*m_conn, "plain"));
}

TEST_F(PgEngine, a_busy_timeout_set_in_a_rolled_back_transaction_still_holds) {
    ASSERT_EQ(code::kOk, m_conn->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER); INSERT INTO t VALUES (1, 0)"));
    std::unique_ptr<DriverConnection> holder = open();
    // Should the timeout be lost, the wait ends here and fails the test
    // (canceled is not busy) instead of waiting for ever.
    ASSERT_EQ(code::kOk, m_conn->exec("SET statement_timeout = 10000"));
    ASSERT_EQ(code::kOk, m_conn->begin());
    m_conn->setBusyTimeout(20);  // SET inside a transaction: its rollback undoes it on the server
    ASSERT_EQ(code::kOk, m_conn->rollback());
    ASSERT_EQ(code::kOk, holder->begin());
    ASSERT_EQ(code::kDone, run(*holder, "UPDATE t SET n = 1"));
    EXPECT_EQ(code::kBusy, run(*m_conn, "UPDATE t SET n = 2")) << m_conn->lastError();
    holder->rollback();
}

// A lock asked for first with a transaction's BEGIN (the writers' queue)
// and not had within the busy timeout: the statement it went with answers
// busy, saying the transaction did not begin and how long it waited; until
// the transaction ends everything in it answers the same at once (nothing
// waits again, even once the lock is free), its COMMIT too; then the
// connection works as before. Whether the first statement reads, writes,
// is a text, a savepoint or a copy.
TEST_F(PgEngine, a_lock_asked_for_with_the_begin_and_not_had_refuses_the_transaction_until_it_ends) {
    ASSERT_EQ(code::kOk, m_conn->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER); INSERT INTO t VALUES (1, 0)"));
    const struct {
        const char* what;
        std::function<int()> first;
    } cases[] = {
        {"a read", [&] { return run(*m_conn, "SELECT n FROM t"); }},
        {"a write", [&] { return run(*m_conn, "UPDATE t SET n = 5"); }},
        {"a text", [&] { return m_conn->exec("UPDATE t SET n = 5"); }},
        {"a savepoint", [&] { return m_conn->savepoint("first"); }},
        {"a copy",
         [&] {
             std::unique_ptr<krdb::engine::BulkInsert> copy;
             return m_conn->bulkInsert("t", {"id", "n"}, copy);
         }},
    };
    std::unique_ptr<DriverConnection> holder = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(code::kOk, holder->begin());
        ASSERT_EQ(code::kOk, holder->exec("LOCK TABLE t IN EXCLUSIVE MODE"));
        ASSERT_EQ(code::kDone, run(*holder, "SELECT 1"));  // sends the BEGIN and the lock
        m_conn->setBusyTimeout(100);
        ASSERT_EQ(code::kOk, m_conn->begin());
        ASSERT_EQ(code::kOk, m_conn->exec("LOCK TABLE t IN ROW SHARE MODE"));  // kept with the BEGIN
        EXPECT_EQ(code::kBusy, code::primary(c.first()));
        const std::string said = m_conn->lastError();
        EXPECT_NE(std::string::npos, said.find("did not begin")) << said;
        EXPECT_NE(std::string::npos, said.find("100 ms")) << said;
        ASSERT_EQ(code::kOk, holder->commit());  // the lock is free now
        EXPECT_EQ(code::kBusy, code::primary(run(*m_conn, "SELECT n FROM t")));
        EXPECT_EQ(said, m_conn->lastError());
        EXPECT_EQ(code::kBusy, code::primary(run(*m_conn, "UPDATE t SET n = 6")));
        EXPECT_EQ(code::kBusy, code::primary(m_conn->commit()));
        EXPECT_FALSE(m_conn->inTransaction());
        ASSERT_EQ(code::kOk, m_conn->begin());
        EXPECT_EQ(code::kDone, run(*m_conn, "UPDATE t SET n = n + 1")) << m_conn->lastError();
        ASSERT_EQ(code::kOk, m_conn->commit()) << m_conn->lastError();
    }
    EXPECT_EQ("int 5", rows(*m_conn, "SELECT n FROM t").at(0).at(0)) << "each case's own transaction only";
}

}  // namespace
