// The PostgreSQL server the tests of the PostgreSQL engine connect to, as
// scripts/pg-test-cluster.sh left it: its connection string and password
// file, read from the file APPMGR_PG_ENV names (CTest sets it; run by hand,
// the script's default place). No server, or a file saying why there is
// none: the tests are skipped with that reason, never passed silently.
// Each test works in a schema of its own (tests run in parallel processes
// on the one server).
#pragma once
#include "db/engine/Engine.h"
#include "db/engine/postgres/PgEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <unistd.h>
#include <sys/stat.h>
#include <cstdio>
#include <iterator>

#ifndef APPMGR_PG_ENV_DEFAULT
#define APPMGR_PG_ENV_DEFAULT "/var/tmp/appmgr-pg/pg.env"
#endif

namespace testpg {

struct Server {
    std::string conninfo;  // without a password: that is in the password file
    std::string skip;      // why there is no server (empty when there is)
    // A role that may log in and owns nothing (its password in the same
    // file), for the tests of two roles; empty where the script that made
    // the server made none.
    std::string otherRole;
};

// Why the tests of two roles cannot run (empty when they can).
inline std::string noOtherRole();

// Read once per process; sets PGPASSFILE for libpq from the file.
inline const Server& server() {
    static const Server s = [] {
        Server r;
        const char* env = std::getenv("APPMGR_PG_ENV");
        const std::string file = env && *env ? env : APPMGR_PG_ENV_DEFAULT;
        std::ifstream in(file);
        if (!in) {
            r.skip = "no PostgreSQL test server: " + file + " is missing (bash scripts/ensure-deps.sh makes it)";
            return r;
        }
        std::string line;
        while (std::getline(in, line)) {
            const size_t eq = line.find('=');
            if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "APPMGR_PG_CONNINFO") r.conninfo = value;
            else if (key == "APPMGR_PG_SKIP") r.skip = "no PostgreSQL test server: " + value;
            else if (key == "APPMGR_PG_OTHER_ROLE") r.otherRole = value;
            else if (key == "PGPASSFILE") setenv("PGPASSFILE", value.c_str(), 1);
        }
        if (r.skip.empty() && r.conninfo.empty()) r.skip = "no PostgreSQL test server: " + file + " names none";
        return r;
    }();
    return s;
}

inline std::string noOtherRole() {
    if (!server().skip.empty()) return server().skip;
    if (server().otherRole.empty())
        return "the PostgreSQL test server has no second role: bash scripts/pg-test-cluster.sh makes one";
    return std::string();
}

// A schema name no other test process uses, nor one that ended before
// dropping its own under a process id given again (a run stopped midway).
inline std::string freshSchema() {
    static std::atomic<int> n{0};
    static const unsigned long run = std::random_device{}();
    return "appmgr_t" + std::to_string(getpid()) + "_" + std::to_string(run) + "_" + std::to_string(++n);
}

// Runs sql on the server's default database, on a connection of its own.
inline bool runOnServer(const std::string& sql, std::string& why) {
    try {
        std::unique_ptr<krdb::engine::DriverConnection> c = krdb::engine::postgres::engine().open(server().conninfo);
        if (c->exec(sql) == krdb::engine::code::kOk) return true;
        why = c->lastError();
    } catch (const std::exception& e) {
        why = e.what();
    }
    return false;
}

// Drops the database name (sessions on it ended), quoted: a name may need
// it. A refusal (the server busy with other tests' sessions, one coming
// back to the database) is tried again for a few seconds; false, with the
// last reason in why, when it stays.
inline bool dropDatabase(const std::string& name, std::string& why) {
    const std::string drop = "DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)";
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (runOnServer(drop, why)) return true;
    }
    return false;
}

// A database a test makes on the server under its own name (or has the
// program it runs make), dropped when the test ends however it ends: a
// failure, an exception or a skip on the way leaves nothing on the server.
class DroppedAtEnd {
public:
    explicit DroppedAtEnd(std::string name) : m_name(std::move(name)) {}
    ~DroppedAtEnd() {
        std::string why;
        if (!dropDatabase(m_name, why)) ADD_FAILURE() << "the database " << m_name << " is left on the server: " << why;
    }
    DroppedAtEnd(const DroppedAtEnd&) = delete;
    DroppedAtEnd& operator=(const DroppedAtEnd&) = delete;

private:
    std::string m_name;
};

// Runs sql as the server's administrator on the database dbname, where the
// tests may (run as root beside the cluster scripts/pg-test-cluster.sh
// made: its postgres user, by peer authentication on the cluster's own
// socket directory, "run" beside the settings file). False, with the
// reason in why, where they may not.
inline bool runAsAdmin(const std::string& sql, const std::string& dbname, std::string& why) {
    const char* env = std::getenv("APPMGR_PG_ENV");
    const std::string file = env && *env ? env : APPMGR_PG_ENV_DEFAULT;
    const std::string socketDir = file.substr(0, file.rfind('/')) + "/run";
    const std::string& c = server().conninfo;
    const size_t at = c.find("port=");
    const std::string port = at == std::string::npos ? "5432" : c.substr(at + 5, c.find(' ', at) - at - 5);
    if (geteuid() != 0 || ::access(socketDir.c_str(), F_OK) != 0 || ::access("/usr/sbin/runuser", X_OK) != 0) {
        why = "no administrator's access to the test server from here";
        return false;
    }
    const std::string sqlFile = "/tmp/appmgr-admin-" + std::to_string(getpid()) + ".sql";
    {
        std::ofstream out(sqlFile);
        out << sql;
    }
    chmod(sqlFile.c_str(), 0644);
    const std::string command = "runuser -u postgres -- psql -X -q -v ON_ERROR_STOP=1 -h " + socketDir + " -p " +
                                port + " -d " + dbname + " -f " + sqlFile + " > " + sqlFile + ".out 2>&1";
    const int rc = std::system(command.c_str());
    std::ifstream result(sqlFile + ".out");
    why.assign(std::istreambuf_iterator<char>(result), std::istreambuf_iterator<char>());
    std::remove(sqlFile.c_str());
    std::remove((sqlFile + ".out").c_str());
    return rc == 0;
}

// A database of its own on the server for one test (never the server's
// default one): made by the constructor, empty or as a copy of the database
// named from (one no session is connected to), dropped by the destructor.
// skip says why there is none (no server, or the role may not make
// databases).
class FreshDatabase {
public:
    explicit FreshDatabase(const std::string& from = std::string()) {
        static std::atomic<int> n{0};
        const Server& s = server();
        if (!s.skip.empty()) {
            skip = s.skip;
            return;
        }
        name = "appmgr_m" + std::to_string(getpid()) + "_" + std::to_string(++n);
        std::string why;
        if (!runOnServer("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", why) ||
            !runOnServer("CREATE DATABASE " + name + (from.empty() ? "" : " TEMPLATE " + from), why)) {
            skip = "cannot make a database of the test's own on the PostgreSQL test server (" + why +
                   "): bash scripts/pg-test-cluster.sh lets the test role make them";
            name.clear();
            return;
        }
        conninfo = s.conninfo + " dbname=" + name;
    }
    ~FreshDatabase() {
        std::string why;
        if (!name.empty() && !dropDatabase(name, why))
            ADD_FAILURE() << "the database " << name << " is left on the server: " << why;
    }
    FreshDatabase(const FreshDatabase&) = delete;
    FreshDatabase& operator=(const FreshDatabase&) = delete;

    std::string name, conninfo, skip;
};

}  // namespace testpg
