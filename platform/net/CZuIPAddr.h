// Stand-in for the platform's network address class: one IPv4 or IPv6
// address, and name resolution. Numeric addresses ("127.0.0.1", "::1") are
// read directly; names go to the system resolver (getaddrinfo) through one
// replaceable seam, which tests replace with a resolver of their own.
// Objects are plain values; resolution may run on several threads at once.
#pragma once
#include "util/CZuError.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

class CZuIPAddr {
public:
    enum IP_FAMILY {
        IP_FAMILY_UNSPEC = AF_UNSPEC,
        IP_FAMILY_IPV4 = AF_INET,
        IP_FAMILY_IPV6 = AF_INET6,
    };
    // What the resolver seam does: fills `out` (emptied by the caller) with
    // the addresses of `host` of the family (0 = any), in the resolver's
    // order, or returns an error (negative code, text).
    using Resolver = CZuError (*)(const std::string& host, int family, std::vector<CZuIPAddr>& out);

    // An address of the unspecified family.
    CZuIPAddr();
    // The address a socket address holds; the unspecified family for any
    // other kind of socket address.
    CZuIPAddr(const sockaddr* address, socklen_t length);

    // Reads a numeric IPv4 or IPv6 text; false (and nothing changed) when it is none.
    bool SetAddressString(const std::string& numeric);
    // The address as text ("192.0.2.1", "2001:db8::1"); an error for an
    // address of the unspecified family (the text is then empty).
    CZuError GetAddressString(std::string& out) const;
    // The address family value, widened without sign.
    unsigned int GetAddressFamily() const { return m_family; }
    std::string GetAddressFamilyString() const {
        return ConvertAddressFamilyToString(static_cast<IP_FAMILY>(GetAddressFamily()));
    }
    // "IPv4", "IPv6", "Unspecified" for family 0, "Unknown" for any other.
    static std::string ConvertAddressFamilyToString(IP_FAMILY family);

    // Every address of `host` of the family (0 = any, AF_INET, AF_INET6),
    // replacing what `addresses` held. A numeric address gives itself without
    // asking the resolver (an error when it is of another family than asked);
    // a name is resolved through the seam. An empty host or an unsupported
    // family is an error. Success with no address leaves `addresses` empty.
    static CZuError GetAllByName(const std::string& host, std::vector<CZuIPAddr>& addresses, int family);

    // Replaces the resolver seam; null puts the system resolver back. Returns
    // the one it replaced (null for the system resolver).
    static Resolver SetResolver(Resolver resolver);
    // The system resolver (getaddrinfo), duplicates removed, order kept.
    static CZuError SystemResolve(const std::string& host, int family, std::vector<CZuIPAddr>& out);

    bool operator==(const CZuIPAddr& other) const;

private:
    uint16_t m_family;  // first member: the address family
    unsigned char m_bytes[16];
};
