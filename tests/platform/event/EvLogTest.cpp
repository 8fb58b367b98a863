#include "event/EvDebug.h"
#include "event/EvEventWrapper.h"
#include "event/EvLog.h"

#include <gtest/gtest.h>

using platform::EvLogCapture;

TEST(EvLog, trace_is_written_only_when_the_level_admits_it) {
    EvLogCapture cap(5);
    EvEventWrapper w("Test::op");
    w.Debug(5, "at five %d", 5);
    w.Debug(6, "at six %d", 6);
    EXPECT_TRUE(cap.contains("at five 5", "Test::op"));
    EXPECT_FALSE(cap.contains("at six"));
}

TEST(EvLog, debug_lines_are_written_whatever_the_level) {
    EvLogCapture cap(0);
    EvDebug::Debug("Test::op", "failure %s", "x");
    EvDebug::debug("100% plain text %s");
    EXPECT_TRUE(cap.contains("failure x"));
    EXPECT_TRUE(cap.contains("100% plain text %s"));
}
