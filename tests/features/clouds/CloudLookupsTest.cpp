// The read-only cloud look-ups through the factory's facade on a real
// database: web search servers of a client's groups, the tag list as XML,
// the GUID of a mailbox by its SMTP address, and the preview clouds of a
// source cloud.
#include "../../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"

#include <algorithm>
#include <ctime>
#include <list>
#include <memory>
#include <string>
#include <vector>

// Seeds the database with plain SQL rows, then reads them back through one facade object obtained
// from getLibraryInterface(1). The four tests share that facade and the error text, while the rows
// belong to the test that inserts them. Output arguments are loaded with marker values before a
// call, so a check can tell a value that was replaced, emptied or left alone. Two tests also arm a
// database failure through DBfault first, to pin down what the outputs hold after a failed read.
extern "C" void* getLibraryInterface(int code);

namespace {

using krdb::DBfault;

class CloudLookups : public TestDatabase {
protected:
    // The base SetUp runs first, so the facade is created after the base fixture's own
    // preparation. The factory returns a bare void pointer, and the unique_ptr takes ownership of
    // the object after the cast.
    void SetUp() override {
        TestDatabase::SetUp();
        facade.reset(static_cast<AdaptersInterface*>(getLibraryInterface(1)));
    }
    // The text is pasted between quotes unescaped, so a caller doubles a quote itself: o''hara is
    // stored as o'hara. A modified value of 0 marks the current row, and a nonzero one marks a
    // closed row.
    void prop(int type, int component, int property, int dataType, int value, const std::string& text,
              int modified = 0) {
        sql("INSERT INTO APP_ComponentProp (componentType, componentId, propertyTypeId, dataType, longVal,"
            " longlongVal, stringVal, created, modified) VALUES (" +
            std::to_string(type) + ", " + std::to_string(component) + ", " + std::to_string(property) + ", " +
            std::to_string(dataType) + ", " + std::to_string(value) + ", 0, '" + text + "', 1, " +
            std::to_string(modified) + ")");
    }
    std::unique_ptr<AdaptersInterface> facade;
    std::string err;
};

// Client 50 is in groups 60, 61, 62 and 64, but only 60 and 64 have a row of component type 8 with
// data type 10, which gives 60/900 and 64/-5. Client 52 is in no group and still gets success,
// with nothing added.
TEST_F(CloudLookups, web_search_servers_of_the_groups_of_a_client) {
    sql("INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (60, 50), (61, 50), (62, 50), (64, 50),"
        " (63, 51)");
    prop(8, 60, 1029, 10, 900, "");
    prop(8, 62, 1029, 7, 901, "");   // not data type 10: no server
    prop(8, 64, 1029, 10, -5, "");   // widened with its sign
    prop(8, 63, 1029, 10, 902, "");  // a group of another client
    prop(2, 61, 1029, 10, 903, "");  // not a client group
    const struct {
        unsigned long client;
        std::vector<std::pair<long, long>> expected;
    } cases[] = {
        {50, {{60, 900}, {64, -5}}},
        {51, {{63, 902}}},
        {52, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        std::vector<WebServerData> servers(1);  // appended to
        servers[0].clientGroupId = 1;
        unsigned long client = c.client;
        ASSERT_EQ(0u, facade->getWebSearchServerList(client, err, servers, nullptr)) << err;
        std::vector<std::pair<long, long>> got;
        // Starts at 1 to skip the marker entry that was in the vector before the call.
        for (size_t i = 1; i < servers.size(); ++i) got.emplace_back(servers[i].clientGroupId, servers[i].webServerId);
        // The row order is not part of what is checked. Sorting by group and then server matches
        // the order of the expected lists.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(c.expected, got);
        EXPECT_EQ(1, servers[0].clientGroupId);
    }
}

TEST_F(CloudLookups, the_tag_list_as_xml) {
    // Entity 3 of type 4 is the one tagged pair. The later call with 4 and 3 swapped must
    // therefore find nothing, which shows that both columns are compared.
    sql("INSERT INTO APP_CIEntityTag (entityId, entityType, tagId, tagName) VALUES (3, 4, 1, 'red')");
    std::string xml = "old";
    ASSERT_EQ(0u, facade->getCIEntityTagListBlob(3, 4, xml, err, nullptr));
    EXPECT_EQ("<?xml version='1.0' encoding='utf-8' ?><EntityTagList entityId=\"3\" entityType=\"4\">"
              "<Tag id=\"1\" name=\"red\"/></EntityTagList>",
              xml);
    ASSERT_EQ(0u, facade->getCIEntityTagListBlob(4, 3, xml, err, nullptr));
    EXPECT_EQ("", xml) << "no tags: emptied, without a declaration";

    xml = "old";
    err = "kept";
    // Makes the first open fail. The call answers -1 as an unsigned value, has already emptied the
    // XML, and leaves the error text as the caller had it.
    DBfault::failNth(DBfault::Open, 1);
    EXPECT_EQ(static_cast<unsigned int>(-1), facade->getCIEntityTagListBlob(3, 4, xml, err, nullptr));
    EXPECT_EQ("", xml);
    EXPECT_EQ("kept", err);
}

// The address sits in property 1100 and the GUID in property 1103 of the same component of type 7.
// Both rows must be current: mailbox 73 has a GUID, but its address row is closed, so the answer
// is 100.
TEST_F(CloudLookups, the_guid_of_a_mailbox_by_its_smtp_address) {
    prop(7, 70, 1100, 1, 0, "a@example.com");
    prop(7, 70, 1103, 1, 0, "GUID-70");
    prop(7, 71, 1100, 1, 0, "o''hara@example.com");
    prop(7, 71, 1103, 1, 0, "GUID-71");
    prop(7, 72, 1100, 1, 0, "empty@example.com");
    prop(7, 72, 1103, 1, 0, "OLD-72", 5);  // history
    // An empty current GUID counts as not found and does not fall back to OLD-72, so the caller's
    // string stays "kept".
    prop(7, 72, 1103, 1, 0, "");           // current, empty
    prop(7, 73, 1100, 1, 0, "moved@example.com", 5);
    prop(7, 73, 1103, 1, 0, "GUID-73");
    prop(7, 74, 1100, 1, 0, "shared@example.com");
    prop(7, 74, 1103, 1, 0, "GUID-74");
    prop(7, 75, 1100, 1, 0, "shared@example.com");
    prop(7, 75, 1103, 1, 0, "GUID-75");
    const struct {
        const char* address;
        unsigned int rc;
        std::vector<std::string> guids;  // any of these
    } cases[] = {
        {"a@example.com", 0, {"GUID-70"}},
        {"o'hara@example.com", 0, {"GUID-71"}},
        {"empty@example.com", 100, {"kept"}},
        {"moved@example.com", 100, {"kept"}},
        {"shared@example.com", 0, {"GUID-74", "GUID-75"}},
        {"nobody' OR '1'='1", 100, {"kept"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::string guid = "kept";
        EXPECT_EQ(c.rc, facade->GetGUIDFromSMTPAdd(c.address, guid, nullptr));
        // Two mailboxes share one address and either GUID is accepted, so the result is looked up
        // in a list instead of compared with one value.
        EXPECT_NE(c.guids.end(), std::find(c.guids.begin(), c.guids.end(), guid)) << guid;
    }
}

// Seconds since 1970 of a date and time read as local standard time.
time_t localSeconds(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    // The tm structure counts years from 1900 and months from 0, so March 2026 becomes 126 and 2.
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // Zero tells mktime that the fields are standard time, so the result does not depend on its
    // own guess about daylight saving.
    t.tm_isdst = 0;
    return mktime(&t);
}

// Cloud 12 is inserted before cloud 11 but 11 is expected in front, so the list comes back in
// preview cloud order. The row of source cloud 6 must not appear.
TEST_F(CloudLookups, the_preview_clouds_of_a_source_cloud) {
    sql("INSERT INTO AppSECloudMapping (sourceCloudId, previewCloudId, clientId, hostName, basePort, enabled,"
        " coreRoles, URL, creationTime, modifiedTime) VALUES"
        " (5, 12, 40, 'beta.example.com', 20010, 0, 3, 'http://beta:20010', '2026-04-02 08:00:00.000',"
        "  '2026-05-03 09:30:15.250'),"
        " (5, 11, 41, 'alpha.example.com', 20000, 1, 1, 'http://alpha:20000', '2026-03-01 10:20:30.000',"
        "  '1900-01-01 00:00:00.000'),"
        " (6, 13, 42, 'other', 1, 1, 1, '', '2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000')");
    std::list<PreviewCloudInfo> clouds(1);
    ASSERT_EQ(0u, facade->getPreviewCloudInfo(5, clouds, err, nullptr)) << err;
    ASSERT_EQ(2u, clouds.size()) << "replaced";
    const PreviewCloudInfo& a = clouds.front();
    const PreviewCloudInfo& b = clouds.back();
    EXPECT_EQ(11, a.previewCloudId);
    EXPECT_EQ(localSeconds(2026, 3, 1, 10, 20, 30), a.creationTime);
    EXPECT_EQ(0, a.modifiedTime) << "year 1900: never modified";
    EXPECT_EQ(1, a.enabled);
    EXPECT_EQ(20000, a.basePort);
    EXPECT_EQ(1, a.coreRoles);
    EXPECT_EQ("alpha.example.com", a.hostName);
    EXPECT_EQ("http://alpha:20000", a.url);
    EXPECT_EQ(12, b.previewCloudId);
    EXPECT_EQ(localSeconds(2026, 5, 3, 9, 30, 15), b.modifiedTime) << "the fraction is dropped";
    EXPECT_EQ(0, b.enabled);
    EXPECT_EQ(3, b.coreRoles);

    // A source cloud without preview clouds leaves the list as it was.
    ASSERT_EQ(0u, facade->getPreviewCloudInfo(7, clouds, err, nullptr)) << err;
    EXPECT_EQ(2u, clouds.size());

    // A failing read: its code and text; the rows read before it replace the list.
    DBfault::failNth(DBfault::Fetch, 2, 2000099, "mapping row lost");
    const unsigned int rc = facade->getPreviewCloudInfo(5, clouds, err, nullptr);
    // Disarmed before the checks, so the injected failure cannot reach later database work.
    DBfault::reset();
    EXPECT_EQ(2000099u, rc);
    EXPECT_NE(std::string::npos, err.find("mapping row lost")) << err;
    ASSERT_EQ(1u, clouds.size());
    EXPECT_EQ(11, clouds.front().previewCloudId);
}

}  // namespace
