// The test fixture's template database (TestDatabase.h): made once per test
// process, by the process itself or by the program APPMGR_TEST_DB_MAKER
// names, run as a child process.
#include "TestDatabase.h"

#include "OwnConnection.h"
#include "PgTestServer.h"
#include "db/layer/DBdecl.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

extern char** environ;

namespace testdb {

const Template& Template::get() {
    static const Template t;
    return t;
}

bool onServer() {
    static const bool server = [] {
        const char* e = std::getenv("APPMGR_TEST_ENGINE");
        return e && std::strcmp(e, "postgresql") == 0;
    }();
    return server;
}

Template::Template() : m_pid(getpid()) {
    if (onServer()) {
        makeOnServer();
        return;
    }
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
        runMaker({m_maker, m_path});
        if (m_err.empty()) addTestTables(m_path);
    }
}

Template::~Template() {
    if (!m_serverDb.empty() && getpid() == m_pid) {
        m_reset.reset();
        // A copy per process: gone with it (the library's own connections
        // to it are ended by the server).
        std::string ignored;
        testpg::runOnServer("DROP DATABASE IF EXISTS " + m_serverDb + " WITH (FORCE)", ignored);
    }
    std::error_code ec;
    if (!m_dir.empty() && getpid() == m_pid) std::filesystem::remove_all(m_dir, ec);
}

// Runs the maker (args[0]) with its arguments, its standard output discarded.
void Template::runMaker(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    int rc = posix_spawn(&child, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        m_err = "cannot run " + args[0] + ": " + std::strerror(rc);
        return;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        m_err = args[0] + " failed to make " + args.back() + " (status " + std::to_string(status) + ")";
}

// The tables only the test binary declares (the tests' own bindings,
// tests/platform/db/TestBindings.h) are unknown to the maker: only their
// CREATE TABLE runs here, no schema step of this process.
void Template::addTestTables(const std::string& target) {
    std::unique_ptr<krdb::engine::DriverConnection> db = owndb::open(target, &m_err);
    if (!db) {
        m_err = "cannot open the template: " + m_err;
        return;
    }
    for (const krdb::ObjectDecl* d : krdb::allDecls()) {
        if (d->kind != krdb::ObjectKind::Table || d->headerType == 4) continue;
        if (onServer()) {  // the server's DDL makes a table only where it is missing
            if (db->exec(krdb::tableDdl(*d)) != krdb::engine::code::kOk) {
                m_err = std::string(d->dbName) + ": " + db->lastError();
                break;
            }
            continue;
        }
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

namespace {

// What the template on the server keeps so that a test's copy can be put
// back at the cost of what the test wrote: a statement-level trigger on
// every table noting that it was written, every table's shape with the
// template's rows of those that have any, its sequences' positions, the
// highest object number it holds and how many objects of the schema it has.
// The reset (one statement, krdb_seed.reset) empties the tables written
// since the last one and copies their rows back (the counting triggers
// skipped as the schema's own moves skip them), puts back the sequences
// that moved, and moves the caches' change version on instead of putting it
// back (the rows under them changed; moved without a notification). Only
// when the catalogue shows that a test made or dropped an object does it
// also (krdb_seed.reset_objects) drop the triggers, views, tables and
// routines a test made and make again the template's tables, views,
// triggers and routines a test (or creating the database again over the
// copy) dropped or changed.
const char* const kResetKit[] = {
    "CREATE UNLOGGED TABLE krdb_test_written (name text PRIMARY KEY)",
    "CREATE FUNCTION krdb_test_note() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " INSERT INTO krdb_test_written VALUES (TG_TABLE_NAME) ON CONFLICT DO NOTHING; RETURN NULL; END $$",
    "CREATE SCHEMA krdb_seed",
    // Each sequence's own position: one set but not yet drawn from (a
    // seed row's id moved it past) shows no last_value in pg_sequences.
    // With the table whose column owns it, if any.
    "CREATE TABLE krdb_seed.sequences (seq text, last_value bigint, is_called boolean, tab text)",
    "DO $$ DECLARE s record; BEGIN FOR s IN SELECT format('%I.%I', q.schemaname, q.sequencename) AS seq,"
    " (SELECT c.relname FROM pg_depend d JOIN pg_class c ON c.oid = d.refobjid"
    "  WHERE d.classid = 'pg_class'::regclass AND d.refclassid = 'pg_class'::regclass"
    "  AND d.objid = format('%I.%I', q.schemaname, q.sequencename)::regclass AND d.deptype IN ('a', 'i') LIMIT 1) AS tab"
    " FROM pg_sequences q WHERE q.schemaname = 'public' LOOP EXECUTE format('INSERT INTO krdb_seed.sequences"
    " SELECT %L, last_value, is_called, %L FROM %s', s.seq, s.tab, s.seq); END LOOP; END $$",
    // Every table's shape (columns, defaults, identity) as an empty table of
    // the seed, holding the template's rows where it has any; its
    // constraints and indexes by name with their definitions. A test that
    // drops a template table, or makes it again, gets it back from these.
    "CREATE TABLE krdb_seed.tables (name text PRIMARY KEY, ord oid, rows bigint, cols text)",
    "DO $$ DECLARE t record; n bigint; cols text; BEGIN"
    " FOR t IN SELECT c.oid, c.relname FROM pg_class c JOIN pg_namespace s ON s.oid = c.relnamespace"
    "   WHERE s.nspname = 'public' AND c.relkind = 'r' AND c.relname <> 'krdb_test_written' LOOP"
    "  EXECUTE format('CREATE TRIGGER krdb_test_note AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON public.%I"
    "   FOR EACH STATEMENT EXECUTE FUNCTION krdb_test_note()', t.relname);"
    "  EXECUTE format('SELECT count(*) FROM public.%I', t.relname) INTO n;"
    "  EXECUTE format('CREATE TABLE krdb_seed.%I (LIKE public.%I INCLUDING DEFAULTS INCLUDING IDENTITY"
    "   INCLUDING GENERATED INCLUDING STORAGE INCLUDING COMMENTS)', t.relname, t.relname);"
    "  IF n > 0 THEN"
    "   SELECT string_agg(quote_ident(attname), ', ' ORDER BY attnum) INTO cols FROM pg_attribute"
    "    WHERE attrelid = t.oid AND attnum > 0 AND NOT attisdropped AND attgenerated = '';"
    "   EXECUTE format('INSERT INTO krdb_seed.%I (%s) OVERRIDING SYSTEM VALUE SELECT %s FROM public.%I',"
    "    t.relname, cols, cols, t.relname);"
    "  END IF;"
    "  INSERT INTO krdb_seed.tables VALUES (t.relname, t.oid, n, CASE WHEN n > 0 THEN cols END);"
    " END LOOP; END $$",
    "CREATE TABLE krdb_seed.constraints AS SELECT co.oid AS ord, c.relname AS tab, co.conname AS name,"
    " pg_get_constraintdef(co.oid) AS def FROM pg_constraint co JOIN pg_class c ON c.oid = co.conrelid"
    " WHERE c.relnamespace = 'public'::regnamespace AND c.relkind = 'r' AND co.contype IN ('p', 'u', 'c', 'x')",
    "CREATE TABLE krdb_seed.indexes AS SELECT i.indexrelid AS ord, c.relname AS tab, pg_get_indexdef(i.indexrelid)"
    " AS def FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid WHERE c.relnamespace = 'public'::regnamespace"
    " AND c.relkind = 'r' AND NOT EXISTS (SELECT 1 FROM pg_constraint co WHERE co.conindid = i.indexrelid"
    " AND co.conrelid = i.indrelid AND co.contype IN ('p', 'u', 'x'))",
    // The template's views, triggers and routines by name with their
    // definitions: creating the database again over a copy makes them anew
    // (new object numbers, same text), a test may drop or change one; the
    // reset keeps what matches and puts back what is missing. The routines
    // of the dbo schema too: a test that replaces a dbo function (CREATE
    // FUNCTION dbo.x through the T-SQL layer) changes the server function
    // every later statement of the database calls.
    "CREATE TABLE krdb_seed.views AS SELECT c.oid AS ord, c.relname AS name, pg_get_viewdef(c.oid) AS def"
    " FROM pg_class c WHERE c.relnamespace = 'public'::regnamespace AND c.relkind = 'v'",
    "CREATE TABLE krdb_seed.triggers AS SELECT tg.oid AS ord, tg.tgname AS name, c.relname AS tab,"
    " pg_get_triggerdef(tg.oid) AS def FROM pg_trigger tg JOIN pg_class c ON c.oid = tg.tgrelid"
    " WHERE c.relnamespace = 'public'::regnamespace AND NOT tg.tgisinternal",
    "CREATE TABLE krdb_seed.routines AS SELECT p.oid AS ord, p.oid::regprocedure::text AS sig,"
    " pg_get_functiondef(p.oid) AS def FROM pg_proc p"
    " WHERE p.pronamespace IN ('public'::regnamespace, to_regnamespace('dbo'))"
    " AND p.prokind IN ('f', 'p')",
    // How many of the schema's objects the copy holds: the template's
    // number until a test drops one (one it makes is newer than the mark).
    // Counted where it is cheap: the schema's few routines by name, the
    // relations and triggers (a few hundred rows) whole.
    "CREATE FUNCTION krdb_seed.objects() RETURNS bigint LANGUAGE sql STABLE AS $$"
    " SELECT (SELECT count(*) FROM pg_class WHERE relnamespace = 'public'::regnamespace"
    "   AND relkind IN ('v', 'm', 'r', 'S'))"
    "  + (SELECT count(*) FROM krdb_seed.routines WHERE to_regprocedure(sig) IS NOT NULL)"
    "  + (SELECT count(*) FROM pg_trigger WHERE NOT tgisinternal) $$",
    // Object numbers only grow on a server: whatever a test makes in its
    // copy is numbered above everything of the template.
    "CREATE TABLE krdb_seed.mark AS SELECT GREATEST((SELECT max(oid) FROM pg_class), (SELECT max(oid) FROM pg_proc),"
    " (SELECT COALESCE(max(oid), 0) FROM pg_trigger))::oid AS last_oid, krdb_seed.objects() AS objects",
    "CREATE FUNCTION krdb_seed.reset_objects() RETURNS void LANGUAGE plpgsql AS $$ DECLARE t record; part record;"
    " last oid;"
    " BEGIN"
    " SELECT last_oid INTO last FROM krdb_seed.mark;"
    // What is newer than the template goes unless it is a template object
    // made again with the same text.
    " FOR t IN SELECT tg.tgname, c.relname FROM pg_trigger tg JOIN pg_class c ON c.oid = tg.tgrelid"
    "   WHERE tg.oid > last AND c.relnamespace = 'public'::regnamespace AND NOT tg.tgisinternal"
    "   AND NOT EXISTS (SELECT 1 FROM krdb_seed.triggers k WHERE k.name = tg.tgname AND k.tab = c.relname"
    "    AND k.def = pg_get_triggerdef(tg.oid)) LOOP"
    "  EXECUTE format('DROP TRIGGER IF EXISTS %I ON public.%I', t.tgname, t.relname);"
    " END LOOP;"
    " FOR t IN SELECT c.relname, c.relkind FROM pg_class c"
    "   WHERE c.oid > last AND c.relnamespace = 'public'::regnamespace AND c.relkind IN ('v', 'm', 'r', 'S')"
    "   AND NOT EXISTS (SELECT 1 FROM krdb_seed.views k WHERE c.relkind = 'v' AND k.name = c.relname"
    "    AND k.def = pg_get_viewdef(c.oid)) ORDER BY c.relkind DESC LOOP"
    "  EXECUTE format('DROP %s IF EXISTS public.%I CASCADE', CASE t.relkind WHEN 'v' THEN 'VIEW'"
    "   WHEN 'm' THEN 'MATERIALIZED VIEW' WHEN 'S' THEN 'SEQUENCE' ELSE 'TABLE' END, t.relname);"
    " END LOOP;"
    " FOR t IN SELECT p.oid::regprocedure::text AS sig FROM pg_proc p"
    "   WHERE p.oid > last AND p.pronamespace IN ('public'::regnamespace, to_regnamespace('dbo'))"
    "   AND NOT EXISTS (SELECT 1 FROM krdb_seed.routines k WHERE k.sig = p.oid::regprocedure::text"
    "    AND k.def = CASE WHEN p.prokind IN ('f', 'p') THEN pg_get_functiondef(p.oid) END) LOOP"
    "  EXECUTE 'DROP ROUTINE IF EXISTS ' || t.sig || ' CASCADE';"
    " END LOOP;"
    // The template's tables a test dropped or made again (dropped above):
    // their shape, constraints and indexes; their rows, identity, triggers
    // and the views over them below.
    " FOR t IN SELECT k.name FROM krdb_seed.tables k WHERE to_regclass(format('public.%I', k.name)) IS NULL"
    "   ORDER BY k.ord LOOP"
    "  EXECUTE format('CREATE TABLE public.%I (LIKE krdb_seed.%I INCLUDING DEFAULTS INCLUDING IDENTITY"
    "   INCLUDING GENERATED INCLUDING STORAGE INCLUDING COMMENTS)', t.name, t.name);"
    "  FOR part IN SELECT k.name, k.def FROM krdb_seed.constraints k WHERE k.tab = t.name ORDER BY k.ord LOOP"
    "   EXECUTE format('ALTER TABLE public.%I ADD CONSTRAINT %I %s', t.name, part.name, part.def);"
    "  END LOOP;"
    "  FOR part IN SELECT k.def FROM krdb_seed.indexes k WHERE k.tab = t.name ORDER BY k.ord LOOP"
    "   EXECUTE part.def;"
    "  END LOOP;"
    "  INSERT INTO krdb_test_written VALUES (t.name) ON CONFLICT DO NOTHING;"
    " END LOOP;"
    // A template view a test replaced goes (with what depends on it) and is
    // made again below.
    " FOR t IN SELECT k.name FROM krdb_seed.views k WHERE to_regclass(format('public.%I', k.name)) IS NOT NULL"
    "   AND pg_get_viewdef(to_regclass(format('public.%I', k.name))) IS DISTINCT FROM k.def LOOP"
    "  EXECUTE format('DROP VIEW IF EXISTS public.%I CASCADE', t.name);"
    " END LOOP;"
    // The template's routines, views and triggers a test dropped or
    // replaced (or a drop above took along), in the order the template
    // made them (a routine's text replaces it).
    " FOR t IN SELECT k.def FROM krdb_seed.routines k"
    "   WHERE pg_get_functiondef(to_regprocedure(k.sig)) IS DISTINCT FROM k.def ORDER BY k.ord LOOP"
    "  EXECUTE t.def;"
    " END LOOP;"
    " FOR t IN SELECT k.name, k.def FROM krdb_seed.views k"
    "   WHERE to_regclass(format('public.%I', k.name)) IS NULL ORDER BY k.ord LOOP"
    "  EXECUTE format('CREATE VIEW public.%I AS %s', t.name, t.def);"
    " END LOOP;"
    " FOR t IN SELECT k.def FROM krdb_seed.triggers k WHERE to_regclass(format('public.%I', k.tab)) IS NOT NULL"
    "   AND NOT EXISTS (SELECT 1 FROM pg_trigger tg WHERE tg.tgrelid = format('public.%I', k.tab)::regclass"
    "    AND tg.tgname = k.name) ORDER BY k.ord LOOP"
    "  EXECUTE t.def;"
    " END LOOP;"
    // What is there now is the template's: a table made again here is not
    // taken for one a test made at the next reset.
    " UPDATE krdb_seed.mark SET last_oid = GREATEST((SELECT max(oid) FROM pg_class), (SELECT max(oid) FROM pg_proc),"
    "  (SELECT COALESCE(max(oid), 0) FROM pg_trigger));"
    " END $$",
    // True when it put objects back (see Template::reset).
    "CREATE FUNCTION krdb_seed.reset() RETURNS boolean LANGUAGE plpgsql AS $$ DECLARE t record; last oid; n bigint;"
    " put_back boolean := false;"
    " BEGIN"
    " SELECT last_oid, objects INTO last, n FROM krdb_seed.mark;"
    // A test's own objects are newer than the mark; one of the template's
    // it dropped leaves fewer; the template's few routines and views are
    // compared by their text (a replaced one keeps its number). None of
    // these: the schema is the template's.
    " IF EXISTS (SELECT 1 FROM pg_class WHERE oid > last AND relnamespace = 'public'::regnamespace"
    "    AND relkind IN ('v', 'm', 'r', 'S'))"
    "  OR EXISTS (SELECT 1 FROM pg_proc WHERE oid > last"
    "   AND pronamespace IN ('public'::regnamespace, to_regnamespace('dbo')))"
    "  OR EXISTS (SELECT 1 FROM pg_trigger WHERE oid > last AND NOT tgisinternal)"
    "  OR krdb_seed.objects() <> n"
    "  OR EXISTS (SELECT 1 FROM krdb_seed.routines k"
    "   WHERE pg_get_functiondef(to_regprocedure(k.sig)) IS DISTINCT FROM k.def)"
    "  OR EXISTS (SELECT 1 FROM krdb_seed.views k"
    "   WHERE pg_get_viewdef(to_regclass(format('public.%I', k.name))) IS DISTINCT FROM k.def) THEN"
    "  PERFORM krdb_seed.reset_objects();"
    "  put_back := true;"
    " END IF;"
    // The rows of the tables written: emptied and copied back, in place
    // (no new file, no catalogue change, as a truncation would make). The
    // counting triggers skip a transaction whose version already moved;
    // the version is moved once below.
    " PERFORM set_config('krdb.krdb_change_version_moved', 'y', true);"
    " PERFORM set_config('krdb.krdb_catalog_version_moved', 'y', true);"
    " FOR t IN SELECT k.name, k.cols FROM krdb_test_written w JOIN krdb_seed.tables k ON k.name = w.name"
    "   WHERE w.name NOT IN ('krdb_change_version', 'krdb_catalog_version') LOOP"
    "  EXECUTE format('DELETE FROM public.%I', t.name);"
    "  IF t.cols IS NOT NULL THEN"
    "   EXECUTE format('INSERT INTO public.%I (%s) OVERRIDING SYSTEM VALUE SELECT %s FROM krdb_seed.%I',"
    "    t.name, t.cols, t.cols, t.name);"
    "  END IF;"
    " END LOOP;"
    // The sequences of the tables written (set back or not), and any other
    // that moved: an insert that failed drew its identity without noting
    // its table.
    " FOR t IN SELECT k.seq, k.last_value, k.is_called FROM krdb_seed.sequences k"
    "   WHERE to_regclass(k.seq) IS NOT NULL AND (pg_sequence_last_value(to_regclass(k.seq))"
    "    IS DISTINCT FROM CASE WHEN k.is_called THEN k.last_value END"
    "    OR k.tab IN (SELECT name FROM krdb_test_written)) LOOP"
    "  PERFORM setval(t.seq, t.last_value, t.is_called);"
    " END LOOP;"
    // The caches' change version and the catalogue's only ever move on: put
    // back, one could come to the number a process saw before the test's
    // writes. Moved only when a table was written, the change version
    // without its notification: the test's process reads it before the
    // test (TestDatabase), and a notification landing half-way through the
    // test would make its caches read again there.
    " IF EXISTS (SELECT 1 FROM krdb_test_written) THEN"
    "  IF to_regclass('public.krdb_change_version') IS NOT NULL THEN"
    "   ALTER TABLE public.krdb_change_version DISABLE TRIGGER USER;"
    "   UPDATE public.krdb_change_version SET version = version + 1;"
    "   ALTER TABLE public.krdb_change_version ENABLE TRIGGER USER;"
    "  END IF;"
    "  IF to_regclass('public.krdb_catalog_version') IS NOT NULL THEN"
    "   UPDATE public.krdb_catalog_version SET version = version + 1;"
    "  END IF;"
    "  DELETE FROM krdb_test_written;"
    " END IF;"
    " RETURN put_back;"
    " END $$",
};

// A short stable name part for text.
std::string hashPart(const std::string& text) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016zx", std::hash<std::string>{}(text));
    return std::string(buf, 10);
}

std::string modified(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "";
    return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_size);
}

// The first column of the first row of sql on c, or "" when there is none.
std::string firstValue(krdb::engine::DriverConnection& c, const std::string& sql) {
    const owndb::Result r = owndb::query(c, sql);
    return r.ok && !r.rows.empty() && !r.rows[0].empty() && r.rows[0][0] ? *r.rows[0][0] : "";
}

}  // namespace

// The template on the server is named after this build (the test program's
// and manage_config_db's files): a new build makes a new one, and the old
// ones of this build directory go. Made under a lock every test process of
// the run takes on the server, into a name of its own renamed when done, so
// a process that died half-way leaves nothing a later one would use.
void Template::makeOnServer() {
    const testpg::Server& server = testpg::server();
    if (!server.skip.empty()) {
        m_err = server.skip;
        return;
    }
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string self = n > 0 ? std::string(exe, static_cast<size_t>(n)) : "unit_tests";
    const std::string family = "appmgr_tpl_" + hashPart(self);
    const std::string name = family + "_" + hashPart(modified(self) + modified(CREATE_CONFIG_DB_PATH));
    const std::string at = server.conninfo + " dbname=";

    std::unique_ptr<krdb::engine::DriverConnection> admin = owndb::open(server.conninfo, &m_err);
    if (!admin) {
        m_err = "cannot reach the PostgreSQL test server: " + m_err;
        return;
    }
    auto run = [&](const std::string& sql) {
        if (admin->exec(sql) == krdb::engine::code::kOk) return true;
        m_err = sql + ": " + admin->lastError();
        return false;
    };
    if (!run("SELECT pg_advisory_lock(hashtext('appmgr test template'))")) return;
    if (firstValue(*admin, "SELECT 1 FROM pg_database WHERE datname = '" + name + "'").empty()) {
        // Older templates of this build directory, and copies whose process is gone.
        const owndb::Result old =
            owndb::query(*admin, "SELECT datname FROM pg_database WHERE datname LIKE '" + family + "\\_%'");
        for (const owndb::Row& row : old.rows) {
            const std::string db = *row[0];
            const size_t p = db.rfind("_p");
            const bool copy = p != std::string::npos && db.find_first_not_of("0123456789", p + 2) == std::string::npos;
            if (copy ? kill(std::atoi(db.c_str() + p + 2), 0) == 0 || errno != ESRCH : db == name) continue;
            if (!run("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)")) return;
        }
        const std::string making = name + "_new";
        if (!run("DROP DATABASE IF EXISTS " + making + " WITH (FORCE)") || !run("CREATE DATABASE " + making)) return;
        runMaker({CREATE_CONFIG_DB_PATH, "--engine", "postgresql", at + making});
        if (!m_err.empty()) return;
        addTestTables(at + making);
        if (!m_err.empty()) return;
        {
            std::unique_ptr<krdb::engine::DriverConnection> db = owndb::open(at + making, &m_err);
            if (!db) return;
            for (const char* step : kResetKit) {
                if (db->exec(step) != krdb::engine::code::kOk) {
                    m_err = std::string("cannot prepare the template for resets: ") + db->lastError();
                    return;
                }
            }
        }
        if (!run("ALTER DATABASE " + making + " RENAME TO " + name)) return;
    }
    m_serverTemplate = name;
    m_serverDb = name + "_p" + std::to_string(m_pid);
    if (!run("DROP DATABASE IF EXISTS " + m_serverDb + " WITH (FORCE)") ||
        !run("CREATE DATABASE " + m_serverDb + " TEMPLATE " + name))
        return;
    m_path = at + m_serverDb;
    owndb::keepOpen(m_path);
}

bool Template::reset(std::string& err, bool& objectsPutBack) const {
    objectsPutBack = false;
    if (!m_reset) {
        m_reset = owndb::open(m_path, &err);
        if (!m_reset) return false;
        // A transaction a test left open must not hold the reset up for long.
        m_reset->exec("SET lock_timeout = '20s'");
    }
    const owndb::Result r = owndb::query(*m_reset, "SELECT krdb_seed.reset()::int");
    if (r.ok && r.rows.size() == 1 && r.rows[0].size() == 1 && r.rows[0][0]) {
        objectsPutBack = *r.rows[0][0] == "1";
        owndb::discardKept();
        return true;
    }
    err = std::string("cannot put the test database back as the template had it: ") +
          (r.ok ? "the reset gave no answer" : r.error);
    m_reset.reset();
    return false;
}

}  // namespace testdb
