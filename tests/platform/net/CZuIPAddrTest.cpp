// Name resolution: numeric addresses never reach the resolver seam, names go
// through it (replaced here by a table of names), and the system resolver
// answers for "localhost" from the hosts file.
#include "net/CZuIPAddr.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

int g_seamCalls = 0;

// Names the test resolver knows, with their addresses in resolver order.
CZuError tableResolver(const std::string& host, int family, std::vector<CZuIPAddr>& out) {
    ++g_seamCalls;
    static const std::map<std::string, std::vector<std::string>> names = {
        {"ma1.example", {"192.0.2.10", "2001:db8::10"}},
        {"ma2.example", {"2001:db8::20", "198.51.100.20", "192.0.2.21"}},
        {"empty.example", {}},
    };
    auto it = names.find(host);
    if (it == names.end()) return CZuError(-2, "Cannot resolve [" + host + "]: Name or service not known");
    for (const std::string& text : it->second) {
        CZuIPAddr a;
        a.SetAddressString(text);
        if (family == 0 || static_cast<int>(a.GetAddressFamily()) == family) out.push_back(a);
    }
    return CZuError(0);
}

class CZuIPAddrResolver : public ::testing::Test {
protected:
    void SetUp() override {
        g_seamCalls = 0;
        m_previous = CZuIPAddr::SetResolver(tableResolver);
    }
    void TearDown() override { CZuIPAddr::SetResolver(m_previous); }
    CZuIPAddr::Resolver m_previous = nullptr;
};

std::vector<std::string> texts(const std::vector<CZuIPAddr>& addresses) {
    std::vector<std::string> out;
    for (const auto& a : addresses) {
        std::string s;
        EXPECT_FALSE(a.GetAddressString(s).IsError());
        out.push_back(a.GetAddressFamilyString() + " " + s);
    }
    return out;
}

}  // namespace

TEST_F(CZuIPAddrResolver, numeric_addresses_resolve_to_themselves_without_the_resolver) {
    struct Case {
        const char* host;
        int family;
        const char* expected;
    } cases[] = {
        {"127.0.0.1", 0, "IPv4 127.0.0.1"},
        {"127.0.0.1", AF_INET, "IPv4 127.0.0.1"},
        {"::1", 0, "IPv6 ::1"},
        {"::1", AF_INET6, "IPv6 ::1"},
        {"2001:0db8:0000::0001", 0, "IPv6 2001:db8::1"},
        {"::ffff:192.0.2.1", 0, "IPv6 ::ffff:192.0.2.1"},
    };
    for (const Case& c : cases) {
        std::vector<CZuIPAddr> out(3);
        CZuError e = CZuIPAddr::GetAllByName(c.host, out, c.family);
        ASSERT_FALSE(e.IsError()) << c.host << ": " << e.AsString();
        EXPECT_EQ(std::vector<std::string>{c.expected}, texts(out)) << c.host;
    }
    EXPECT_EQ(0, g_seamCalls);
}

TEST_F(CZuIPAddrResolver, names_resolve_through_the_seam_in_its_order) {
    std::vector<CZuIPAddr> out;
    ASSERT_FALSE(CZuIPAddr::GetAllByName("ma1.example", out, 0).IsError());
    EXPECT_EQ((std::vector<std::string>{"IPv4 192.0.2.10", "IPv6 2001:db8::10"}), texts(out));
    EXPECT_EQ(static_cast<unsigned>(AF_INET), out[0].GetAddressFamily());
    EXPECT_EQ(static_cast<unsigned>(AF_INET6), out[1].GetAddressFamily());
    ASSERT_FALSE(CZuIPAddr::GetAllByName("ma2.example", out, AF_INET).IsError());
    EXPECT_EQ((std::vector<std::string>{"IPv4 198.51.100.20", "IPv4 192.0.2.21"}), texts(out))
        << "the earlier result is replaced, the family passed on";
    EXPECT_EQ(2, g_seamCalls);
}

TEST_F(CZuIPAddrResolver, a_name_with_no_address_is_success_with_an_empty_list) {
    std::vector<CZuIPAddr> out(2);
    EXPECT_FALSE(CZuIPAddr::GetAllByName("empty.example", out, 0).IsError());
    EXPECT_TRUE(out.empty());
}

TEST_F(CZuIPAddrResolver, failures_are_errors_with_a_text_and_an_empty_list) {
    struct Case {
        const char* host;
        int family;
        int seamCalls;
        const char* inText;
    } cases[] = {
        {"unknown.example", 0, 1, "unknown.example"},
        {"", 0, 0, "No host name"},
        {"127.0.0.1", AF_INET6, 0, "IPv6"},
        {"::1", AF_INET, 0, "IPv4"},
        {"ma1.example", 99, 0, "99"},
    };
    for (const Case& c : cases) {
        g_seamCalls = 0;
        std::vector<CZuIPAddr> out(1);
        CZuError e = CZuIPAddr::GetAllByName(c.host, out, c.family);
        EXPECT_TRUE(e.IsError()) << c.host;
        EXPECT_TRUE(out.empty()) << c.host;
        EXPECT_NE(std::string::npos, e.AsString().find(c.inText)) << c.host << ": " << e.AsString();
        EXPECT_EQ(c.seamCalls, g_seamCalls) << c.host;
    }
}

TEST(CZuIPAddr, family_names_and_the_unspecified_address) {
    EXPECT_EQ("IPv4", CZuIPAddr::ConvertAddressFamilyToString(CZuIPAddr::IP_FAMILY_IPV4));
    EXPECT_EQ("IPv6", CZuIPAddr::ConvertAddressFamilyToString(CZuIPAddr::IP_FAMILY_IPV6));
    EXPECT_EQ("Unspecified", CZuIPAddr::ConvertAddressFamilyToString(CZuIPAddr::IP_FAMILY_UNSPEC));
    EXPECT_EQ("Unknown", CZuIPAddr::ConvertAddressFamilyToString(static_cast<CZuIPAddr::IP_FAMILY>(99)));
    CZuIPAddr none;
    EXPECT_EQ(0u, none.GetAddressFamily());
    std::string s = "stale";
    EXPECT_TRUE(none.GetAddressString(s).IsError());
    EXPECT_EQ("", s);
    EXPECT_FALSE(none.SetAddressString("not-an-address"));
    EXPECT_FALSE(none.SetAddressString("256.1.1.1"));
    EXPECT_EQ(0u, none.GetAddressFamily());
}

// The system resolver itself, for a name the hosts file answers (no query
// leaves the machine).
TEST(CZuIPAddr, system_resolver_answers_localhost) {
    CZuIPAddr::Resolver previous = CZuIPAddr::SetResolver(nullptr);
    std::vector<CZuIPAddr> out;
    CZuError e = CZuIPAddr::GetAllByName("localhost", out, AF_INET);
    CZuIPAddr::SetResolver(previous);
    ASSERT_FALSE(e.IsError()) << e.AsString();
    ASSERT_FALSE(out.empty());
    std::string s;
    ASSERT_FALSE(out[0].GetAddressString(s).IsError());
    EXPECT_EQ(0u, s.rfind("127.", 0)) << s;
}
