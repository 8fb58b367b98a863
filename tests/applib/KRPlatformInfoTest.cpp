// Tests of the platform-information stand-in over in-memory settings.
#include "applib/KRPI_Focus.h"
#include "applib/KRPlatformInfo.h"
#include "util/Settings.h"

#include <gtest/gtest.h>

namespace {
// The tests write a key through the static platform::Settings, read it back through a
// KRPlatformInfo object and check the return value and the output variable together. The settings
// outlive a single test, so TearDown removes the three keys used here; otherwise a later test
// could find a value where it expects none.
class KRPlatformInfoTest : public ::testing::Test {
protected:
    void TearDown() override {
        platform::Settings::unset("KRPITest", "n");
        platform::Settings::unset("KRPITest", "s");
        platform::Settings::unset("Base", "nCloudLaptopClient");
    }
};
}  // namespace

TEST_F(KRPlatformInfoTest, narrowing_number_read_keeps_the_low_32_bits_and_only_when_found) {
    struct {
        const char* value;
        int rc;
        unsigned int out;
    } cases[] = {
        {nullptr, 0, 77u},               // absent: untouched
        {"42", 1, 42u},
        {"4294967295", 1, 4294967295u},
        {"4294967301", 1, 5u},           // 2^32 + 5
        {"-1", 1, 4294967295u},
        {"abc", 0, 77u},                 // not a number
    };
    for (auto& c : cases) {
        if (c.value) platform::Settings::set("KRPITest", "n", c.value);
        else platform::Settings::unset("KRPITest", "n");
        KRPlatformInfo info;
        // 77 marks an output the call left alone, which the absent and the non-numeric value must
        // still show. "-1" is accepted and arrives with all 32 bits set, as 4294967295.
        unsigned int out = 77;
        EXPECT_EQ(c.rc, info.getNumber("KRPITest", "n", &out) != 0 ? 1 : 0) << (c.value ? c.value : "-");
        EXPECT_EQ(c.out, out) << (c.value ? c.value : "-");
    }
}

TEST_F(KRPlatformInfoTest, string_read_writes_only_when_found) {
    KRPlatformInfo info;
    std::string s = "keep";
    EXPECT_EQ(0, info.getString("KRPITest", "s", &s));
    EXPECT_EQ("keep", s);
    platform::Settings::set("KRPITest", "s", "/var/tmp/x");
    EXPECT_NE(0, info.getString("KRPITest", "s", &s));
    EXPECT_EQ("/var/tmp/x", s);
    // Five bytes hold four characters and the terminator, so "/var/tmp/x" is cut to "/var" and the
    // read still counts as found.
    char buf[5];
    EXPECT_NE(0, info.getString("KRPITest", "s", buf, sizeof buf));
    EXPECT_STREQ("/var", buf);
}

TEST_F(KRPlatformInfoTest, focus_and_cloud_laptop_flag) {
    KRPlatformInfo info;
    EXPECT_NE(0, info.setFocus(KRPI_Focus::getFocus()));
    EXPECT_EQ("Instance001", info.getFocus());
    EXPECT_EQ(0, info.setFocus(""));
    EXPECT_EQ(0, info.IsCloudLaptopClient());
    platform::Settings::set("Base", "nCloudLaptopClient", "1");
    EXPECT_NE(0, info.IsCloudLaptopClient());
}
