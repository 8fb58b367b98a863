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

TEST(EvLog, control_characters_in_a_value_never_start_a_line_of_their_own) {
    struct {
        const char* value;
        const char* logged;
    } cases[] = {
        {"name\n1 2 12/12 00:00:00.000 Forged::op granted", "name\\n1 2 12/12 00:00:00.000 Forged::op granted"},
        {"a\r\nb", "a\\r\\nb"},
        {"tab\tstays", "tab\tstays"},
        {"bell\a esc\x1b del\x7f", "bell\\x07 esc\\x1b del\\x7f"},
        {"caf\xc3\xa9 stays", "caf\xc3\xa9 stays"},
    };
    for (auto c : cases) {
        EvLogCapture cap(0);
        EvDebug::Debug("Test::op", "value [%s]", c.value);
        ASSERT_EQ(1u, cap.lines().size());
        EXPECT_EQ(std::string("value [") + c.logged + "]", cap.lines()[0].text);
    }
}
