// Tests of the event message container and the text arguments of events.
#include "event/EvEvent.h"
#include "event/EvMessageContainer.h"

#include <vector>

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

TEST(EvMessageContainer, a_copy_or_assignment_replaces_everything_the_target_held) {
    EvMessageContainer from;
    from.SetMessageID(0x550004B7, true);
    from << "alert name";
    from.setSecond(3);
    from.entities().m_third = 8;
    EvMessageContainer to;
    to.SetMessageID(1, true);
    to << "old" << "older";
    to.entities().m_first = 5;
    to = from;
    const EvMessageContainer copy(from);
    for (const EvMessageContainer* m : {static_cast<const EvMessageContainer*>(&to), &copy}) {
        EXPECT_EQ(0x550004B7, m->GetMessageID());
        EXPECT_EQ(3, m->getSecond());
        ASSERT_EQ(1u, m->arguments().arguments().size());
        EXPECT_EQ("alert name", m->arguments().arguments()[0].text);
        EXPECT_EQ(0, m->entities().m_first);
        EXPECT_EQ(8, m->entities().m_third);
    }
    // A vector of containers (as the audit receives it) copies them whole.
    std::vector<EvMessageContainer> v(1, from);
    EXPECT_EQ("alert name", v[0].arguments().arguments()[0].text);
}
