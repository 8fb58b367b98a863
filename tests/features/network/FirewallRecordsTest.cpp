// The firewall value records (defaults, port-mapping equality, copies), the
// event-manager request record's layout and its socket's lifetime, and the
// network message classes read and written at their field numbers and slots.
#include "catalog/FirewallRecords.h"
#include "features/network/MessageInfo.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The defaults shared by every record that embeds a client; the text passed in names the embedding
// record in a failure message.
void expectDefaultClient(const clientDetailsFW& c, const char* what) {
    EXPECT_EQ(-1, c.clientId) << what;
    EXPECT_EQ("", c.clientGUID) << what;
    EXPECT_EQ("", c.clientName) << what;
    EXPECT_EQ("", c.clientHostName) << what;
}

TEST(FirewallRecords, defaults_of_every_value_type) {
    expectDefaultClient(clientDetailsFW(), "clientDetailsFW");
    expectDefaultClient(restrictionTo().client, "restrictionTo");

    portRange range;
    EXPECT_EQ(-1, range.startPort);
    EXPECT_EQ(-1, range.endPort);

    FirewallOutGoingRoutes route;
    expectDefaultClient(route.remoteClient, "route");
    EXPECT_EQ(-1, route.proxyClientId);
    EXPECT_EQ(0, route.routeOption2);
    EXPECT_EQ(1, route.routeOption3);
    EXPECT_FALSE(route.routeFlag4);
    EXPECT_EQ("", route.routeText5);
    EXPECT_EQ(-1, route.routeOption9);
    EXPECT_TRUE(route.routeTexts7.empty());
    EXPECT_EQ(1, route.routeOption11);

    ThrottleScheduleOption t;
    // Both arrays list the values in the same order, so an index in a failure message points at
    // one member. The first three default to 0 and the remaining six, flagged and unflagged alike,
    // to -1.
    const int64_t want[9] = {0, 0, 0, -1, -1, -1, -1, -1, -1};
    const int64_t got[9] = {t.option1,          t.option2,          t.option3,
                            t.flaggedOption4,   t.flaggedOption5,   t.unflaggedOption4,
                            t.unflaggedOption8, t.unflaggedOption5, t.unflaggedOption9};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(want[i], got[i]) << "schedule value " << i;

    FirewallTPPM m;
    expectDefaultClient(m.fromClient, "tppm from");
    expectDefaultClient(m.toClient, "tppm to");
    EXPECT_EQ("", m.targetHostName);

    FirewallTrivialConf trivial;
    expectDefaultClient(trivial.client, "trivial");

    proxyTPPM proxy;
    // This record holds its own client id and does not embed clientDetailsFW, so its default is 0
    // and not -1.
    EXPECT_EQ(0u, proxy.clientId);
    EXPECT_EQ("", proxy.clientName);
    EXPECT_EQ("", proxy.hostName);

    FirewallVpnRule rule;
    EXPECT_EQ("", rule.pattern);
    EXPECT_FALSE(rule.resolvable);
    expectDefaultClient(rule.client, "vpn rule");

    FirewallVpnRouterEntry router;
    expectDefaultClient(router.client, "router");
    EXPECT_EQ(0, router.userId);
    EXPECT_EQ(0, router.userGroupId);
    EXPECT_EQ("", router.dstName);
    EXPECT_EQ("", router.dstPorts);

    RCATargetProxy target;
    expectDefaultClient(target.target, "rca target");
    expectDefaultClient(target.proxy, "rca proxy");
}

FirewallTPPM mapping() {
    FirewallTPPM m;
    // The braces fill the members by position: id, GUID, name, host name. The last three are all
    // strings, so swapping two of them would compile without complaint.
    m.fromClient = {3, "guid-3", "alpha", "alpha.example"};
    m.toClient = {4, "guid-4", "beta", "beta.example"};
    m.fromPort = 8400;
    m.toPort = 8403;
    // The mixed case is needed by the case that lowers it to "target.example" and expects the two
    // mappings to differ.
    m.targetHostName = "Target.Example";
    m.tppmType = 1;
    return m;
}

TEST(FirewallRecords, port_mapping_equality_ignores_names_guids_and_host_names_only) {
    // Each case alters one kind of field on an otherwise equal mapping. Client names, GUIDs and
    // host names do not count towards equality; both client ids, both ports, the type and the
    // target host do.
    struct {
        const char* change;
        void (*apply)(FirewallTPPM&);
        bool equal;
    } cases[] = {
        {"nothing", [](FirewallTPPM&) {}, true},
        {"names", [](FirewallTPPM& m) { m.fromClient.clientName = "x"; m.toClient.clientName = "y"; }, true},
        {"GUIDs", [](FirewallTPPM& m) { m.fromClient.clientGUID = "x"; m.toClient.clientGUID = "y"; }, true},
        {"host names", [](FirewallTPPM& m) { m.fromClient.clientHostName = "x"; m.toClient.clientHostName = "y"; }, true},
        {"case of the target host", [](FirewallTPPM& m) { m.targetHostName = "target.example"; }, false},
        {"target host", [](FirewallTPPM& m) { m.targetHostName = "other"; }, false},
        {"from client id", [](FirewallTPPM& m) { m.fromClient.clientId = 30; }, false},
        {"to client id", [](FirewallTPPM& m) { m.toClient.clientId = 40; }, false},
        {"from port", [](FirewallTPPM& m) { m.fromPort = 1; }, false},
        {"to port", [](FirewallTPPM& m) { m.toPort = 1; }, false},
        {"mapping type", [](FirewallTPPM& m) { m.tppmType = 4; }, false},
    };
    for (const auto& c : cases) {
        // Both sides are built anew for each case, so a change cannot carry over into the next
        // one. Comparing in both directions also checks that equality is symmetric.
        FirewallTPPM a = mapping(), b = mapping();
        c.apply(b);
        EXPECT_EQ(c.equal, a == b) << c.change;
        EXPECT_EQ(c.equal, b == a) << c.change;
    }
}

TEST(FirewallRecords, assigning_remote_client_information_copies_all_eight_fields) {
    RemoteClientConnectionInformation a;
    a.clientName = "gamma";
    a.clientGUID = "guid-g";
    a.additionalPortRanges = "9000-9010";
    a.tunnelPort = 8403;
    a.krdPort = 8400;
    // A value other than 0 or 1 shows that the field is copied as a number and not narrowed to a
    // flag.
    a.isRoaming = -2;
    a.generateNwConfig = true;
    a.tunnelPortValid = true;
    RemoteClientConnectionInformation b;
    b = a;
    EXPECT_EQ("gamma", b.clientName);
    EXPECT_EQ("guid-g", b.clientGUID);
    EXPECT_EQ("9000-9010", b.additionalPortRanges);
    EXPECT_EQ(8403, b.tunnelPort);
    EXPECT_EQ(8400, b.krdPort);
    EXPECT_EQ(-2, b.isRoaming);
    EXPECT_TRUE(b.generateNwConfig);
    EXPECT_TRUE(b.tunnelPortValid);
}

TEST(MessageInfoRecord, layout_and_one_socket_per_record) {
    // The total size and the offsets are fixed numbers, so adding, reordering or resizing a member
    // fails here. The socket's room runs from byte 16 up to kind at byte 56, which is 40 bytes.
    EXPECT_EQ(68736u, sizeof(MessageInfo));
    EXPECT_EQ(16u, offsetof(MessageInfo, socketRoom));
    EXPECT_EQ(56u, offsetof(MessageInfo, kind));
    EXPECT_EQ(60u, offsetof(MessageInfo, area60));
    EXPECT_EQ(3168u, offsetof(MessageInfo, number16));
    EXPECT_EQ(3200u, offsetof(MessageInfo, payload));

    // The live count is compared with its value at the start, so sockets that exist elsewhere in
    // the process do not disturb the result.
    const long before = CZuSocket::live();
    // The record is constructed by hand in zeroed memory. With ordinary storage the bytes left
    // untouched by the constructor would be indeterminate and the scan below would mean nothing.
    void* room = std::calloc(1, sizeof(MessageInfo));
    ASSERT_NE(nullptr, room);
    MessageInfo* info = new (room) MessageInfo();
    EXPECT_EQ(before + 1, CZuSocket::live());
    EXPECT_EQ(-1, info->socket().descriptor());
    // Outside the socket object the constructor leaves the zero fill alone.
    const unsigned char* bytes = static_cast<const unsigned char*>(room);
    size_t nonZero = 0;
    // Bytes 16 to 55 are left out because they belong to the socket object, whose descriptor of -1
    // is not zero. The other 68696 bytes must all still be zero.
    for (size_t i = 0; i < sizeof(MessageInfo); ++i)
        if ((i < 16 || i >= 56) && bytes[i] != 0) ++nonZero;
    EXPECT_EQ(0u, nonZero);
    // An object made by placement new has to be destroyed explicitly, and before its memory is
    // freed; free alone runs no destructor, so the socket would stay in the live count.
    info->~MessageInfo();
    EXPECT_EQ(before, CZuSocket::live());
    std::free(room);
}

TEST(MessageInfoRecord, flags_word_is_computed_on_unsigned_64_bits) {
    // The expected words equal the argument widened to 64 bits, shifted left by 48, plus 1. Only
    // the low 16 bits survive the shift: 0x10001 leaves 1 in the top part, and -1 leaves 0xFFFF.
    EXPECT_EQ((1ull << 48) + 1, messageInfoFlagsWord(0x10001));
    EXPECT_EQ(1ull, messageInfoFlagsWord(0));
    EXPECT_EQ((0xFFFFull << 48) + 1, messageInfoFlagsWord(-1));
}

// A message written and read back through XML.
template <class M>
M roundTrip(const M& m) {
    // Reading goes into a fresh message, so nothing set on the original can hide a field missing
    // from the XML. The checks are non-fatal, so a message is returned even after a failure, and
    // the XML is printed if it cannot be read.
    std::string xml;
    EXPECT_EQ(0, m.serialize(xml));
    M back;
    EXPECT_EQ(0, back.unserialize(xml)) << xml;
    return back;
}

TEST(NetworkMessages, route_options_round_trip_at_their_numbers_and_slots) {
    App::FireWallOutGoingRouteOptions m;
    EXPECT_EQ(30, m.getNamespaceNo());
    EXPECT_EQ(124, m.getClassNo());
    CNMessageBase& proxy = m.getObjectAccessor(true, true, 1, 1, 0, 0, 18, 46);
    // The two leading numbers of a setter are the field number and the slot, and they can differ,
    // as with 17 and 47 here. The integer getters below take only the second one, so 12 is read
    // back with 47.
    proxy.setint64(17, 47, 12, 0, 0);
    proxy.setint64(25, 73, 7, 0, 0);
    m.setint64(2, 2, 5, 0, 0);
    m.setint64(3, 3, 6, 0, 0);
    m.setint64(4, 4, 1, 0, 0);
    m.setstring(5, 5, "route text", 0, 0);
    std::vector<std::string> texts = {"a", "b"};
    m.setliststring(7, 10, &texts, 0, 0);
    m.setint64(9, 9, -3, 0, 0);
    m.setint64(11, 11, 4, 0, 0);

    App::FireWallOutGoingRouteOptions back = roundTrip(m);
    // The nested entity is reached with the same trailing numbers as when it was written, but with
    // both leading flags false.
    CNMessageBase& p = back.getObjectAccessor(false, false, 1, 1, 0, 0, 18, 46);
    EXPECT_EQ(12, p.getint64(47, 0, 0));
    EXPECT_EQ(7, p.getint64(73, 0, 0));
    EXPECT_EQ(5, back.getint64(2, 0, 0));
    EXPECT_EQ(6, back.getint64(3, 0, 0));
    EXPECT_EQ(1, back.getint64(4, 0, 0));
    EXPECT_EQ("route text", back.getstring(5, 5, 0, 0));
    EXPECT_TRUE(back.isSet(7, 0, 0));
    EXPECT_EQ(texts, back.getliststring(7, 10, 0, 0));
    EXPECT_EQ(-3, back.getint64(9, 0, 0));
    EXPECT_EQ(4, back.getint64(11, 0, 0));

    // A list that was never set must still count as unset after the round trip, and not turn into
    // a list that is set but empty.
    App::FireWallOutGoingRouteOptions bare;
    EXPECT_FALSE(roundTrip(bare).isSet(7, 0, 0));
}

TEST(NetworkMessages, extended_properties_and_throttling_list_round_trip) {
    App::FirewallExtendedProperties ext;
    EXPECT_EQ(418, ext.getClassNo());
    ext.setint64(1, 1, 3, 0, 0);
    EXPECT_EQ(3, roundTrip(ext).getint64(1, 0, 0));

    EVGui::ThrottleScheduleOptionList list;
    EXPECT_EQ(13, list.getNamespaceNo());
    EXPECT_EQ(254, list.getClassNo());
    std::vector<EVGui::ThrottleScheduleOption> items(2);
    // The field numbers skip 6 and 7. Each value encodes its place as 100 * (i + 1) + f, so field
    // 8 holds 108 in the first item and 208 in the second, and a swapped item or field cannot go
    // unnoticed.
    const int fields[] = {1, 2, 3, 4, 5, 8, 9, 10};
    for (size_t i = 0; i < items.size(); ++i)
        for (int f : fields) items[i].setint64(f, f, static_cast<int64_t>(100 * (i + 1) + f), 0, 0);
    list.setlistobject(1, 1, &items, 0, 0);
    list.setint64(2, 2, 1, 0, 0);

    EVGui::ThrottleScheduleOptionList back = roundTrip(list);
    EXPECT_EQ(1, back.getint64(2, 0, 0));
    // The items come back as plain CNMessageBase objects and not as their own class, so their
    // fields are read through the base interface by number.
    const std::vector<CNMessageBase>& got = back.getlistobject(1, 1, 0, 0);
    ASSERT_EQ(2u, got.size());
    for (size_t i = 0; i < got.size(); ++i)
        for (int f : fields) EXPECT_EQ(static_cast<int64_t>(100 * (i + 1) + f), got[i].getint64(f, 0, 0)) << f;
}

TEST(NetworkMessages, media_agent_list_round_trips_with_addresses) {
    Common::IPAddress v4, v6;
    EXPECT_EQ(20, v4.getNamespaceNo());
    EXPECT_EQ(21, v4.getClassNo());
    v4.setint64(1, 1, 32, 0, 0);
    v4.setstring(2, 2, "192.0.2.7", 0, 0);
    v6.setint64(1, 1, 128, 0, 0);
    v6.setstring(2, 2, "2001:db8::7", 0, 0);
    // The nesting is built from the inside out: the addresses are complete before they go into the
    // agent, and the agent before it is copied into the vector. A later change to ma would not
    // reach that copy.
    std::vector<Common::IPAddress> addresses = {v4, v6};

    App::MADetails ma;
    EXPECT_EQ(375, ma.getClassNo());
    ma.setstring(1, 1, "agent-one", 0, 0);
    ma.setstring(2, 5, "agent-one.example", 0, 0);
    ma.setlistobject(4, 10, &addresses, 0, 0);
    std::vector<App::MADetails> agents = {ma};
    App::MAList list;
    EXPECT_EQ(376, list.getClassNo());
    list.setlistobject(1, 1, &agents, 0, 0);

    App::MAList back = roundTrip(list);
    const std::vector<CNMessageBase>& got = back.getlistobject(1, 1, 0, 0);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("agent-one", got[0].getstring(1, 1, 0, 0));
    EXPECT_EQ("agent-one.example", got[0].getstring(2, 5, 0, 0));
    // The addresses are read from a copy of the agent, which also shows that copying a message
    // carries its nested object list along.
    CNMessageBase agent = got[0];
    const std::vector<CNMessageBase>& addrs = agent.getlistobject(4, 10, 0, 0);
    ASSERT_EQ(2u, addrs.size());
    EXPECT_EQ(32, addrs[0].getint64(1, 0, 0));
    EXPECT_EQ("192.0.2.7", addrs[0].getstring(2, 2, 0, 0));
    EXPECT_EQ(128, addrs[1].getint64(1, 0, 0));
    EXPECT_EQ("2001:db8::7", addrs[1].getstring(2, 2, 0, 0));
}

}  // namespace
