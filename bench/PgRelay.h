// A delaying relay in front of the benchmark's PostgreSQL server: a thread
// of db_bench listens on loopback and passes every byte of each connection
// on to the server and back, each chunk held for a fixed delay in each
// direction, so that an exchange costs what it would over a network (on
// loopback it costs tens of microseconds and an extra exchange hardly
// shows). The library and the raw sides both connect through it
// (conninfo()). Bench only.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class PgRelay {
public:
    // Listens on a loopback address of its own (127.0.0.2 and up) with the
    // server's port, so that the password file's line for the server's host
    // and port still applies to the connection string it gives (the
    // relay's address goes in hostaddr, the host's name stays). On failure
    // ok() is false and why() says why.
    PgRelay(const std::string& conninfo, int delayMicros);
    ~PgRelay();
    PgRelay(const PgRelay&) = delete;
    PgRelay& operator=(const PgRelay&) = delete;

    bool ok() const { return m_listener >= 0; }
    const std::string& why() const { return m_why; }
    // The connection string that reaches the server through the relay.
    const std::string& conninfo() const { return m_conninfo; }
    int delayMicros() const { return m_delayMicros; }

private:
    void accept();
    void pass(int from, int to, const std::shared_ptr<std::atomic<int>>& open);
    int connectServer();

    int m_delayMicros;
    std::string m_conninfo, m_why;
    std::string m_serverHost, m_serverSocket;  // a TCP host, or a socket file
    int m_serverPort = 5432;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::mutex m_lock;
    std::vector<std::thread> m_passers;
};

}  // namespace bench
