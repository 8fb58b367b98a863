// The network relay stand-in over TCP; see CKrNetwork.h.
#include "net/CKrNetwork.h"

#include "net/CZuIPAddr.h"
#include "util/SettingsCatalog.h"
#include "xmlmsg/CNMessageBase.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool plainName(const char* name, size_t size) {
    size_t n = strnlen(name, size);
    if (n == 0 || n == size) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (!(std::isalnum(c) || c == '_' || c == '.' || c == '-')) return false;
    }
    return true;
}

int remainingMs(Clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Connects to one address within the time left; -1 when it cannot.
int connectTo(const CZuIPAddr& address, int port, Clock::time_point until) {
    std::string text;
    if (address.GetAddressString(text).IsError()) return -1;
    sockaddr_storage sa{};
    socklen_t len = 0;
    if (address.GetAddressFamily() == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&sa);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) != 1) return -1;
        len = sizeof *v4;
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&sa);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) != 1) return -1;
        len = sizeof *v6;
    }
    int fd = socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0) {
        if (errno != EINPROGRESS) {
            close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int soError = 0;
        socklen_t soLen = sizeof soError;
        if (poll(&p, 1, remainingMs(until)) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &soLen) != 0 ||
            soError != 0) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

}  // namespace

CKrNetwork::~CKrNetwork() {
    if (m_fd >= 0) close(m_fd);
}

CZuError CKrNetwork::Attach_RemoteDLL(const std::string& host, const krsExecuteRemoteDllType& record,
                                      const std::string&, int timeoutSeconds, bool& flag) {
    flag = false;
    if (m_fd >= 0) return CZuError(-EISCONN, "Already attached");
    if (!plainName(record.libraryName, sizeof record.libraryName) ||
        !plainName(record.entryName, sizeof record.entryName))
        return CZuError(-EINVAL, "The remote library or entry name is not a plain name");
    const int port = static_cast<int>(platform::Settings::number(platform::settings::kProxyRelayPort));
    if (port <= 0 || port > 65535) return CZuError(-EINVAL, "No valid relay port configured");
    std::vector<CZuIPAddr> addresses;
    CZuError e = CZuIPAddr::GetAllByName(host, addresses, 0);
    if (e.IsError()) return e;
    if (addresses.empty()) return CZuError(-EHOSTUNREACH, "No address for [" + host + "]");
    const auto until = Clock::now() + std::chrono::seconds(timeoutSeconds > 0 ? timeoutSeconds : 1);
    for (const CZuIPAddr& a : addresses) {
        m_fd = connectTo(a, port, until);
        if (m_fd >= 0) break;
    }
    if (m_fd < 0) return CZuError(-ECONNREFUSED, "Cannot connect to [" + host + "] on port " + std::to_string(port));
    const std::string library = record.libraryName, entry = record.entryName;
    e = sendFrame("ATTACH\n" + library + "\n" + entry + "\n" + std::to_string(record.flags), timeoutSeconds);
    std::string answer;
    if (!e.IsError()) e = receiveFrame(answer, timeoutSeconds);
    if (!e.IsError() && answer != "OK " + library + " " + entry)
        e = CZuError(-EPROTO, "The remote side did not attach [" + library + "] [" + entry + "]");
    if (e.IsError()) {
        close(m_fd);
        m_fd = -1;
        return e;
    }
    flag = true;
    return CZuError(0);
}

CZuError CKrNetwork::SendXMLMessage(const CNMessageBase& message, int, int timeoutSeconds, bool& flag) {
    flag = false;
    if (m_fd < 0) return CZuError(-ENOTCONN, "Not attached");
    std::string text;
    if (int rc = message.serialize(text)) return CZuError(-EINVAL, "The message cannot be written: " + std::to_string(rc));
    CZuError e = sendFrame(text, timeoutSeconds < 0 ? 120 : timeoutSeconds);
    flag = !e.IsError();
    return e;
}

CZuError CKrNetwork::ReceiveXMLMessage(void*, CNMessageBase*& message, void*, int, int timeoutSeconds, bool& flag) {
    flag = false;
    message = nullptr;
    if (m_fd < 0) return CZuError(-ENOTCONN, "Not attached");
    std::string text;
    CZuError e = receiveFrame(text, timeoutSeconds);
    if (e.IsError()) return e;
    // The class the root element names.
    size_t start = text.find('<');
    while (start != std::string::npos && (text.compare(start, 2, "<?") == 0 || text.compare(start, 2, "<!") == 0))
        start = text.find('<', start + 1);
    if (start == std::string::npos) return CZuError(-EPROTO, "The answer is not a message");
    size_t end = text.find_first_of(" \t\r\n/>", start + 1);
    const std::string tag = text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    const xmlmsg::ClassDecl* cls = xmlmsg::Catalog::findByTag(tag.c_str());
    if (!cls) return CZuError(-EPROTO, "The answer's message class [" + tag + "] is not known");
    auto* m = new CNMessageBase(cls->ns, cls->cls);
    if (int rc = m->unserialize(text)) {
        delete m;
        return CZuError(-EPROTO, "The answer cannot be read: " + std::to_string(rc));
    }
    message = m;
    flag = true;
    return CZuError(0);
}

CZuError CKrNetwork::Disconnect(int, bool& flag) {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    flag = true;
    return CZuError(0);
}

CZuError CKrNetwork::sendFrame(const std::string& text, int timeoutSeconds) {
    const auto until = Clock::now() + std::chrono::seconds(timeoutSeconds > 0 ? timeoutSeconds : 1);
    uint32_t n = htonl(static_cast<uint32_t>(text.size()));
    std::string frame(reinterpret_cast<const char*>(&n), 4);
    frame += text;
    size_t sent = 0;
    while (sent < frame.size()) {
        pollfd p{m_fd, POLLOUT, 0};
        if (poll(&p, 1, remainingMs(until)) != 1) return CZuError(-ETIMEDOUT, "Sending timed out");
        ssize_t k = send(m_fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (k < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (k <= 0) return CZuError(-errno, std::string("Sending failed: ") + std::strerror(errno));
        sent += static_cast<size_t>(k);
    }
    return CZuError(0);
}

CZuError CKrNetwork::receiveFrame(std::string& text, int timeoutSeconds) {
    const auto until = Clock::now() + std::chrono::seconds(timeoutSeconds > 0 ? timeoutSeconds : 1);
    auto readExactly = [&](char* out, size_t want) -> CZuError {
        size_t got = 0;
        while (got < want) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, remainingMs(until)) != 1) return CZuError(-ETIMEDOUT, "Receiving timed out");
            ssize_t k = recv(m_fd, out + got, want - got, 0);
            if (k < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (k == 0) return CZuError(-ECONNRESET, "The connection was closed");
            if (k < 0) return CZuError(-errno, std::string("Receiving failed: ") + std::strerror(errno));
            got += static_cast<size_t>(k);
        }
        return CZuError(0);
    };
    uint32_t n = 0;
    CZuError e = readExactly(reinterpret_cast<char*>(&n), 4);
    if (e.IsError()) return e;
    const uint64_t size = ntohl(n);
    if (size > static_cast<uint64_t>(platform::Settings::number(platform::settings::kXmlMaxBytes)))
        return CZuError(-EMSGSIZE, "The answer is larger than allowed");
    text.assign(size, '\0');
    return size ? readExactly(&text[0], size) : CZuError(0);
}
