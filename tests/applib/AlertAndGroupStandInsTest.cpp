// The client-group and alert stand-ins on a real database: a group's name,
// and alert requests handed to the alert dispatcher (list, detail, a
// detail that fails with its text); the catalogue text of the event that
// says a monitoring policy does not exist.
#include "../support/TestDatabase.h"

#include "applib/AppAlert.h"
#include "applib/KRClientGroup.h"
#include "event/EvEvent.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Seeds one client group and one alert. The alert is stored twice, as a rule row and as the XML
// request that created it, joined by id 1.
class AlertAndGroupStandIns : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // The doubled apostrophe is SQL escaping; the stored name is "it's a group".
        sql("INSERT INTO APP_ClientGroup (id, name) VALUES (30, 'it''s a group')");
        // The rule holds the name with raw angle brackets while the request below holds it
        // XML-escaped, so the tests can see where escaping is applied and undone.
        sql("INSERT INTO NTnotificationRule (id, notificationName, notifOwner, status) VALUES (1, 'Disk <full>', 4, 0)");
        sql("INSERT INTO NTalertRequest (notificationId, request) VALUES (1, '<KRGui_AlertCreateReq ownerId=\"4\">"
            "<alertDetail><alert><alert name=\"Disk &lt;full&gt;\"/></alert></alertDetail></KRGui_AlertCreateReq>')");
    }
};

TEST_F(AlertAndGroupStandIns, a_client_groups_name) {
    const struct {
        unsigned long id;
        int rc;
        const char* name;
    } cases[] = {{30, 0, "it's a group"}, {31, 100, "untouched"}};
    for (const auto& c : cases) {
        std::string name = "untouched";
        EXPECT_EQ(c.rc, KRClientGroup(c.id).getName(name)) << c.id;
        EXPECT_EQ(c.name, name) << c.id;
    }
}

TEST_F(AlertAndGroupStandIns, alert_requests_are_answered_by_the_alert_dispatcher) {
    AppAlert alerts;
    std::string text = "<KRGui_AlertListReq listKind=\"1\" first=\"0\" count=\"10\"/>";
    ASSERT_EQ(0u, alerts.controlALertsSystem(2, 7, 9, 0x010003E9, text, nullptr)) << text;
    // The search stops after "full", so it holds whether or not the closing bracket is escaped.
    EXPECT_NE(std::string::npos, text.find("name=\"Disk &lt;full")) << text;
    // Each item holds the alert and its owner as the declared messages.
    KRGui::AlertListResp list;
    ASSERT_EQ(0, list.unserialize(text)) << text;
    // This has to be an ASSERT, because the next line takes element 0.
    ASSERT_EQ(1u, list.getlistobject(1, 1, 0, 0).size()) << text;
    CNMessageBase& item = list.getlistobject(1, 1, 0, 0)[0];
    EXPECT_EQ(1, item.getObjectAccessor(false, false, 1, 1, 0, 0, 1, 50).getint64(1, 0, 0));
    // Once parsed, the name is back to its unescaped form.
    EXPECT_EQ("Disk <full>", item.getObjectAccessor(false, false, 1, 1, 0, 0, 1, 50).getstring(2, 2, 0, 0));
    EXPECT_EQ(4, item.getObjectAccessor(false, false, 4, 4, 0, 0, 1, 50).getint64(1, 0, 0));
    text = "<KRGui_AlertDetailReq alertId=\"1\"/>";
    ASSERT_EQ(0u, alerts.controlALertsSystem(2, 7, 9, 0x010003ED, text, nullptr)) << text;
    EXPECT_NE(std::string::npos, text.find("KRGui_AlertDetailResp")) << text;
    EXPECT_NE(std::string::npos, text.find("name=\"Disk &lt;full")) << text;
    // No alert 77 was inserted, so the detail request fails.
    text = "<KRGui_AlertDetailReq alertId=\"77\"/>";
    EXPECT_NE(0u, alerts.controlALertsSystem(2, 7, 9, 0x010003ED, text, nullptr));
    EXPECT_EQ(std::string::npos, text.find("KRGui_AlertDetailReq")) << "the failure's text replaces the request";
}

TEST(MonitoringPolicyEventText, the_catalogue_holds_the_missing_policy_text) {
    char text[1024];
    // The check is only that "Event 0x" does not appear, so rewording the event's text does not
    // break it.
    EvEvent::evPrintf(text, sizeof text, 0x230006EB);
    EXPECT_EQ(std::string::npos, std::string(text).find("Event 0x")) << text;
}

}  // namespace
