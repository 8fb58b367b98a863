// A small HTTP/1.1 server for tests of the HTTP client: it listens on
// 127.0.0.1 on a free port, answers each connection on its own thread with
// what the test's handler returns, records the requests, and stops by itself
// when destroyed, after maxConnections connections, or when its lifetime is
// over. Every wait is bounded. One request per connection ("Connection: close").
// Given a TLS context (see TestTlsContext.h) it speaks https instead.
#pragma once
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <strings.h>
#include <thread>
#include <utility>
#include <vector>

class TestHttpServer {
public:
    struct Request {
        std::string method;
        std::string target;  // path and query as sent
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // The value of the first header of that name (case ignored), or "" when absent.
        std::string header(const std::string& name) const {
            for (const auto& h : headers)
                if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
            return std::string();
        }
        bool hasHeader(const std::string& name) const {
            for (const auto& h : headers)
                if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return true;
            return false;
        }
    };
    struct Reply {
        int status = 200;
        std::string body;
        bool silent = false;  // read the request, then never answer (until the client goes)
    };
    using Handler = std::function<Reply(const Request&)>;

    // tls: a server context (not owned, must outlive the server), or null for plain http.
    explicit TestHttpServer(Handler handler, int maxConnections = 32,
                            std::chrono::seconds lifetime = std::chrono::seconds(60), SSL_CTX* tls = nullptr)
        : m_handler(std::move(handler)), m_maxConnections(maxConnections),
          m_deadline(std::chrono::steady_clock::now() + lifetime), m_tls(tls) {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(m_listen, 16) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            if (m_listen >= 0) close(m_listen);
            m_listen = -1;
            return;
        }
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { acceptLoop(); });
    }
    ~TestHttpServer() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        for (auto& t : m_workers) t.join();
        if (m_listen >= 0) close(m_listen);
    }
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    bool ok() const { return m_port != 0; }
    int port() const { return m_port; }
    // "http://127.0.0.1:<port>/" (https with a TLS context)
    std::string url() const {
        return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + "/";
    }
    // TLS handshakes that failed (the client refused the certificate, say).
    int failedHandshakes() const { return m_failedHandshakes; }
    std::vector<Request> requests() const {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_requests;
    }

    // A port on 127.0.0.1 that nothing listens on (bound, then released).
    static int closedPort() {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 0;
        if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        if (s >= 0) close(s);
        return port;
    }

private:
    bool over() const { return m_stop || std::chrono::steady_clock::now() >= m_deadline; }

    void acceptLoop() {
        int accepted = 0;
        while (!over() && accepted < m_maxConnections) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++accepted;
            m_workers.emplace_back([this, fd] {
                // TLS writes to a client that has gone raise SIGPIPE in this thread only; keep it blocked here.
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
                Conn c{fd, nullptr};
                if (!m_tls || handshake(c)) serve(c);
                if (c.ssl) {
                    SSL_shutdown(c.ssl);
                    SSL_free(c.ssl);
                }
                close(fd);
            });
        }
    }

    struct Conn {
        int fd;
        SSL* ssl;
    };

    // The server side of the TLS handshake, bounded by receive and send time-outs.
    bool handshake(Conn& c) {
        timeval tv{5, 0};
        setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(c.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        c.ssl = SSL_new(m_tls);
        if (!c.ssl) return false;
        SSL_set_fd(c.ssl, c.fd);
        if (SSL_accept(c.ssl) == 1) return true;
        ++m_failedHandshakes;
        return false;
    }
    ssize_t receive(Conn& c, char* buf, size_t n) {
        if (!c.ssl) return recv(c.fd, buf, n, 0);
        int r = SSL_read(c.ssl, buf, static_cast<int>(n));
        return r > 0 ? r : (SSL_get_error(c.ssl, r) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
    }
    ssize_t transmit(Conn& c, const char* buf, size_t n) {
        if (!c.ssl) return send(c.fd, buf, n, MSG_NOSIGNAL);
        int r = SSL_write(c.ssl, buf, static_cast<int>(n));
        return r > 0 ? r : -1;
    }

    // Waits (bounded, in short slices) until the connection can be read; false when the server stops first.
    bool readable(Conn& c) {
        if (c.ssl && SSL_pending(c.ssl) > 0) return true;
        int fd = c.fd;
        while (!over()) {
            pollfd p{fd, POLLIN, 0};
            int r = poll(&p, 1, 20);
            if (r > 0) return true;
            if (r < 0) return false;
        }
        return false;
    }

    void serve(Conn& fd) {
        std::string in;
        char buf[4096];
        size_t headerEnd = std::string::npos;
        while (headerEnd == std::string::npos && in.size() < (1u << 20)) {
            if (!readable(fd)) return;
            ssize_t n = receive(fd, buf, sizeof buf);
            if (n <= 0) return;  // a client that only connected and left
            in.append(buf, static_cast<size_t>(n));
            headerEnd = in.find("\r\n\r\n");
        }
        if (headerEnd == std::string::npos) return;
        Request req;
        size_t lineEnd = in.find("\r\n");
        std::string first = in.substr(0, lineEnd);
        size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
        req.method = first.substr(0, sp1);
        if (sp1 != std::string::npos && sp2 > sp1) req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t pos = lineEnd + 2;
        while (pos < headerEnd) {
            size_t e = in.find("\r\n", pos);
            std::string line = in.substr(pos, e - pos);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                req.headers.emplace_back(line.substr(0, colon), value);
            }
            pos = e + 2;
        }
        size_t length = 0;
        std::string cl = req.header("Content-Length");
        if (!cl.empty()) length = std::stoul(cl);
        req.body = in.substr(headerEnd + 4);
        while (req.body.size() < length && readable(fd)) {
            ssize_t n = receive(fd, buf, sizeof buf);
            if (n <= 0) break;
            req.body.append(buf, static_cast<size_t>(n));
        }
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_requests.push_back(req);
        }
        Reply reply = m_handler(req);
        if (reply.silent) {
            while (readable(fd) && receive(fd, buf, sizeof buf) > 0) {
            }
            return;
        }
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\nContent-Type: application/xml\r\n" +
                          "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
                          reply.body;
        size_t sent = 0;
        while (sent < out.size()) {
            ssize_t n = transmit(fd, out.data() + sent, out.size() - sent);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
    }

    Handler m_handler;
    int m_maxConnections;
    std::chrono::steady_clock::time_point m_deadline;
    int m_listen = -1;
    int m_port = 0;
    SSL_CTX* m_tls;
    std::atomic<int> m_failedHandshakes{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_workers;  // touched only by the accept thread until it is joined
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
};
