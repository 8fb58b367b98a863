// Tests of the event message container and the text arguments of events.
#include "event/EvEvent.h"
#include "event/EvMessageContainer.h"

#include <gtest/gtest.h>

TEST(EvMessageContainer, set_message_id_clears_arguments_only_when_asked) {
    EvMessageContainer m;
    m << "one" << "two";
    m.SetMessageID(17, false);
    EXPECT_EQ(17, m.GetMessageID());
    ASSERT_EQ(2u, m.arguments().arguments().size());
    EXPECT_EQ("two", m.arguments().arguments()[1].text);
    EXPECT_EQ(11, m.arguments().arguments()[1].kind);
    m.SetMessageID(18, true);
    EXPECT_EQ(18, m.GetMessageID());
    EXPECT_TRUE(m.arguments().arguments().empty());
}

TEST(EvEvent, text_arguments_are_kind_11) {
    EvEvent e;
    e << "a" << nullptr;
    ASSERT_EQ(2u, e.arguments().arguments().size());
    EXPECT_EQ(11, e.arguments().arguments()[0].kind);
    EXPECT_EQ("", e.arguments().arguments()[1].text);
}
