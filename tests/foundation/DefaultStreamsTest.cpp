// Tests of the default number of backup streams on a real configuration
// database, and of the application-library stand-ins it reads through.
#include "../support/TestDatabase.h"

#include "applib/ClientProperties.h"
#include "applib/CloudAppsInstance.h"
#include "applib/DistributedClusterInstance.h"
#include "applib/KRClient.h"
#include "db/layer/KRDBDataTypeBase.h"
#include "foundation/utilities.h"

#include <string>

namespace {

// Fills a test database with clients, their versions and instances, then checks the stream count
// chosen for an agent type, a client and an instance. SetUp adds three operating systems: a plain
// one, a NAS one and a NAS one marked NonNDMP. The client and instance helpers add rows that refer
// to these or carry one type property. The first test checks the readers of those rows one by one,
// and the next one checks the decision made from the same kind of rows. The timestamp test at the
// end uses no database.
class DefaultStreamsTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO simOperatingSystem (id, Name, Type, SubType) VALUES "
            "(1, 'Linux', 'Unix', ''), (2, 'Filer', 'NAS', ''), (3, 'Filer', 'NAS', 'NonNDMP')");
    }
    // A client on an operating system, with a current version property and an
    // older, logically deleted one that must not be read.
    void client(int id, int os, const std::string& version) {
        sql("INSERT INTO APP_Client (id, name, simOperatingSystemId) VALUES (" + std::to_string(id) +
            ", 'c" + std::to_string(id) + "', " + std::to_string(os) + ")");
        // An empty version means no property row at all, which is not the same as a row with empty
        // text.
        if (version.empty()) return;
        // The current row has modified 0. The 9.0 row was created at 50 and ended at 100, so
        // reading it would give a wrong version.
        sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES (" +
            std::to_string(id) + ", 'Client Version', 1, '" + version + "', 100, 0), (" + std::to_string(id) +
            ", 'Client Version', 1, '9.0', 50, 100)");
    }
    void instance(int id, const char* property, int type) {
        sql("INSERT INTO APP_InstanceName (id, name) VALUES (" + std::to_string(id) + ", 'i')");
        sql(std::string("INSERT INTO APP_InstanceProp (componentNameId, attrName, attrType, attrVal, created, "
                        "modified) VALUES (") +
            std::to_string(id) + ", '" + property + "', 1, '" + std::to_string(type) + "', 100, 0)");
    }
};

TEST_F(DefaultStreamsTest, stand_ins_read_the_tables) {
    client(10, 1, "11.0.0 SP22");
    client(11, 3, "");
    std::string version;
    EXPECT_EQ(0, ClientProperties(10).getVersionInfo(version, nullptr));
    EXPECT_EQ("11.0.0 SP22", version);
    // A client without a version row gives 100 instead of 0, and the same code comes back below
    // for an unknown client and a missing instance property.
    EXPECT_EQ(100, ClientProperties(11).getVersionInfo(version, nullptr));

    // The flag starts as true so that the false expected for the Linux client must have been
    // written by the call.
    bool flag = true;
    EXPECT_EQ(0, KRClient(10).isNASClient(flag, nullptr));
    EXPECT_FALSE(flag);
    EXPECT_EQ(0, KRClient(11).isNASClient(flag, nullptr));
    EXPECT_TRUE(flag);
    EXPECT_EQ(0, KRClient(11).isNonNDMPClient(flag, nullptr));
    EXPECT_TRUE(flag);
    EXPECT_EQ(100, KRClient(99).isNASClient(flag, nullptr));

    instance(5, DistributedClusterInstance::kClusterTypeProperty, 15);
    App::DistributedClusterType ct = App::DistributedClusterType_UNKNOWN;
    EXPECT_EQ(0, DistributedClusterInstance(5).getClusterType(ct, nullptr));
    EXPECT_EQ(15, ct);
    // Instance 5 has only the cluster property, so the lookup finds nothing; the 7 put in
    // beforehand shows that the target is left alone.
    App::CloudAppsInstanceType it = static_cast<App::CloudAppsInstanceType>(7);
    EXPECT_EQ(100, CloudAppsInstance(5).getInstanceType(it, nullptr));
    EXPECT_EQ(7, it);
}

TEST_F(DefaultStreamsTest, by_agent_type_client_version_and_kind) {
    client(10, 1, "10.0.0");
    client(11, 1, "11.0.0 SP22");
    client(12, 1, "11.0.0 SP21");
    client(13, 1, "12.0");
    client(14, 2, "11.0.0 SP21");  // NAS
    client(15, 3, "11.0.0 SP10");  // non-NDMP
    client(16, 1, "");             // no version: counts as major 0
    instance(20, DistributedClusterInstance::kClusterTypeProperty, 1);
    instance(21, DistributedClusterInstance::kClusterTypeProperty, 15);
    instance(22, DistributedClusterInstance::kClusterTypeProperty, 3);
    instance(30, CloudAppsInstance::kInstanceTypeProperty, 33);
    instance(31, CloudAppsInstance::kInstanceTypeProperty, 34);
    instance(32, CloudAppsInstance::kInstanceTypeProperty, 2);
    // For type 1, client 11 at SP22 gives 0 and client 12 at SP21 gives 4, while client 14, also
    // at SP21 but NAS, gives 0. Client 99 has no row and gives 4, like client 16 without a
    // version. Instances 23 and 33 are not inserted either: type 64 then gives 0 and type 134
    // gives -1.
    struct {
        int type, client, instance, streams;
    } cases[] = {
        {1, 0, 0, 4},    {1, -3, 0, 4},   {38, 13, 0, 4},  {1, 10, 0, 4},   {1, 11, 0, 0},   {1, 12, 0, 4},
        {74, 13, 0, 0},  {1, 14, 0, 0},   {33, 15, 0, 0},  {1, 16, 0, 4},   {1, 99, 0, 4},   {64, 0, 0, 4},
        {64, 0, 20, 4},  {64, 0, 21, 4},  {64, 0, 22, 0},  {64, 0, 23, 0},  {12, 10, 0, 2},  {106, 0, 0, 5},
        {134, 0, 0, -1}, {134, 0, 30, 0}, {134, 0, 31, 0}, {134, 0, 32, -1}, {134, 0, 33, -1}, {2, 10, 0, -1},
        {0, 0, 0, -1},   {-1, 10, 0, -1},
    };
    for (auto c : cases)
        EXPECT_EQ(c.streams, getDefaultNumberofBackupStreams(c.type, c.client, c.instance, nullptr))
            << "type " << c.type << " client " << c.client << " instance " << c.instance;
    // Every agent type of the file-system family answers by the client: 0
    // for a client past 11 SP21, 4 for one of version 10 or of a one-digit
    // major (the second character no digit); type 38 always 4.
    client(17, 1, "9.5");
    // Client 11 has 11.0.0 SP22, client 10 has 10.0.0 and client 17 has 9.5, where the second
    // character is the point.
    for (int type : {1, 11, 17, 18, 19, 20, 21, 29, 33, 34, 36, 38, 42, 43, 63, 74}) {
        EXPECT_EQ(type == 38 ? 4 : 0, getDefaultNumberofBackupStreams(type, 11, 0, nullptr)) << "type " << type;
        EXPECT_EQ(4, getDefaultNumberofBackupStreams(type, 10, 0, nullptr)) << "type " << type;
        EXPECT_EQ(4, getDefaultNumberofBackupStreams(type, 17, 0, nullptr)) << "type " << type;
    }
}

// The result depends on the local time zone, so it is checked by converting it back with
// localtime_r in the same zone instead of against a fixed number.
TEST(AppTimeStampTotime_t, gives_local_midnight_of_the_date) {
    TIMESTAMP_STRUCT ts{2020, 3, 8, 13, 45, 10, 500};
    time_t t = AppTimeStampTotime_t(&ts);
    struct tm local;
    ASSERT_NE(nullptr, localtime_r(&t, &local));
    // tm_year counts from 1900 and tm_mon from 0, so 2020 appears as 120 and March as 2.
    EXPECT_EQ(120, local.tm_year);
    EXPECT_EQ(2, local.tm_mon);
    EXPECT_EQ(8, local.tm_mday);
    EXPECT_EQ(0, local.tm_hour);
    EXPECT_EQ(0, local.tm_min);
    EXPECT_EQ(0, local.tm_sec);
    // The same date with no time of day must give the same result, so 13:45:10 and the fraction
    // have no influence.
    TIMESTAMP_STRUCT sameDay{2020, 3, 8, 0, 0, 0, 0};
    EXPECT_EQ(t, AppTimeStampTotime_t(&sameDay));
}

}  // namespace
