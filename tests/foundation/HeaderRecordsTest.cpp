// Tests of the shared header records: defaults, setters, the alert record's
// comment arguments and its delivery, and the instance sinks. (The RAC node
// record's texts, cut at a zero byte, are shown by the RAC record tests.)
#include "applib/Instance.h"
#include "event/EvAlertEx.h"
#include "catalog/AppIdInfo.h"
#include "foundation/ContentCallBack.h"
#include "foundation/PropCallBack.h"

#include <gtest/gtest.h>

#include <memory>

TEST(AppIdInfo, defaults_are_zero_and_empty) {
    AppIdInfo a;
    for (uint64_t v : {a.appId, a.dataArchGrpId, a.logArchGrpId, a.orvaneId, a.clientId, a.appTypeId,
                       a.instanceId, a.backupSetId, a.subclientId})
        EXPECT_EQ(0u, v);
    EXPECT_TRUE(a.instanceName.empty() && a.backupSetName.empty() && a.subclientName.empty());
    EXPECT_EQ(0, a.accessMode);
}

namespace {
struct MinimalSink : PropCallBack {
    int getPropertiesCallback(std::string, unsigned long, std::string, unsigned long) override { return 1; }
};
struct CountingContent : ContentCallBack {
    static int destroyed;
    ~CountingContent() override { ++destroyed; }
    void initContentCallback(unsigned long, std::string) override {}
    void SetCaseSensitive(bool) override {}
};
int CountingContent::destroyed = 0;
}  // namespace

TEST(Sinks, default_update_answers_0_and_destruction_through_the_base_is_complete) {
    MinimalSink s;
    EXPECT_EQ(0, s.getPropertiesCallbackUpdate("n", 1, "v", 2, true));
    std::unique_ptr<ContentCallBack> c(new CountingContent);
    c.reset();
    EXPECT_EQ(1, CountingContent::destroyed);
}

TEST(Instance, sinks_fill_the_caches) {
    Instance inst(12);
    PropCallBack& props = inst;
    ContentCallBack& content = inst;
    props.getPropertiesCallback("Cloud User ID", 1, "alice", 7);
    EXPECT_EQ(1, props.getPropertiesCallbackUpdate("Cloud User ID", 1, "bob", 8, false));
    EXPECT_EQ(0, props.getPropertiesCallbackUpdate("Other", 2, "x", 9, false));
    ApplProperty p;
    ASSERT_TRUE(inst.getProperty("Cloud User ID", p));
    EXPECT_EQ("bob", p.getValue());
    EXPECT_EQ(8, p.getId());
    EXPECT_FALSE(inst.getProperty("cloud user id", p));

    content.initContentCallback(5, "/data");
    content.SetCaseSensitive(true);
    EXPECT_TRUE(inst.isContentCaseSensitive());
    content.SetCaseSensitive(false);
    EXPECT_FALSE(inst.isContentCaseSensitive());
    ASSERT_EQ(1u, inst.content().size());
    EXPECT_EQ("/data", inst.content()[0].second);
    EXPECT_EQ(0, inst.initAll(nullptr));
}

TEST(EvAlertEx, setters_store_ids_and_names_and_null_names_read_empty) {
    EvAlertEx a;
    a.setClientId(5, nullptr);
    EXPECT_EQ(5, a.getClientId());
    EXPECT_EQ("", a.getText(EvAlertEx::kClientName));
    a.setClientName("client1");
    a.setAlert(7, "ignored");
    EXPECT_EQ(7, a.getAlertId());
    EXPECT_EQ("client1", a.getText(EvAlertEx::kClientName));
    a.setStorPolicyId(3, "sp");
    a.setMediaLable("label");
    a.setDriveName("drive");
    a.setClientGroupId(9, "grp");
    a.setAlertType(4);
    a.setJobId(1ll << 40);
    a.setOrvaneName(nullptr);
    EXPECT_EQ("sp", a.getText(EvAlertEx::kStorPolicyName));
    EXPECT_EQ("label", a.getText(EvAlertEx::kMediaLabel));
    EXPECT_EQ("drive", a.getText(EvAlertEx::kDriveName));
    EXPECT_EQ(9, a.getClientGroupId());
    EXPECT_EQ(4, a.getAlertType());
    EXPECT_EQ(1ll << 40, a.getJobId());
    EXPECT_EQ("", a.getText(EvAlertEx::kOrvaneName));
}

TEST(EvAlertEx, comment_arguments_carry_their_sequence_numbers) {
    EvAlertEx a;
    a << "before";
    ASSERT_EQ(1u, a.getMessageArguments().size());
    const AlertEventMsg& first = a.getMessageArguments()[0];
    EXPECT_EQ(0, first.msgCode);
    EXPECT_EQ(0, first.msgId);
    EXPECT_EQ(0, first.seqNum);
    EXPECT_EQ(11, first.kind);

    a.Clear();
    a.SetComments(100);
    a.SetComments(200);
    a << "text";
    const auto& args = a.getMessageArguments();
    ASSERT_EQ(3u, args.size());
    EXPECT_EQ(1, args[0].seqNum);
    EXPECT_EQ(14, args[0].kind);
    EXPECT_EQ(100, args[0].msgId);
    EXPECT_EQ(2, args[1].seqNum);
    EXPECT_EQ(2, args[2].seqNum);
    EXPECT_EQ(11, args[2].kind);
    EXPECT_EQ(200, args[2].msgId);
    EXPECT_EQ(0x4a00003f, args[2].msgCode);
    EXPECT_EQ("text", args[2].text);

    a.Clear();
    EXPECT_TRUE(a.getMessageArguments().empty());
    EXPECT_EQ(0, a.getSequenceNumber());
    EXPECT_EQ(0, a.getMessageCode());
    a.SetComments(1);
    EXPECT_EQ(1, a.getMessageArguments()[0].seqNum);
}

TEST(EvAlertEx, send_delivers_a_copy_to_the_outbox) {
    EvAlertEx::clearSentAlerts();
    EvAlertEx a;
    a.setAlertType(42);
    a.setClientId(3, "c3");
    a.SetComments(5);
    a << "arg";
    EXPECT_EQ(0, a.sendAlert(1, 2, 3));
    a.Clear();
    auto sent = EvAlertEx::sentAlerts();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(42, sent[0].alert.getAlertType());
    EXPECT_EQ("c3", sent[0].alert.getText(EvAlertEx::kClientName));
    EXPECT_EQ(2u, sent[0].alert.getMessageArguments().size());
    EXPECT_EQ(1, sent[0].a);
    EXPECT_EQ(3, sent[0].c);
    EvAlertEx::clearSentAlerts();
    EXPECT_TRUE(EvAlertEx::sentAlerts().empty());
}
