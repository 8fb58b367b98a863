// The test fixture's template database (TestDatabase.h): made once per test
// process, by the process itself or by the program APPMGR_TEST_DB_MAKER
// names, run as a child process.
#include "TestDatabase.h"

#include "OwnConnection.h"
#include "db/DBdecl.h"
#include "db/engine/sqlite/SqliteEngine.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace testdb {

const Template& Template::get() {
    static const Template t;
    return t;
}

Template::Template() : m_pid(getpid()) {
    if (const char* m = std::getenv("APPMGR_TEST_DB_MAKER")) m_maker = m;
    char tmpl[] = "/tmp/appmgrdb-template-XXXXXX";
    if (!mkdtemp(tmpl)) {
        m_err = std::string("cannot make a directory for the template: ") + std::strerror(errno);
        return;
    }
    m_dir = tmpl;
    m_path = m_dir + "/template.db";
    if (m_maker.empty()) {
        if (!krdb::createDatabase(m_path, m_err) && m_err.empty()) m_err = "cannot create the template";
    } else {
        runMaker();
        if (m_err.empty()) addTestTables();
    }
}

Template::~Template() {
    std::error_code ec;
    if (!m_dir.empty() && getpid() == m_pid) std::filesystem::remove_all(m_dir, ec);
}

// Runs the maker with the template's path, its standard output discarded.
void Template::runMaker() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(m_maker.c_str()), const_cast<char*>(m_path.c_str()), nullptr};
    pid_t child = 0;
    int rc = posix_spawn(&child, m_maker.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        m_err = "cannot run " + m_maker + ": " + std::strerror(rc);
        return;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        m_err = m_maker + " failed to make " + m_path + " (status " + std::to_string(status) + ")";
}

// The tables only the test binary declares (the tests' own bindings,
// tests/platform/db/TestBindings.h) are unknown to the maker: only their
// CREATE TABLE runs here, no schema step of this process.
void Template::addTestTables() {
    std::unique_ptr<krdb::engine::Connection> db = owndb::open(m_path, &m_err);
    if (!db) {
        m_err = "cannot open the template " + m_path + ": " + m_err;
        return;
    }
    for (const krdb::ObjectDecl* d : krdb::allDecls()) {
        if (d->kind != krdb::ObjectKind::Table || d->headerType == 4) continue;
        std::unique_ptr<krdb::engine::Statement> st;
        db->prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE", st);
        const bool exists = st && st->bindText(1, d->dbName, std::strlen(d->dbName)) == krdb::engine::code::kOk &&
                            st->step() == krdb::engine::code::kRow;
        if (!exists && db->exec(krdb::tableDdl(*d)) != krdb::engine::code::kOk) {
            m_err = std::string(d->dbName) + ": " + db->lastError();
            break;
        }
    }
}

}  // namespace testdb
