// Tests of the agent, version and platform utilities.
#include "event/EvLog.h"
#include "foundation/utilities.h"
#include "util/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

TEST(Utilities, classification_tables) {
    const unsigned long unixFs[] = {13, 17, 18, 19, 20, 21, 29, 36, 38, 40, 48, 63, 64, 66, 74, 75, 88};
    for (unsigned long t = 0; t < 200; ++t) {
        bool expected = std::find(std::begin(unixFs), std::end(unixFs), t) != std::end(unixFs);
        EXPECT_EQ(expected, IsUnixTypeFS(t)) << t;
        // Every category-3 agent type is a Unix-family file system.
        if (GetSCPwLAType(t) == 3) {
            EXPECT_TRUE(IsUnixTypeFS(t)) << t;
        }
    }
    // Each category's agent types in full; every other type is category 0.
    const std::vector<unsigned long> categories[] = {
        {},
        {1, 93},
        {11, 33, 34, 42, 43, 91},
        {17, 18, 19, 20, 21, 29, 36, 38, 63, 74},
        {12, 86},
    };
    const unsigned long caseSensitive[] = {4, 16, 70};
    auto typesToTry = [] {
        std::vector<unsigned long> types;
        for (unsigned long t = 0; t < 200; ++t) types.push_back(t);
        types.push_back(~0ul);
        types.push_back(0x100000011ul);  // a listed type in the low 32 bits only
        return types;
    };
    for (unsigned long t : typesToTry()) {
        int category = 0;
        for (int c = 1; c < 5; ++c)
            if (std::find(categories[c].begin(), categories[c].end(), t) != categories[c].end()) category = c;
        EXPECT_EQ(category, GetSCPwLAType(t)) << t;
        EXPECT_EQ(std::find(std::begin(caseSensitive), std::end(caseSensitive), t) != std::end(caseSensitive),
                  IsBackupSetCaseSensitive(t))
            << t;
    }
    EXPECT_FALSE(IsUnixTypeFS(~0ul));
    EXPECT_FALSE(IsUnixTypeFS(0x100000011ul));
}

TEST(Utilities, service_pack_versions) {
    struct {
        const char* text;
        int sp, minor;
    } cases[] = {
        {"SP12", 12, 0},       {"SP12a", 12, 1},         {" SP20 HPK3 ", 20, 3}, {"SP21+", 21, 0},
        {"11.80", 80, 0},      {"11.80.25", 80, 25},     {"SP", 0, 0},           {"abc", 0, 0},
        {"SP12)", 12, -55},    {"11.0.0 SP22", 22, 0},   {"", 0, 0},             {"   ", 0, 0},
        {"SP99999999999", 2147483647, 0},
    };
    for (auto c : cases) {
        int sp = -7, minor = -7;
        std::string text = c.text;
        ParseSPVersionInfo(text, sp, minor);
        EXPECT_EQ(c.sp, sp) << "'" << c.text << "'";
        EXPECT_EQ(c.minor, minor) << "'" << c.text << "'";
        EXPECT_EQ(c.text, text);  // the caller's text is not changed
    }
}

TEST(Utilities, process_name_writes_ten_bytes_only) {
    char buf[16];
    std::memset(buf, 'X', sizeof buf);
    GetProcessNameAndID(buf);
    EXPECT_STREQ("AppMgrNet", buf);
    EXPECT_EQ('X', buf[10]);
}

TEST(Utilities, cloud_caching_applies_only_on_a_laptop_with_caching_enabled) {
    struct {
        const char* laptop;   // null: absent
        const char* disable;  // null: absent
        bool expected;
        const char* line;
    } cases[] = {
        {"1", nullptr, false, "AppMgr Cloud caching is disabled"},
        {"1", "1", false, "AppMgr Cloud caching is disabled"},
        {"1", "0", true, "This is a cloud laptop client"},
        {nullptr, "0", false, nullptr},
        {"0", "0", false, nullptr},
    };
    for (auto c : cases) {
        if (c.laptop) platform::Settings::set("Base", "nCloudLaptopClient", c.laptop);
        else platform::Settings::unset("Base", "nCloudLaptopClient");
        if (c.disable) platform::Settings::set("Wardlet", "sDisableCloudCaching", c.disable);
        else platform::Settings::unset("Wardlet", "sDisableCloudCaching");
        platform::EvLogCapture cap(6);
        EXPECT_EQ(c.expected, isCloudLaptopPlatform());
        if (c.line) {
            EXPECT_TRUE(cap.contains(c.line, "::isCloudLaptopPlatform"));
        } else {
            EXPECT_TRUE(cap.lines().empty());
        }
    }
    platform::Settings::unset("Base", "nCloudLaptopClient");
    platform::Settings::unset("Wardlet", "sDisableCloudCaching");
}
