// The shared log writer: its own level decides which lines are written,
// failure lines (-1) always are, and a line is written as one finished text.
#include "event/CLogWriterInterface.h"
#include "event/EvLog.h"

#include <gtest/gtest.h>

using platform::EvLogCapture;

namespace {

struct LevelGuard {
    ~LevelGuard() { g_ptrLogWriter->setLevel(CLogWriterInterface::kFollowDebugLevel); }
};

TEST(CLogWriterInterfaceTest, its_level_drops_higher_lines_and_keeps_failure_lines) {
    LevelGuard restore;
    EvLogCapture log(10);
    struct Case {
        int writerLevel;
        bool level0, level3;
    };
    for (const Case& c : {Case{2, true, false}, Case{3, true, true}, Case{-1, false, false}}) {
        log.clear();
        g_ptrLogWriter->setLevel(c.writerLevel);
        g_ptrLogWriter->log(-1, "int F(std::string)", "failed for [%s]", "a %s text");
        g_ptrLogWriter->log(0, "int F(std::string)", "level zero");
        g_ptrLogWriter->log(3, "int F(std::string)", "level three");
        EXPECT_TRUE(log.contains("failed for [a %s text]", "int F(std::string)")) << c.writerLevel;
        EXPECT_EQ(c.level0, log.contains("level zero")) << c.writerLevel;
        EXPECT_EQ(c.level3, log.contains("level three")) << c.writerLevel;
    }
}

TEST(CLogWriterInterfaceTest, it_follows_the_debug_level_until_given_its_own) {
    LevelGuard restore;
    EvLogCapture log(4);
    EXPECT_EQ(4, g_ptrLogWriter->getLevel());
    g_ptrLogWriter->setLevel(8);
    EXPECT_EQ(8, g_ptrLogWriter->getLevel());
    // A writer set above the debug log's level still has its lines written.
    g_ptrLogWriter->log(6, "src", "six");
    EXPECT_TRUE(log.contains("six"));
}

}  // namespace
