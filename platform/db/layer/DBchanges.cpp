// The change version and its watch; see DBchanges.h.
//
// One watch per process: a connection of its own reads the version (one
// reader at a time; a thread that finds the read under way answers the
// epoch as it stands), and where the engine has notifications a listener
// thread holds another connection that only listens, counting what it is
// told; the next changeEpoch then reads at once.
#include "db/layer/DBchanges.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBconnection.h"
#include "db/layer/DBschema.h"
#include "db/layer/DBtran.h"
#include "db/tsql/dialect/Dialect.h"
#include "util/Settings.h"
#include "util/SettingsCatalog.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <time.h>
#include <vector>

namespace krdb {
namespace {

struct Counted {
    std::mutex lock;
    std::vector<std::string> tables;
};
Counted& counted() {
    static Counted c;
    return c;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// After the tables (the referenced ones of band kSchemaTables among them)
// and before the seed rows, whose writes it then counts as any other.
const bool s_step = registerSchemaStep(kSchemaIndexes, "change version", [](DbConnection* db) {
    const engine::Dialect& d = db->dialect();
    const std::string integer = d.columnType(engine::Dialect::Storage::Integer);
    std::vector<std::string> sql = {
        std::string("CREATE TABLE IF NOT EXISTS ") + kChangeVersionTable + " (id " + integer +
            " PRIMARY KEY, version " + integer + " NOT NULL)",
        std::string("INSERT INTO ") + kChangeVersionTable + " (id, version) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM " +
            kChangeVersionTable + ")",
    };
    for (std::string& s : d.notifyOnWrite(kChangeVersionTable, kChangeChannel)) sql.push_back(std::move(s));
    std::vector<std::string> tables;
    {
        std::lock_guard<std::mutex> hold(counted().lock);
        tables = counted().tables;
    }
    // Names as an engine that folds them keeps them; the embedded engine
    // finds a table whatever the case of its name.
    for (const std::string& t : tables)
        for (std::string& s : d.countWrites(t, kChangeVersionTable)) sql.push_back(std::move(s));
    for (const std::string& s : sql)
        if (db->exec(s) != engine::code::kOk) throw std::runtime_error(std::string("change version: ") + db->lastError());
});

// Read at every look-up of every cache (each property row read asks the
// sensitivity set): the kernel's tick clock, a few milliseconds coarse
// against an interval of seconds, costs a seventh of a precise read.
int64_t nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

class Watch;
Watch& watch();

class Watch {
public:
    ~Watch() { stopListening(); }

    void stopListening() {
        m_stop.store(true);
        if (m_pid != processId()) leaveTheParents();  // a child that ends without having read
        if (m_listener.joinable()) m_listener.join();
    }

    std::atomic<int> held{0};

    uint64_t epoch() {
        if (held.load(std::memory_order_relaxed) > 0) return m_epoch.load(std::memory_order_acquire);
        const int64_t interval = platform::Settings::number(platform::settings::kCacheCheckMs);
        if (nowMs() - m_lastRead.load(std::memory_order_relaxed) < interval &&
            m_notified.load(std::memory_order_acquire) == m_notifiedSeen.load(std::memory_order_relaxed))
            return m_epoch.load(std::memory_order_acquire);
        std::unique_lock<std::mutex> reading(m_reading, std::try_to_lock);
        if (reading.owns_lock()) read();
        return m_epoch.load(std::memory_order_acquire);
    }

    void readNow() {
        if (held.load(std::memory_order_relaxed) > 0) return;
        std::lock_guard<std::mutex> reading(m_reading);
        read();
    }

private:
    // Under m_reading.
    void read() {
        // Taken before the read: a notification during it reads again.
        const uint64_t notified = m_notified.load(std::memory_order_acquire);
        bool moved = false;
        if (m_pid != processId()) leaveTheParents();
        const std::string path = databasePath();
        const unsigned engineEpoch = engine::epoch();
        if (!m_conn || path != m_path || engineEpoch != m_engineEpoch) {
            moved = true;
            m_statement.reset();
            m_conn.reset();
            m_path = path;
            m_engineEpoch = engineEpoch;
            try {
                const engine::Engine& e = engine::current();
                m_conn = e.openReadOnly(path);
                m_conn->setBusyTimeout(busyTimeoutMs());
                if (!e.dialect().notifyText(kChangeChannel).empty()) listenTo(e, path);
            } catch (const std::exception&) {
                m_conn.reset();  // no database (yet): caches last one interval
            }
        }
        int64_t version = 0;
        const bool known = readVersion(version);
        if (!known || !m_known || version != m_version) moved = true;
        m_known = known;
        m_version = version;
        if (moved) m_epoch.fetch_add(1, std::memory_order_acq_rel);
        m_notifiedSeen.store(notified, std::memory_order_relaxed);
        m_lastRead.store(nowMs(), std::memory_order_relaxed);
    }

    bool readVersion(int64_t& version) {
        if (!m_conn) return false;
        if (!m_statement &&
            m_conn->prepare(engine::Dialect::countQuery(kChangeVersionTable), m_statement,
                            true) != engine::code::kOk)
            return false;  // a database made before the table: prepared again next time
        const bool row = m_statement->step() == engine::code::kRow;
        if (row) version = m_statement->columnInt64(0);
        m_statement->reset();  // holds no read of the database between checks
        if (!row && m_conn->lastErrorCode() == engine::code::kConnectionLost) m_conn.reset();
        return row;
    }

    // In a forked child: the reader's connection and the listener's are
    // the parent's (its sessions, its thread, which the child does not
    // have). They are left as they are, untouched, and the child opens its own.
    void leaveTheParents() {
        (void)m_statement.release();
        (void)m_conn.release();
        {
            std::lock_guard<std::mutex> hold(m_targetLock);
            ++m_targetGeneration;
        }
        // No thread to join or detach here: its handle is put aside for good.
        if (m_listener.joinable()) (void)new std::thread(std::move(m_listener));
        m_pid = processId();
    }

    // The listener follows the database the reader reads.
    void listenTo(const engine::Engine& e, const std::string& path) {
        {
            std::lock_guard<std::mutex> hold(m_targetLock);
            m_target = path;
            m_targetEngine = &e;
            ++m_targetGeneration;
        }
        if (!m_listener.joinable()) {
            // At the process's end the listener stops before the engine's
            // client library cleans up: the library registered its exit
            // handler when the reader opened, before this one, so this one
            // runs first. The watch itself may be older than the library's
            // handler and end after it, and a thread still in the library
            // then would use what it frees and leave the state the library
            // keeps for that thread behind.
            static const bool stopsAtExit = std::atexit([] { watch().stopListening(); }) == 0;
            (void)stopsAtExit;
            m_listener = std::thread([this] { listen(); });
        }
    }

    void listen() {
        std::unique_ptr<engine::DriverConnection> c;
        unsigned generation = 0;
        std::vector<std::string> channels;
        while (!m_stop.load()) {
            std::string target;
            const engine::Engine* e = nullptr;
            {
                std::lock_guard<std::mutex> hold(m_targetLock);
                if (generation != m_targetGeneration) c.reset();
                generation = m_targetGeneration;
                target = m_target;
                e = m_targetEngine;
            }
            if (!c) {
                try {
                    c = e->open(target);
                    if (c->listen(kChangeChannel) != engine::code::kOk) c.reset();
                } catch (const std::exception&) {
                    c.reset();
                }
                if (!c) {
                    pause(1000);
                    continue;
                }
                // Whatever was sent while nobody listened is lost: read now.
                m_notified.fetch_add(1, std::memory_order_acq_rel);
            }
            // Short waits: the process's end waits for the thread.
            if (c->takeNotifications(200, channels) != engine::code::kOk) {
                c.reset();
                continue;
            }
            if (!channels.empty()) m_notified.fetch_add(1, std::memory_order_acq_rel);
        }
    }

    void pause(int ms) {
        for (int waited = 0; waited < ms && !m_stop.load(); waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    std::atomic<uint64_t> m_epoch{1};
    std::atomic<int64_t> m_lastRead{LLONG_MIN / 2};
    std::atomic<uint64_t> m_notified{0};
    std::atomic<uint64_t> m_notifiedSeen{0};

    std::mutex m_reading;  // the reader's state below
    pid_t m_pid = processId();  // the process that opened the connections
    std::unique_ptr<engine::DriverConnection> m_conn;
    std::unique_ptr<engine::Statement> m_statement;
    std::string m_path;
    unsigned m_engineEpoch = 0;
    bool m_known = false;
    int64_t m_version = 0;

    std::mutex m_targetLock;  // what the listener listens to
    std::string m_target;
    const engine::Engine* m_targetEngine = nullptr;
    unsigned m_targetGeneration = 0;
    std::thread m_listener;
    std::atomic<bool> m_stop{false};
};

Watch& watch() {
    // Made after the engines it opens through, so it ends (and joins its
    // listener) before they do. Once: every cache look-up comes here.
    static Watch& w = *[] {
        (void)engine::embedded();
        try {
            (void)engine::current();
        } catch (const std::exception&) {
            // no such engine: every read fails, naming the setting
        }
        static Watch made;
        return &made;
    }();
    return w;
}

}  // namespace

bool countChangesOf(const char* table) {
    std::lock_guard<std::mutex> hold(counted().lock);
    std::vector<std::string>& tables = counted().tables;
    const std::string name = lower(table);
    if (std::find(tables.begin(), tables.end(), name) == tables.end()) tables.push_back(name);
    return true;
}

uint64_t changeEpoch() { return watch().epoch(); }

void holdChangeEpochForTests(bool hold) { watch().held.fetch_add(hold ? 1 : -1); }

void refreshChangeEpochForTests() { watch().readNow(); }

int notifyListeners(DBtran* tran, const std::string& channel, std::string& err) {
    PooledConnection* c = tran && tran->isStarted() ? tran->connection() : nullptr;
    if (!c && !(c = threadConnection(err))) return DB_ERR_CANNOT_OPEN_DB;
    std::string text;
    try {
        text = c->handle()->dialect().notifyText(channel);
    } catch (const std::exception& e) {
        err = e.what();
        return DB_ERR_BAD_CALL;
    }
    if (text.empty()) return DB_SUCCESS;
    const int rc = c->exec(text, err);
    return rc == engine::code::kOk ? DB_SUCCESS : mapEngineError(c->handle()->lastErrorCode());
}

}  // namespace krdb
