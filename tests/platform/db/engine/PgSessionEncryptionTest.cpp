// A session to a server on another host that is not encrypted is said once
// per process, at level 1; one over the loopback or a socket is not. The
// other host is the test server reached through an address of this machine
// that is not the loopback: a relay listening there passes the bytes on to
// the server (which offers no TLS, so libpq's default falls back to clear).
#include "../../../support/PgTestServer.h"

#include "db/engine/postgres/PgEngine.h"
#include "event/EvLog.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// An IPv4 address of this machine that is not the loopback (empty: none).
std::string addressNotLoopback() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::string();
    std::string found;
    for (ifaddrs* i = list; i && found.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        const in_addr a = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr;
        if ((ntohl(a.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &a, text, sizeof text)) found = text;
    }
    freeifaddrs(list);
    return found;
}

// Listens on address (a port of its own) and passes each connection's bytes
// on to 127.0.0.1:targetPort and back, until destroyed.
class Relay {
public:
    Relay(const std::string& address, int targetPort) : m_target(targetPort) {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        socklen_t n = sizeof a;
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listen, 8) != 0 ||
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~Relay() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        for (int fd : m_open) close(fd);
        close(m_listen);
    }
    int port() const { return m_port; }

private:
    void run() {
        std::vector<std::pair<int, int>> pairs;
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (auto& p : pairs) {
                fds.push_back({p.first, POLLIN, 0});
                fds.push_back({p.second, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 50) <= 0) continue;
            const size_t polled = pairs.size();  // those fds holds; one accepted now waits for the next poll
            if (fds[0].revents & POLLIN) {
                const int in = accept(m_listen, nullptr, nullptr);
                const int out = in >= 0 ? socket(AF_INET, SOCK_STREAM, 0) : -1;
                sockaddr_in t{};
                t.sin_family = AF_INET;
                t.sin_port = htons(static_cast<uint16_t>(m_target));
                t.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (in >= 0) {
                    m_open.push_back(in);
                    m_open.push_back(out);
                    if (connect(out, reinterpret_cast<sockaddr*>(&t), sizeof t) == 0) pairs.emplace_back(in, out);
                    else shutdown(in, SHUT_RDWR);
                }
            }
            std::vector<std::pair<int, int>> alive;
            for (size_t i = 0; i < pairs.size(); ++i) {
                if (i >= polled) {
                    alive.push_back(pairs[i]);
                    continue;
                }
                bool ended = false;
                for (int side = 0; side < 2 && !ended; ++side) {
                    const pollfd& f = fds[1 + 2 * i + side];
                    if (!(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    char buf[16384];
                    const ssize_t got = read(f.fd, buf, sizeof buf);
                    const int to = side == 0 ? pairs[i].second : pairs[i].first;
                    ended = got <= 0 || write(to, buf, static_cast<size_t>(got)) != got;
                }
                if (!ended) {
                    alive.push_back(pairs[i]);
                    continue;
                }
                // Either side gone: the session is over for both.
                shutdown(pairs[i].first, SHUT_RDWR);
                shutdown(pairs[i].second, SHUT_RDWR);
            }
            pairs.swap(alive);
        }
    }

    int m_target;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_open;
    std::thread m_thread;
};

int portOf(const std::string& conninfo) {
    const size_t at = conninfo.find("port=");
    return at == std::string::npos ? 5432 : std::stoi(conninfo.substr(at + 5));
}

size_t warnings(const platform::EvLogCapture& log) {
    size_t n = 0;
    for (const platform::EvLogLine& l : log.lines())
        if (l.text.find("is not encrypted") != std::string::npos) ++n;
    return n;
}

TEST(PgSessionEncryption, a_session_in_clear_to_another_host_is_said_once_per_process) {
    if (!testpg::server().skip.empty()) GTEST_SKIP() << testpg::server().skip;
    const std::string address = addressNotLoopback();
    if (address.empty()) GTEST_SKIP() << "this machine has no address but the loopback";
    const std::string& conninfo = testpg::server().conninfo;
    platform::EvLogCapture log(1);
    // The loopback (the test server as it is named) and its socket directory: not said.
    auto loopback = krdb::engine::postgres::engine().open(conninfo);
    loopback.reset();
    EXPECT_EQ(0u, warnings(log));

    Relay relay(address, portOf(conninfo));
    ASSERT_NE(0, relay.port());
    // The password file's lines name the server's own host and port: a copy
    // of the test's own names the relay's (mode 0600, removed at the end).
    const char* passfile = std::getenv("PGPASSFILE");
    ASSERT_NE(nullptr, passfile);
    char tmpl[] = "/tmp/appmgr-relay-pass-XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string relayPass = tmpl;
    {
        std::ifstream in(passfile);
        std::ofstream out(relayPass);
        std::string line;
        while (std::getline(in, line)) {
            const size_t user = line.find(':', line.find(':') + 1);  // after host:port
            if (user != std::string::npos)
                out << address << ":" << relay.port() << line.substr(user) << "\n";
        }
    }
    const std::string across = conninfo + " host=" + address + " port=" + std::to_string(relay.port()) +
                               " passfile=" + relayPass;
    for (int i = 0; i < 2; ++i) {
        auto c = krdb::engine::postgres::engine().open(across);
        ASSERT_EQ(krdb::engine::code::kOk, c->exec("SELECT 1")) << c->lastError();
    }
    std::remove(relayPass.c_str());
    EXPECT_EQ(1u, warnings(log)) << "once per process, however many sessions";
    for (const platform::EvLogLine& l : log.lines())
        if (l.text.find("is not encrypted") != std::string::npos) {
            EXPECT_EQ(1, l.level);
            EXPECT_NE(std::string::npos, l.text.find("host " + address)) << l.text;
            EXPECT_NE(std::string::npos, l.text.find("sslmode=verify-full")) << l.text;
        }
}

}  // namespace
