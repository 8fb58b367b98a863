// Addresses and name resolution behind CZuIPAddr; see CZuIPAddr.h.
#include "net/CZuIPAddr.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {
// Keeps an IP address as a family plus its raw bytes in network order, and turns host names into
// lists of such addresses. GetAllByName checks the family and host, tries to read the host as a
// number through SetAddressString, and only then calls the resolver held here, or SystemResolve
// when it is null. Lookups share this pointer; it is atomic so that one thread can replace it
// while others resolve.
std::atomic<CZuIPAddr::Resolver> g_resolver{nullptr};
}

CZuIPAddr::CZuIPAddr() : m_family(AF_UNSPEC) { std::memset(m_bytes, 0, sizeof m_bytes); }

CZuIPAddr::CZuIPAddr(const sockaddr* address, socklen_t length) : CZuIPAddr() {
    if (!address) return;
    // The length test comes before the cast, so a buffer too short for its claimed family is never
    // read past its end and leaves the object unspecified.
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        m_family = AF_INET;
        std::memcpy(m_bytes, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    } else if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        m_family = AF_INET6;
        std::memcpy(m_bytes, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
    }
}

bool CZuIPAddr::SetAddressString(const std::string& numeric) {
    // Parsing goes into a local buffer, so text that is no address leaves the object as it was.
    // The zero fill also clears bytes 4 to 15 when an IPv4 address replaces an IPv6 one.
    unsigned char bytes[16] = {0};
    if (inet_pton(AF_INET, numeric.c_str(), bytes) == 1) {
        m_family = AF_INET;
    } else if (inet_pton(AF_INET6, numeric.c_str(), bytes) == 1) {
        m_family = AF_INET6;
    } else {
        return false;
    }
    std::memcpy(m_bytes, bytes, sizeof m_bytes);
    return true;
}

CZuError CZuIPAddr::GetAddressString(std::string& out) const {
    out.clear();
    char text[INET6_ADDRSTRLEN] = {0};
    if ((m_family != AF_INET && m_family != AF_INET6) || !inet_ntop(m_family, m_bytes, text, sizeof text))
        return CZuError(-EAFNOSUPPORT, "The address has no family to write it in");
    out = text;
    return CZuError(0);
}

std::string CZuIPAddr::ConvertAddressFamilyToString(IP_FAMILY family) {
    switch (family) {
        case IP_FAMILY_IPV4: return "IPv4";
        case IP_FAMILY_IPV6: return "IPv6";
        case IP_FAMILY_UNSPEC: return "Unspecified";
    }
    return "Unknown";
}

bool CZuIPAddr::operator==(const CZuIPAddr& other) const {
    // Only the bytes the family uses are compared. For the unspecified family n is 0, so two such
    // addresses are equal.
    size_t n = m_family == AF_INET ? 4 : m_family == AF_INET6 ? 16 : 0;
    return m_family == other.m_family && std::memcmp(m_bytes, other.m_bytes, n) == 0;
}

CZuIPAddr::Resolver CZuIPAddr::SetResolver(Resolver resolver) { return g_resolver.exchange(resolver); }

CZuError CZuIPAddr::SystemResolve(const std::string& host, int family, std::vector<CZuIPAddr>& out) {
    addrinfo hints{};
    hints.ai_family = family;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc != 0) {
        std::string why = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
        // The sign is forced to negative because the EAI_ codes are negative on some platforms and
        // positive on others.
        return CZuError(rc < 0 ? rc : -rc, "Cannot resolve [" + host + "]: " + why);
    }
    for (addrinfo* a = list; a; a = a->ai_next) {
        CZuIPAddr addr(a->ai_addr, a->ai_addrlen);
        if (addr.m_family == AF_UNSPEC) continue;
        bool seen = false;
        for (const CZuIPAddr& o : out) seen = seen || o == addr;
        if (!seen) out.push_back(addr);
    }
    freeaddrinfo(list);
    return CZuError(0);
}

CZuError CZuIPAddr::GetAllByName(const std::string& host, std::vector<CZuIPAddr>& addresses, int family) {
    addresses.clear();
    if (family != AF_UNSPEC && family != AF_INET && family != AF_INET6)
        return CZuError(-EAFNOSUPPORT, "Address family [" + std::to_string(family) + "] is not supported");
    if (host.empty()) return CZuError(-EINVAL, "No host name to resolve");
    CZuIPAddr numeric;
    if (numeric.SetAddressString(host)) {
        if (family != AF_UNSPEC && family != numeric.m_family)
            return CZuError(-EAFNOSUPPORT, "Address [" + host + "] is not of the family asked for (" +
                                               ConvertAddressFamilyToString(static_cast<IP_FAMILY>(family)) + ")");
        addresses.push_back(numeric);
        return CZuError(0);
    }
    // Loaded once, so the null test and the call use the same pointer even if SetResolver runs in
    // between.
    Resolver resolver = g_resolver.load();
    CZuError e = resolver ? resolver(host, family, addresses) : SystemResolve(host, family, addresses);
    // A resolver may have added addresses before it failed; callers get none of them.
    if (e.IsError()) addresses.clear();
    return e;
}
