// The delaying relay (PgRelay.h): an acceptor thread, and for each
// connection two threads, one a direction, each reading what arrives,
// stamping it with the moment it is due and writing it on when that moment
// comes. Bench only.
#include "PgRelay.h"

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <utility>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// Turns off Nagle's algorithm, which could hold back a small chunk until earlier data is
// acknowledged and so add a wait beyond the relay's own delay.
void noDelay(int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Repeats send until all n bytes are taken, since one call may accept only part of them.
// MSG_NOSIGNAL makes a closed peer show as false here instead of a SIGPIPE that would end the
// whole benchmark.
bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

// Works out where the server listens, binds the relay's own port, then starts the acceptor. Each
// early return leaves m_listener at -1 and no thread running, which is what ok() reports.
PgRelay::PgRelay(const std::string& conninfo, int delayMicros) : m_delayMicros(delayMicros) {
    char* parseError = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &parseError);
    if (!opts) {
        PQfreemem(parseError);
        m_why = "the connection string is not one libpq reads";
        return;
    }
    std::string host, hostaddr, port;
    for (PQconninfoOption* o = opts; o->keyword; ++o) {
        // libpq lists every keyword it knows; those without a value carry null.
        if (!o->val) continue;
        if (std::strcmp(o->keyword, "host") == 0) host = o->val;
        if (std::strcmp(o->keyword, "hostaddr") == 0) hostaddr = o->val;
        if (std::strcmp(o->keyword, "port") == 0) port = o->val;
    }
    PQconninfoFree(opts);
    if (host.find(',') != std::string::npos || hostaddr.find(',') != std::string::npos || port.find(',') != std::string::npos) {
        m_why = "the connection string names several servers";
        return;
    }
    if (!port.empty()) m_serverPort = std::atoi(port.c_str());
    // As in libpq, hostaddr wins over host, and a host that begins with a slash is a socket
    // directory. With neither given and port 5432 the path becomes
    // /var/run/postgresql/.s.PGSQL.5432.
    if (!hostaddr.empty()) m_serverHost = hostaddr;
    else if (!host.empty() && host[0] != '/') m_serverHost = host;
    else m_serverSocket = (host.empty() ? std::string("/var/run/postgresql") : host) + "/.s.PGSQL." + std::to_string(m_serverPort);

    // A loopback address of its own with the server's port (the whole of
    // 127/8 is loopback): the first one free.
    for (int last = 2; last < 255 && m_listener < 0; ++last) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        const int one = 1;
        // Lets a new run bind the address while connections of an earlier one still linger in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(m_serverPort));
        a.sin_addr.s_addr = htonl((127u << 24) | static_cast<uint32_t>(last));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 64) == 0) {
            m_listener = fd;
            // libpq connects to hostaddr but looks up the password file by host, so the name is
            // kept; a socket directory is looked up as localhost.
            const std::string shown = host.empty() || host[0] == '/' ? "localhost" : host;
            m_conninfo = conninfo + " host=" + shown + " hostaddr=127.0.0." + std::to_string(last) + " port=" +
                         std::to_string(m_serverPort);
        } else {
            ::close(fd);
        }
    }
    if (m_listener < 0) {
        m_why = "no loopback address is free on port " + std::to_string(m_serverPort);
        return;
    }
    m_acceptor = std::thread([this] { accept(); });
}

// The acceptor is joined first, so that m_passers can no longer grow while its threads are joined.
PgRelay::~PgRelay() {
    m_stop = true;
    if (m_acceptor.joinable()) m_acceptor.join();
    if (m_listener >= 0) ::close(m_listener);
    std::lock_guard<std::mutex> hold(m_lock);
    for (std::thread& t : m_passers) t.join();
}

// Returns a connected descriptor that the caller must close, or -1. A socket path, when the
// constructor set one, is used instead of the TCP host.
int PgRelay::connectServer() {
    if (!m_serverSocket.empty()) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, m_serverSocket.c_str(), sizeof a.sun_path - 1);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        if (fd >= 0) ::close(fd);
        return -1;
    }
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(m_serverHost.c_str(), std::to_string(m_serverPort).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            // Back to -1 so that the loop tries the next address the name resolved to.
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd >= 0) noDelay(fd);
    return fd;
}

void PgRelay::accept() {
    while (!m_stop) {
        pollfd p{m_listener, POLLIN, 0};
        // The 50 ms limit brings the loop back to m_stop; a blocking accept would keep the
        // destructor waiting for a client.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        noDelay(client);
        const int server = connectServer();
        if (server < 0) {
            ::close(client);
            continue;
        }
        // Both directions share the two sockets; the last to end closes them.
        auto open = std::make_shared<std::atomic<int>>(2);
        std::lock_guard<std::mutex> hold(m_lock);
        m_passers.emplace_back([this, client, server, open] { pass(client, server, open); });
        m_passers.emplace_back([this, client, server, open] { pass(server, client, open); });
    }
}

// One direction: what `from` sends goes to `to` m_delayMicros after it
// arrived, in the order it came. Ends when `from` ends (its end passed on
// once all before it went) or the relay stops.
void PgRelay::pass(int from, int to, const std::shared_ptr<std::atomic<int>>& open) {
    const auto delay = std::chrono::microseconds(m_delayMicros);
    std::deque<std::pair<Clock::time_point, std::string>> held;
    bool ended = false;
    char buf[65536];
    while (!m_stop) {
        const Clock::time_point now = Clock::now();
        while (!held.empty() && held.front().first <= now) {
            // After a failed write the held chunks have nowhere to go; dropping them lets the
            // check below end this direction.
            if (!writeAll(to, held.front().second.data(), held.front().second.size())) ended = true, held.clear();
            else held.pop_front();
        }
        if (ended && held.empty()) break;
        // Wait for more input, or for the first held chunk to fall due (at
        // most 50 ms, to see the relay stop).
        std::chrono::nanoseconds wait = std::chrono::milliseconds(50);
        // The loop above sent all that was due, so this difference is positive. A chunk due in 300
        // microseconds gives a wait of 300000 ns instead of 50 ms.
        if (!held.empty()) wait = std::min(wait, std::chrono::nanoseconds(held.front().first - now));
        timespec ts{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
        // Once the input has ended no events are asked for, and the call serves to wait for the
        // held chunks.
        pollfd p{from, static_cast<short>(ended ? 0 : POLLIN), 0};
        if (::ppoll(&p, 1, &ts, nullptr) <= 0 || ended) continue;
        const ssize_t n = ::recv(from, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = true;
            continue;
        }
        // Stamped with a fresh time, as the wait may have made now stale. With a delay of 500,
        // chunks arriving at 0 and 200 microseconds fall due at 500 and 700: the delays overlap
        // and do not add up.
        held.emplace_back(Clock::now() + delay, std::string(buf, static_cast<size_t>(n)));
    }
    ::shutdown(to, SHUT_WR);
    // fetch_sub gives the count before the subtraction: 2 for the first direction to end, 1 for
    // the last. Closing earlier would pull the descriptors from under the other thread.
    if (open->fetch_sub(1) == 1) {
        ::close(from);
        ::close(to);
    }
}

}  // namespace bench
