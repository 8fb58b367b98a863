// The full policy list and the detail of one policy through the object
// getLibraryInterface(13) returns, on a real database: the policies in the
// answer's order with every field of one full policy, the list filters, one
// present, deleted or unknown policy, the policy procedure's error part, the
// settings turned into fields, the final result after a failing count, and
// replies traced without the alerts' delivery passwords.
#include "../support/LogMonitorObject.h"
#include "../support/TestPasswordKey.h"

#include "event/EvEvent.h"
#include "event/EvLog.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "util/Settings.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The tests call getMonitoringPoliciesList, where the message type selects the list or a single
// policy and one string carries the request in and the reply or error text out. SetUp stores four
// contrasting policies, and settings adds the attribute rows that the call turns into message
// fields. A reply is parsed and flattened by fieldsOf into a map from names to texts, in which a
// field that is not set has no key, so policies can be compared as plain maps. Several tests put
// their own body in place of the procedure AppGetMonitoringPolicyProp, which supplies the policies
// to walk, to fix its order, content or failure.
extern "C" void* getLibraryInterface(int code);

namespace {

// The type decides how the request is parsed: this one reads a policyId, kList reads an id list
// and a monitoring type. A request of some other type is not read, as the test of the procedure's
// input shows with 0x23000001.
constexpr unsigned long kOnePolicy = 0x23B28B8E;
constexpr unsigned long kList = 0x23519BB2;
// An unusual text, so that finding it in a log could not be a coincidence.
const char* const kClearPassword = "relay-clear-5521";

using Settings = std::vector<std::pair<std::string, std::string>>;
using Fields = std::map<std::string, std::string>;

// Expected error texts come from the event catalogue itself, so rewording a message there does not
// break the tests. The text is limited by the buffer of 1024 characters.
std::string eventText(unsigned long code) {
    char buffer[1024];
    EvEvent::evPrintf(buffer, sizeof buffer, code);
    return buffer;
}

// Templates 1 (built in) and 15; clients 5 and 8; analytics cloud 100
// ("cloud one"). Policies: 1 "full" (every setting, two criteria, templates
// 1 and 15, client 5, task 50, alert 1 with a delivery password), 2 "plain"
// (disabled, type 1, nothing else), 3 "gone" (deleted), 4 "sys" (type 6).
class PolicyList : public LogMonitorObject {
protected:
    // The base SetUp prepares the database first; if it failed fatally, the inserts below must not
    // run. Settings are made before any request, since the answers depend on them.
    void SetUp() override {
        LogMonitorObject::SetUp();
        if (HasFatalFailure()) return;
        // Template 1 is answered as this name followed by " Logs", so its stored name, 'stored
        // name', must not turn up in a reply.
        platform::Settings::set("Base", "sOEMName", "Kestrel Keeper");
        platform::Settings::set("Base", "nOEMId", "7");
        platform::Settings::unset("EventManager", "LMAddAlertOwnerIDInGetList");
        // Criterion 11 has no XML while criterion 10 names itself "errors" inside its XML, which
        // covers both forms of a criterion. Client 8 is there to be the remote monitoring proxy,
        // and client 5 the one associated client.
        sql("INSERT INTO APP_Client (id, name) VALUES (5, 'c5'), (8, 'proxy8');"
            "INSERT INTO APP_ComponentProp (id, componentType, componentId, propertyTypeId, stringVal, modified)"
            " VALUES (100, 1, 2, 1, 'cloud one', 0);"
            "INSERT INTO DMSCloudCoreRole (CloudId, roleId) VALUES (100, 2);"
            "INSERT INTO DMSSearchServerCoreInfo (CoreId, CoreName, CloudId, ClientId, Enabled, Attributes,"
            " CoreRoles, PortNo, ServiceLink) VALUES (1, 'core1', 100, 5, 1, 0, 2, 20000, 'http://h5:20000/a');"
            "INSERT INTO APP_Template (templateId, orvaneId, templateName, templateXML, created, modified,"
            " templateForMonitoringType, status) VALUES (1, 2, 'stored name', '<t/>', 1, 0, 1, 0),"
            " (15, 2, 'web logs', '<t/>', 1, 0, 1, 0);"
            "INSERT INTO APP_MonitoringPolicy (monitorPolicyId, orvaneId, MonitorPolicyName, description, status)"
            " VALUES (1, 2, 'full', 'everything', 0), (2, 2, 'plain', 'd2', 1), (3, 2, 'gone', 'd3', 3),"
            " (4, 2, 'sys', 'd4', 0);"
            "INSERT INTO APP_Criteria (criteriaId, orvaneId, monitorPolicyId, templateId, criteriaXML, severity,"
            " created) VALUES (10, 2, 1, 15, '<LogMonitoring_ConditionsList name=\"errors\"/>', 2, 1),"
            " (11, 2, 1, 1, NULL, 3, 1);"
            "INSERT INTO APP_MonitorTemplateAssoc (templateAssocId, monitorPolicyId, orvaneId, templateId) VALUES"
            " (1, 1, 2, 1), (2, 1, 2, 15);"
            "INSERT INTO APP_MonitorAssocEntity (monitorAssocId, monitorPolicyId, orvaneId, flags, clientGroupId,"
            " clientId, exclude) VALUES (1, 1, 2, 3, 0, 5, 0);"
            "INSERT INTO TM_Task (taskId, taskName, taskType, deleted) VALUES (50, 'nightly', 3, 0);");
        // The alert request is stored with the encrypted form of the password, so the clear text
        // is in no table and a reply can carry the encrypted form alone.
        const std::string stored = TestPasswordKey::stored(kClearPassword, KRPassword::ENC_STRONG);
        // The encrypted text is pasted into an XML attribute inside an SQL literal, so it must
        // hold neither a double quote nor an apostrophe. The second association row points to
        // alert 0, which no rule has.
        sql("INSERT INTO NTnotificationRule (id, notificationName, notifOwner, status) VALUES (1, 'Disk', 4, 0);"
            "INSERT INTO NTalertRequest (notificationId, request) VALUES (1, '<KRGui_AlertCreateReq ownerId=\"4\">"
            "<alertDetail><alert><alert name=\"Disk\"/></alert><notifMsgs notifType=\"4\"><pathSettings"
            " impersonateUser=\"1\" loginName=\"ann\" password=\"" + stored + "\"/></notifMsgs></alertDetail>"
            "</KRGui_AlertCreateReq>');"
            "INSERT INTO APP_MonitorAlertAssoc (alertAssocId, monitorPolicyId, orvaneId, alertId) VALUES"
            " (1, 1, 2, 1), (2, 1, 2, 0);");
        // The names are the keys the settings are looked up by, so they must keep their exact
        // spelling, uneven as it is ("Number of lines before match", "Number of line after
        // match"). Values differ where a mix-up could go unseen, such as 4 lines before and 6
        // after. "Do not monitor old data" is 0 because a policy without that setting answers 1,
        // so the stored value can be told from the default.
        settings(1, {{"Monitoring Type", "2"}, {"Content", "<paths/>"}, {"Except these", "*.gz"},
                     {"Exclude these", "tmp"}, {"Search in subfolders", "1"}, {"Continuous monitoring", "1"},
                     {"index all lines", "1"}, {"Policy Expiry Time", "86400"},
                     {"Is Remote Monitoring Selected", "1"}, {"Remote Monitor Proxy Client", "8"},
                     {"Remote Monitor User", "watcher"}, {"Remote Monitor Hosts", "<LogMonitoring_RemoteHosts/>"},
                     {"Factor", "3"}, {"Data capturing type", "1"}, {"EventRaiser alert id", "12"},
                     {"Capture lines before match", "1"}, {"Capture lines after match", "1"},
                     {"Capture entire file", "1"}, {"Capture Entire folder", "1"},
                     {"Capture log file header", "1"}, {"Store captured data", "1"},
                     {"Number of lines before match", "4"}, {"Number of line after match", "6"},
                     {"Do not monitor old data", "0"}, {"Do not monitor older entries enabler", "1"},
                     {"Do not monitor entries older than days", "30"}, {"capture as attachment", "1"},
                     {"capture as ftp", "1"}, {"Enable CI", "1"}, {"Cloud Id", "100"}, {"SubClient Id", "0"},
                     {"Enable Archive", "1"}, {"enable ci data ageing", "1"}, {"age ci data after days", "90"},
                     {"extraction options", "<x/>"}, {"enable geo loc detection", "1"}, {"Discover Event", "1"},
                     {"Cloud Policy Id", "77"}, {"Global Policy Id", "9"}, {"Global Policy Name", "shared"},
                     {"Global Monitoring Web Service URL", "https://policies.test/ws"},
                     {"Global Monitoring User Name", "svc"}, {"Global Monitoring User Id", "31"},
                     {"Global Monitoring Proxy Client Id", "8"}, {"Global Monitoring Internet Gateway", "1"},
                     {"user name for unc path", "uncuser"}, {"client for unc path", "5"},
                     {"is NetApp Filler Content", "1"}, {"lm task id", "50"}});
        // Policies 2 and 4 get nothing but their type, so whatever else they answer is a default.
        // Policy 3 gets no settings at all.
        settings(2, {{"Monitoring Type", "1"}});
        settings(4, {{"Monitoring Type", "6"}});
    }
    // The platform settings are not part of the test database, so they are taken back here;
    // otherwise the product name would carry over into later tests of the same process.
    void TearDown() override {
        platform::Settings::unset("Base", "sOEMName");
        platform::Settings::unset("Base", "nOEMId");
        LogMonitorObject::TearDown();
    }

    // Rows are added and none is replaced, so a test that wants a clean set deletes the policy's
    // rows first. Names and values go straight into SQL literals and must not contain an
    // apostrophe.
    void settings(int policyId, const Settings& values) {
        for (const auto& [name, value] : values)
            sql("INSERT INTO APP_MonitoringPolicyProp (monitorPolicyId, orvaneId, attrName, attrType, attrVal,"
                " created, modified) VALUES (" + std::to_string(policyId) + ", 2, '" + name + "', 1, '" + value +
                "', 1, 1)");
    }

    // The string is overwritten with the request and then holds whatever the call left there: the
    // reply, an error text, or the request itself. The 9 and 7 reach the policy procedure as the
    // user and the context.
    unsigned int onePolicy(int id, std::string& xml) {
        xml = "<LogMonitoring_GetMonitoringPolicyReq policyId=\"" + std::to_string(id) + "\"/>";
        return lm->getMonitoringPoliciesList(2, 9, 7, kOnePolicy, xml);
    }

    // The fields of the one policy of a GetMonitoringPolicyResp.
    static Fields repliedFields(const std::string& xml);

    // The ids of a GetMonitoringPoliciesListResp, in order.
    static std::vector<long> listedIds(const std::string& xml) {
        LogMonitoring::GetMonitoringPoliciesListResp resp;
        // A helper that returns a value cannot use the ASSERT macros, which return without one. A
        // reply that does not parse therefore marks the test failed, prints the reply, and the
        // helper goes on with what was read.
        EXPECT_EQ(0, resp.unserialize(xml)) << xml;
        std::vector<long> ids;
        for (CNMessageBase& p : resp.getlistobject(2, 2, 0, 0)) ids.push_back(static_cast<long>(p.getint64(1, 0, 0)));
        return ids;
    }

    // A member is constructed before SetUp runs and destroyed after TearDown, so the key object
    // exists when SetUp stores the password and for as long as the test body runs.
    TestPasswordKey key;
};

// Every field the policy has, as name -> value (nested messages by path).
Fields fieldsOf(CNMessageBase& p) {
    Fields f;
    // A field has a number, which isSet takes, and a slot, which the integer getter takes, and the
    // two drift apart: "disabled" is number 5 in slot 8. A field that is not set gets no key, so
    // the map can tell a missing field from one that is 0.
    auto num = [&](CNMessageBase& m, const std::string& name, int no, int slot) {
        if (m.isSet(no, 0, 0)) f[name] = std::to_string(m.getint64(slot, 0, 0));
    };
    // The text getter wants both the number and the slot, unlike the integer getter.
    auto text = [&](CNMessageBase& m, const std::string& name, int no, int slot) {
        if (m.isSet(no, 0, 0)) f[name] = m.getstring(no, slot, 0, 0);
    };
    num(p, "id", 1, 1);
    text(p, "name", 2, 2);
    // Lists become one text with a semicolon after each element, in the order of the reply, so a
    // change of order shows as a difference. A single type 2 reads "2;".
    if (p.isSet(3, 0, 0)) {
        std::string types;
        for (int t : p.getlistint(3, 6, 0, 0)) types += std::to_string(t) + ";";
        f["types"] = types;
    }
    if (p.isSet(4, 0, 0)) {
        std::string names;
        for (CNMessageBase& t : p.getlistobject(4, 7, 0, 0))
            names += std::to_string(t.getint64(0, 0, 0)) + "=" + t.getstring(1, 1, 0, 0) + ";";
        f["templates"] = names;
    }
    num(p, "disabled", 5, 8);
    text(p, "description", 6, 9);
    // A nested message is opened only after isSet has confirmed it, here and below, so that
    // flattening reports what the reply holds and not what an accessor hands out for an unset
    // field.
    if (p.isSet(7, 0, 0))
        f["task"] = p.getObjectAccessor(false, false, 7, 13, 0, 0, 12, 40).getstring(2, 2, 0, 0);
    text(p, "content", 8, 14);
    num(p, "subfolders", 9, 18);
    text(p, "exclude", 10, 19);
    text(p, "except", 11, 23);
    // Each criterion reads id/template/severity, then its name and the mark "xml" if it has them:
    // criterion 10 on template 15 with severity 2 becomes "10/15/2/name=errors/xml;".
    if (p.isSet(12, 0, 0)) {
        std::string list;
        for (CNMessageBase& c : p.getlistobject(12, 27, 0, 0)) {
            list += std::to_string(c.getint64(1, 0, 0)) + "/" + std::to_string(c.getint64(6, 0, 0)) + "/" +
                    std::to_string(c.getint64(7, 0, 0));
            if (c.isSet(2, 0, 0)) list += "/name=" + c.getstring(2, 2, 0, 0);
            if (c.isSet(5, 0, 0)) list += "/xml";
            list += ";";
        }
        f["criteria"] = list;
    }
    if (p.isSet(13, 0, 0)) {
        std::string list;
        for (CNMessageBase& a : p.getlistobject(13, 28, 0, 0))
            list += std::to_string(a.getint64(0, 0, 0)) + ":" + a.getstring(18, 48, 0, 0) + ";";
        f["associations"] = list;
    }
    if (p.isSet(14, 0, 0)) {
        CNMessageBase& o = p.getObjectAccessor(false, false, 14, 29, 0, 0, 35, 46);
        // The position in this array gives the field number: the loop reads field n under the name
        // at n - 1, so field 8 is "store". For these fifteen the slot equals the number; from
        // field 17 on it does not, so those are read one by one. A name inserted in the middle
        // would shift the ones after it.
        const char* flags[] = {"linesBeforeOn", "linesBefore", "linesAfterOn", "linesAfter", "entireFile",
                               "entireFolder", "header", "store", "olderOn", "olderDays", "oldData",
                               "attachment", "ftp", "ci", "cloudId"};
        for (int n = 1; n <= 15; ++n) num(o, std::string("o.") + flags[n - 1], n, n);
        text(o, "o.cloudName", 16, 16);
        num(o, "o.aging", 17, 20);
        num(o, "o.ageDays", 18, 21);
        text(o, "o.extraction", 20, 23);
        num(o, "o.count", 21, 27);
        // The subclients sit two levels down, as a list inside a message inside the options. A
        // policy without a subclient still answers one element with id 0, read as "0;".
        if (o.isSet(23, 0, 0)) {
            std::string list;
            CNMessageBase& s = o.getObjectAccessor(false, false, 23, 29, 0, 0, 35, 72);
            for (CNMessageBase& e : s.getlistobject(2, 2, 0, 0)) list += std::to_string(e.getint64(0, 0, 0)) + ";";
            f["o.subclients"] = list;
        }
        num(o, "o.discover", 24, 30);
        num(o, "o.geo", 25, 31);
        // Seven parts divided by bars: policy id, name, service URL, user name, user id, proxy
        // client and gateway. Unset numbers read 0 and unset texts read empty, so a policy without
        // global settings gives "0||||0|0|0".
        if (o.isSet(26, 0, 0)) {
            CNMessageBase& g = o.getObjectAccessor(false, false, 26, 32, 0, 0, 35, 208);
            f["o.global"] = std::to_string(g.getint64(1, 0, 0)) + "|" + g.getstring(2, 2, 0, 0) + "|" +
                            g.getstring(3, 6, 0, 0) + "|" +
                            g.getObjectAccessor(false, false, 4, 10, 0, 0, 20, 0).getstring(1, 1, 0, 0) + "|" +
                            std::to_string(g.getint64(11, 0, 0)) + "|" + std::to_string(g.getint64(12, 0, 0)) +
                            "|" + std::to_string(g.getint64(13, 0, 0));
        }
        if (o.isSet(27, 0, 0))
            f["o.cloudPolicy"] = std::to_string(o.getObjectAccessor(false, false, 27, 33, 0, 0, 18, 48).getint64(0, 0, 0));
        num(o, "o.archive", 28, 34);
        num(o, "o.capturingType", 31, 40);
        if (o.isSet(32, 0, 0))
            f["o.raiserAlert"] = std::to_string(o.getObjectAccessor(false, false, 32, 41, 0, 0, 18, 26).getint64(0, 0, 0));
    }
    // Just the number of alerts is kept. Their details, with the delivery password, are looked at
    // in the raw reply by the last test.
    if (p.isSet(15, 0, 0)) f["alerts"] = std::to_string(p.getlistobject(15, 30, 0, 0).size());
    num(p, "continuous", 16, 31);
    text(p, "uncUser", 21, 36);
    if (p.isSet(24, 0, 0)) {
        CNMessageBase& c = p.getObjectAccessor(false, false, 24, 42, 0, 0, 18, 46);
        f["uncClient"] = std::to_string(c.getint64(0, 0, 0)) + ":" + std::to_string(c.getint64(47, 0, 0));
    }
    num(p, "allLines", 25, 43);
    if (p.isSet(26, 0, 0))
        f["policyUser"] = std::to_string(p.getObjectAccessor(false, false, 26, 44, 0, 0, 18, 15).getint64(0, 0, 0));
    num(p, "netApp", 27, 45);
    num(p, "osType", 34, 58);
    num(p, "factor", 35, 59);
    num(p, "expiry", 37, 61);
    num(p, "status", 38, 62);
    num(p, "remoteSelected", 40, 64);
    // Reads as proxy id, colon, proxy name, then the user, then the word "hosts" if the host list
    // is present: "8:proxy8|watcher|hosts". The word says nothing about the content, so a host
    // list that could not be parsed gives it as well.
    if (p.isSet(41, 0, 0)) {
        CNMessageBase& r = p.getObjectAccessor(false, false, 41, 65, 0, 0, 35, 233);
        CNMessageBase& proxy = r.getObjectAccessor(false, false, 1, 1, 0, 0, 18, 4);
        f["remote"] = std::to_string(proxy.getint64(0, 0, 0)) + ":" + proxy.getstring(1, 1, 0, 0) + "|" +
                      r.getObjectAccessor(false, false, 2, 2, 0, 0, 20, 0).getstring(1, 1, 0, 0) + "|" +
                      (r.isSet(4, 0, 0) ? "hosts" : "");
    }
    return f;
}

// Defined out here because it calls fieldsOf, which is declared after the class. A reply without a
// policy gives an empty map. The map holds copies, so it stays valid after the parsed response is
// gone.
Fields PolicyList::repliedFields(const std::string& xml) {
    LogMonitoring::GetMonitoringPolicyResp resp;
    EXPECT_EQ(0, resp.unserialize(xml)) << xml;
    if (!resp.isSet(1, 0, 0)) return {};
    return fieldsOf(resp.getObjectAccessor(false, false, 1, 1, 0, 0, 35, 23));
}

TEST_F(PolicyList, one_full_policy_with_every_field) {
    std::string xml;
    ASSERT_EQ(0u, onePolicy(1, xml)) << xml;
    const Fields expected = {
        {"id", "1"}, {"name", "full"}, {"description", "everything"}, {"disabled", "0"}, {"status", "0"},
        {"types", "2;"},
        // Template 1 is named after the product.
        {"templates", "1=Kestrel Keeper Logs;15=web logs;"},
        // The row without XML carries neither XML nor name.
        {"criteria", "10/15/2/name=errors/xml;11/1/3;"},
        {"associations", "3:c5;"},
        {"task", "nightly"},
        {"alerts", "1"},  // the row with alert id 0 is passed over
        {"content", "<paths/>"}, {"except", "*.gz"}, {"exclude", "tmp"},
        {"subfolders", "1"}, {"continuous", "1"}, {"allLines", "1"}, {"expiry", "86400"},
        {"remoteSelected", "1"}, {"remote", "8:proxy8|watcher|hosts"},
        {"factor", "3"},
        {"o.capturingType", "1"}, {"o.raiserAlert", "12"},
        {"o.linesBeforeOn", "1"}, {"o.linesAfterOn", "1"}, {"o.entireFile", "1"}, {"o.entireFolder", "1"},
        {"o.header", "1"}, {"o.store", "1"}, {"o.linesBefore", "4"}, {"o.linesAfter", "6"},
        {"o.oldData", "0"}, {"o.olderOn", "1"}, {"o.olderDays", "30"}, {"o.attachment", "1"}, {"o.ftp", "1"},
        {"o.ci", "1"}, {"o.cloudId", "100"}, {"o.cloudName", "cloud one"}, {"o.subclients", "0;"},
        {"o.archive", "1"}, {"o.aging", "1"}, {"o.ageDays", "90"}, {"o.extraction", "<x/>"}, {"o.geo", "1"},
        {"o.discover", "1"}, {"o.cloudPolicy", "77"},
        {"o.global", "9|shared|https://policies.test/ws|svc|31|8|1"},
        {"o.count", "1"},  // client 5 is the one client in scope
        {"uncUser", "uncuser"}, {"uncClient", "3:5"}, {"netApp", "1"},
    };
    // Whole maps are compared, so a field too many fails as surely as one missing. The policy user
    // and the operating system are not expected: the stored policy gives neither.
    EXPECT_EQ(expected, repliedFields(xml));
}

// The answer's policies in its order; a policy without a row, one without
// an id and (in the list) a deleted one are left out; the caller's user as
// the answer gives it.
TEST_F(PolicyList, the_list_follows_the_answer_and_leaves_out_what_has_no_live_row) {
    // The answer names 4, 88, one without an id, 3 and 2, in that order. 88 has no row and 3 has
    // status 3, which leaves 4 and 2. Descending ids show that the reply is not sorted again by
    // the caller of the procedure.
    procedure("AppGetMonitoringPolicyProp", "@request nvarchar(max), @flag int",
              "SELECT N'<LogMonitoring_GetMonitoringPolicyResponse>"
              "<monitoringPolicies monitoringPolicyId=\"4\"><policyUser userId=\"9\"/></monitoringPolicies>"
              "<monitoringPolicies monitoringPolicyId=\"88\"/><monitoringPolicies policyName=\"no id\"/>"
              "<monitoringPolicies monitoringPolicyId=\"3\"/><monitoringPolicies monitoringPolicyId=\"2\"/>"
              "</LogMonitoring_GetMonitoringPolicyResponse>' AS r_ReturnResult");
    std::string xml = "<LogMonitoring_GetMonitoringPoliciesListReq/>";
    ASSERT_EQ(0u, lm->getMonitoringPoliciesList(2, 9, 7, kList, xml)) << xml;
    EXPECT_EQ((std::vector<long>{4, 2}), listedIds(xml));
    LogMonitoring::GetMonitoringPoliciesListResp resp;
    ASSERT_EQ(0, resp.unserialize(xml));
    // The list is a reference into resp, so resp has to outlive the uses of policies below.
    std::vector<CNMessageBase>& policies = resp.getlistobject(2, 2, 0, 0);
    Fields sys = fieldsOf(policies[0]);
    EXPECT_EQ("9", sys["policyUser"]);
    Fields plain = fieldsOf(policies[1]);
    EXPECT_EQ(0u, plain.count("policyUser"));
    // Status 1 answers as disabled as well as status 1. Being disabled does not keep a policy out
    // of the list; being deleted, with status 3, does.
    EXPECT_EQ("1", plain["disabled"]);
    EXPECT_EQ("1", plain["status"]);
}

TEST_F(PolicyList, list_filters) {
    // Ids asked for as 4, 1, 3 come back as 1, 4: the order is that of the procedure's answer, and
    // deleted policy 3 stays out even when named. With both filters given a policy has to pass
    // both, so type 1 with id 4 finds nothing, since policy 4 is of type 6.
    const struct {
        const char* request;
        std::vector<long> ids;
    } cases[] = {
        {"<LogMonitoring_GetMonitoringPoliciesListReq/>", {1, 2, 4}},
        {"<LogMonitoring_GetMonitoringPoliciesListReq><policyIdList>4</policyIdList>"
         "<policyIdList>1</policyIdList><policyIdList>3</policyIdList></LogMonitoring_GetMonitoringPoliciesListReq>",
         {1, 4}},
        {"<LogMonitoring_GetMonitoringPoliciesListReq monitoringType=\"6\"/>", {4}},
        {"<LogMonitoring_GetMonitoringPoliciesListReq monitoringType=\"1\"><policyIdList>4</policyIdList>"
         "</LogMonitoring_GetMonitoringPoliciesListReq>",
         {}},
        // An id list given without an id selects none: an empty reply.
        {"<LogMonitoring_GetMonitoringPoliciesListReq><policyIdList/></LogMonitoring_GetMonitoringPoliciesListReq>",
         {}},
        // A request that does not parse lists everything.
        {"<LogMonitoring_GetMonitoringPoliciesListReq monitoringType=", {1, 2, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        platform::EvLogCapture log(10);
        std::string xml = c.request;
        ASSERT_EQ(0u, lm->getMonitoringPoliciesList(2, 9, 7, kList, xml)) << xml;
        EXPECT_EQ(c.ids, listedIds(xml));
        // Position 0 means the reply starts with its root element, without an XML declaration
        // before it. This holds for an empty list too, which is still a complete message.
        EXPECT_EQ(0u, xml.find("<LogMonitoring_GetMonitoringPoliciesListResp"));
    }
}

TEST_F(PolicyList, one_policy_present_deleted_unknown_or_unreadable) {
    const std::string unknown = eventText(EvEvent::kNoMonitoringPolicy);
    // Comparing with an empty text would prove nothing, so the catalogue must really have this
    // message.
    ASSERT_FALSE(unknown.empty());
    {
        std::string xml;
        // Asked for by its id, a deleted policy is answered with success, while the list leaves it
        // out. Its "disabled" is 0, as that field stands for status 1 and not for 3.
        ASSERT_EQ(0u, onePolicy(3, xml)) << xml;
        // Its row alone: no settings, criteria or task are read for it.
        const Fields expected = {{"id", "3"}, {"name", "gone"}, {"description", "d3"}, {"disabled", "0"},
                                 {"status", "3"}};
        EXPECT_EQ(expected, repliedFields(xml));
    }
    {
        std::string xml;
        // An unknown policy gives result 1, and the string holds a plain message text instead of
        // XML.
        EXPECT_EQ(1u, onePolicy(99, xml));
        EXPECT_EQ(unknown, xml);
    }
    {
        // The procedure names a policy whose row is gone.
        procedure("AppGetMonitoringPolicyProp", "@request nvarchar(max), @flag int",
                  "SELECT N'<LogMonitoring_GetMonitoringPolicyResponse><monitoringPolicies monitoringPolicyId="
                  "\"98\"/></LogMonitoring_GetMonitoringPolicyResponse>' AS r_ReturnResult");
        std::string xml;
        // The row in the database has the last word: a policy the procedure names but the table
        // lacks counts as unknown.
        EXPECT_EQ(1u, onePolicy(98, xml));
        EXPECT_EQ(unknown, xml);
    }
    {
        std::string xml = "<LogMonitoring_GetMonitoringPolicyReq policyId=";
        // A single-policy request that cannot be parsed is an error and the string stays as sent,
        // whereas a broken list request is treated as one without filters.
        EXPECT_EQ(kXmlUnserializeFailed, lm->getMonitoringPoliciesList(2, 9, 7, kOnePolicy, xml));
        EXPECT_EQ("<LogMonitoring_GetMonitoringPolicyReq policyId=", xml);
    }
}

TEST_F(PolicyList, failures_of_the_policy_procedure) {
    const std::string params = "@request nvarchar(max), @flag int";
    {
        procedure("AppGetMonitoringPolicyProp", params,
                  "SELECT N'<LogMonitoring_GetMonitoringPolicyResponse><error errorCode=\"5\" errorString="
                  "\"policy store offline\"/></LogMonitoring_GetMonitoringPolicyResponse>' AS r_ReturnResult");
        platform::EvLogCapture log(10);
        std::string xml = "<LogMonitoring_GetMonitoringPoliciesListReq/>";
        // The error part of the answer is passed on: its code 5 becomes the result and its text
        // replaces the request.
        EXPECT_EQ(5u, lm->getMonitoringPoliciesList(2, 9, 7, kList, xml));
        EXPECT_EQ("policy store offline", xml);
        EXPECT_TRUE(log.contains("Error set by AppGetMonitoringPolicyProp errorCode [5]"));
    }
    {
        procedure("AppGetMonitoringPolicyProp", params, "SELECT N'<not an answer' AS r_ReturnResult");
        std::string xml = "<LogMonitoring_GetMonitoringPoliciesListReq/>";
        // An answer that cannot be parsed has no error text to pass on, so the request is left in
        // the string.
        EXPECT_EQ(kXmlUnserializeFailed, lm->getMonitoringPoliciesList(2, 9, 7, kList, xml));
        EXPECT_EQ("<LogMonitoring_GetMonitoringPoliciesListReq/>", xml);
    }
    {
        // The procedure cannot run at all.
        procedure("AppGetMonitoringPolicyProp", params, "SELECT r_ReturnResult FROM NoSuchTable");
        std::string xml;
        // The number depends on the database engine, so it is only told apart from 0, success, and
        // 1, an unknown policy.
        const unsigned int rc = onePolicy(1, xml);
        EXPECT_NE(0u, rc);
        EXPECT_NE(1u, rc);
        EXPECT_EQ(eventText(EvEvent::kDatabaseRequestFailed), xml);
    }
    {
        // An answer without policies: the list is empty, the one policy unknown.
        procedure("AppGetMonitoringPolicyProp", params,
                  "SELECT N'<LogMonitoring_GetMonitoringPolicyResponse/>' AS r_ReturnResult");
        std::string xml = "<LogMonitoring_GetMonitoringPoliciesListReq/>";
        // An answer without policies and without an error part is a success for the list, with an
        // empty message, but for a single policy it means that the policy does not exist.
        ASSERT_EQ(0u, lm->getMonitoringPoliciesList(2, 9, 7, kList, xml));
        EXPECT_EQ(std::vector<long>{}, listedIds(xml));
        EXPECT_EQ(1u, onePolicy(1, xml));
        EXPECT_EQ(eventText(EvEvent::kNoMonitoringPolicy), xml);
    }
}

// What the policy procedure is sent, echoed back by a procedure that
// answers with the request as its error text.
TEST_F(PolicyList, the_procedure_is_sent_the_callers_context_and_the_policy_asked_for) {
    // The error text of an answer ends up in the caller's string, so putting the request there
    // makes it readable to the test. It must be escaped, because its markup would otherwise break
    // the attribute it is placed in.
    procedure("AppGetMonitoringPolicyProp", "@request nvarchar(max), @flag int",
              "SELECT N'<LogMonitoring_GetMonitoringPolicyResponse><error errorCode=\"7\" errorString=\"'"
              " + dbo.AppXmlEscape(@request) + N'\"/></LogMonitoring_GetMonitoringPolicyResponse>' AS r_ReturnResult");
    const struct {
        unsigned long messageType;
        const char* request;
        // "4;|0|30|9|7" means policy 4 is named, option 2 is 0, option 3 is 30, the user is 9 and
        // the context 7. A "-" means option 2 was not set. The list request does not pass its id 4
        // on, so its filter is applied to what the procedure answers.
        const char* sent;  // entity ids|option 2|option 3|user|context
    } cases[] = {
        {kOnePolicy, "<LogMonitoring_GetMonitoringPolicyReq policyId=\"4\"/>", "4;|0|30|9|7"},
        {kList, "<LogMonitoring_GetMonitoringPoliciesListReq><policyIdList>4</policyIdList>"
                "</LogMonitoring_GetMonitoringPoliciesListReq>", "|-|30|9|7"},
        // Another type is not read: no policy is named.
        {0x23000001, "<LogMonitoring_GetMonitoringPolicyReq policyId=\"4\"/>", "|-|30|9|7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        std::string xml = c.request;
        // The 7 is the error code of the echoing body, so getting it back shows that the procedure
        // really was reached.
        ASSERT_EQ(7u, lm->getMonitoringPoliciesList(2, 9, 7, c.messageType, xml));
        LogMonitoring::GetMonitoringPolicyRequest sent;
        ASSERT_EQ(0, sent.unserialize(xml)) << xml;
        std::string ids;
        CNMessageBase& holder = sent.getObjectAccessor(false, false, 1, 1, 0, 0, 35, 39);
        for (CNMessageBase& e : holder.getlistobject(1, 1, 0, 0)) ids += std::to_string(e.getint64(214, 0, 0)) + ";";
        CNMessageBase& options = sent.getObjectAccessor(false, false, 2, 2, 0, 0, 35, 100);
        CNMessageBase& context = sent.getObjectAccessor(false, false, 0, 0, 0, 0, 18, 74);
        const std::string got =
            ids + "|" + (options.isSet(2, 0, 0) ? std::to_string(options.getint64(2, 0, 0)) : "-") + "|" +
            std::to_string(options.getint64(3, 0, 0)) + "|" +
            std::to_string(context.getObjectAccessor(false, false, 1, 1, 0, 0, 18, 15).getint64(0, 0, 0)) + "|" +
            std::to_string(context.getObjectAccessor(false, false, 2, 2, 0, 0, 18, 53).getint64(0, 0, 0));
        EXPECT_EQ(c.sent, got);
    }
}

// The settings of policy 4 as fields; "-" stands for a field not set.
TEST_F(PolicyList, settings_as_fields) {
    const struct {
        const char* what;
        Settings settings;  // besides its monitoring type 6, unless it names one
        // Just the fields named here are checked, so a case lists what it is about and ignores the
        // rest.
        Fields expected;
    } cases[] = {
        {"type 1 has no content or filters",
         {{"Monitoring Type", "1"}, {"Content", "<c/>"}, {"Except these", "a"}, {"Exclude these", "b"},
          {"OSType", "1"}},
         {{"types", "1;"}, {"content", "-"}, {"except", "-"}, {"exclude", "-"}, {"osType", "-"}}},
        {"type 6 takes its operating system from the content list",
         {{"Content", "<LogMonitoring_SysMonContentList osFlag=\"0\"/>"}},
         {{"types", "6;"}, {"osType", "2"}, {"content", "<LogMonitoring_SysMonContentList osFlag=\"0\"/>"},
          {"except", ""}, {"exclude", ""}}},
        {"type 6 with a stored operating system",
         {{"OSType", "1"}, {"Content", "<LogMonitoring_SysMonContentList osFlag=\"0\"/>"}},
         {{"osType", "1"}}},
        {"type 6 without either", {}, {{"osType", "-"}, {"content", ""}}},
        {"absent settings take their usual values",
         {},
         {{"o.oldData", "1"}, {"o.ci", "0"}, {"subfolders", "0"}, {"continuous", "0"}, {"o.linesAfterOn", "0"},
          {"o.entireFile", "0"}, {"o.linesBefore", "0"}, {"o.olderDays", "0"}, {"o.capturingType", "0"},
          {"o.raiserAlert", "-"}, {"factor", "-"}, {"o.archive", "0"}, {"o.subclients", "0;"},
          {"o.cloudPolicy", "-"}, {"o.global", "0||||0|0|0"}, {"uncClient", "-"}, {"netApp", "0"},
          {"expiry", "0"}, {"remoteSelected", "0"}}},
        {"factor 1, the lowest", {{"Factor", "1"}}, {{"factor", "1"}}},
        {"factor 2", {{"Factor", "2"}}, {{"factor", "2"}}},
        {"factor 4 is not a factor", {{"Factor", "4"}}, {{"factor", "-"}}},
        {"a subclient archives", {{"SubClient Id", "7"}}, {{"o.subclients", "7;"}, {"o.archive", "1"}}},
        {"a known cloud", {{"Cloud Id", "100"}}, {{"o.cloudId", "100"}, {"o.cloudName", "cloud one"}}},
        {"a cloud that is gone", {{"Cloud Id", "5"}}, {{"o.cloudId", "5"}, {"o.cloudName", ""}}},
        {"no proxy client", {}, {{"remote", "0:||hosts"}}},
        {"hosts that do not parse", {{"Remote Monitor Hosts", "<broken"}, {"Remote Monitor User", "w"}},
         {{"remote", "0:|w|hosts"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without settings; those of the case before, and the type stored by
        // SetUp, would otherwise mix with its own.
        sql("DELETE FROM APP_MonitoringPolicyProp WHERE monitorPolicyId = 4");
        Settings s = c.settings;
        // The type is added only if the case does not bring its own, since two rows for the same
        // setting would leave it open which one counts.
        bool typed = false;
        for (const auto& kv : s) typed = typed || kv.first == "Monitoring Type";
        if (!typed) s.emplace_back("Monitoring Type", "6");
        settings(4, s);
        platform::EvLogCapture log(10);
        std::string xml;
        ASSERT_EQ(0u, onePolicy(4, xml)) << xml;
        Fields got = repliedFields(xml);
        for (const auto& [field, value] : c.expected) {
            // Reading a missing key with operator[] gives an empty text, so an expected empty text
            // does not tell an empty field from an absent one. Use "-" where absence is the point.
            if (value == "-")
                EXPECT_EQ(0u, got.count(field)) << field << " = " << got[field];
            else
                EXPECT_EQ(value, got[field]) << field;
        }
        const std::string cloudLine = "cloud for monitoringPolicyId [4] should have been deConfigured.";
        // The line is logged once when no cloud name was found, and not at all for cloud 100. A
        // case without any "Cloud Id" counts as not found too.
        EXPECT_EQ(got["o.cloudName"].empty() ? 1u : 0u, log.count(cloudLine));
        // The test for position 0 means "starts with": proxy id 0 belongs to no client, so the
        // name lookup fails with 100 and is logged, yet the policy is still answered.
        if (got["remote"].rfind("0:", 0) == 0) {
            EXPECT_TRUE(log.contains("Remote monitor, failed to get proxy client name for client id[0], error[100]"));
        }
    }
}

// A setting absent from a policy never repeats the policy listed before it.
TEST_F(PolicyList, a_later_policy_does_not_inherit_settings) {
    // Policy 1, with almost every setting on, is walked first, and policies 2 and 4 have nothing
    // but a type. A value kept from one policy to the next would show up in them as 1, 4, 6 or 30
    // instead of 0.
    std::string xml = "<LogMonitoring_GetMonitoringPoliciesListReq/>";
    ASSERT_EQ(0u, lm->getMonitoringPoliciesList(2, 9, 7, kList, xml)) << xml;
    LogMonitoring::GetMonitoringPoliciesListResp resp;
    ASSERT_EQ(0, resp.unserialize(xml));
    std::vector<CNMessageBase>& policies = resp.getlistobject(2, 2, 0, 0);
    ASSERT_EQ(3u, policies.size());
    // Starts at 1 to skip the full policy, whose values are meant to be set.
    for (size_t i = 1; i < policies.size(); ++i) {
        Fields f = fieldsOf(policies[i]);
        SCOPED_TRACE(f["name"]);
        for (const char* field : {"subfolders", "o.linesAfterOn", "o.entireFile", "o.entireFolder", "o.header",
                                  "o.store", "o.linesBefore", "o.linesAfter", "o.olderOn", "o.olderDays",
                                  "o.attachment", "o.ftp", "o.capturingType"})
            EXPECT_EQ("0", f[field]) << field;
        // Numbers fall back to 0 but stay in the reply, while the task and the templates have to
        // be missing altogether.
        EXPECT_EQ(0u, f.count("task"));
        EXPECT_EQ(0u, f.count("templates"));
    }
}

// The result of the last database call of the walk decides: a count that
// fails on the last policy replaces the reply with its text; one that fails
// on an earlier policy does not.
TEST_F(PolicyList, a_failing_count_on_the_last_policy_is_the_result) {
    // The walk goes 1, 2, 4, so 4 is the last policy and 1 an earlier one.
    for (int failing : {4, 1}) {
        SCOPED_TRACE(failing);
        // The table in the first branch does not exist, so the call fails for the chosen policy
        // alone and answers a count of 2 for the others.
        procedure("LMGetApplicableAssocCountForMonitoringPolicy", "@policyId int",
                  "IF @policyId = " + std::to_string(failing) +
                      " SELECT o_errorCode, o_noOfAssociations FROM NoSuchCountTable\n"
                      "ELSE SELECT 0 AS o_errorCode, 2 AS o_noOfAssociations");
        platform::EvLogCapture log(10);
        std::string xml = "<LogMonitoring_GetMonitoringPoliciesListReq/>";
        const unsigned int rc = lm->getMonitoringPoliciesList(2, 9, 7, kList, xml);
        if (failing == 4) {
            EXPECT_NE(0u, rc);
            // 100 is the answer for a row that is not there, which would not be the failure this
            // test sets up.
            EXPECT_NE(100u, rc);
            EXPECT_EQ(std::string::npos, xml.find("<LogMonitoring_"));
            EXPECT_FALSE(xml.empty());
            // The log line quotes the same text that the caller receives.
            EXPECT_TRUE(log.contains("Task Manager request completed with errorString - [" + xml + "]"));
            // Every policy was built before the count failed.
            EXPECT_EQ(1u, log.count("XML <LogMonitoring_GetMonitoringPoliciesListResp"));
        } else {
            // The counts of policies 2 and 4 succeed after the failure on policy 1, and the later
            // success replaces the earlier error, so the full list is answered.
            EXPECT_EQ(0u, rc) << xml;
            EXPECT_EQ((std::vector<long>{1, 2, 4}), listedIds(xml));
        }
    }
}

// The replies traced at level 10 carry the alert details; their delivery
// passwords never appear in the log.
TEST_F(PolicyList, traced_replies_hide_alert_passwords) {
    platform::EvLogCapture log(10);
    std::string xml = "<LogMonitoring_GetMonitoringPoliciesListReq/>";
    ASSERT_EQ(0u, lm->getMonitoringPoliciesList(2, 9, 7, kList, xml)) << xml;
    // The reply must contain the alert's delivery details, or a log without passwords would prove
    // nothing. The count of traced replies below serves the same end for the log.
    ASSERT_NE(std::string::npos, xml.find("loginName=\"ann\""));
    EXPECT_EQ(1u, log.count("XML <LogMonitoring_GetMonitoringPoliciesListResp"));
    // The reply carries the password, stored encrypted; the log neither that
    // nor the clear text.
    const size_t at = xml.find("password=\"");
    ASSERT_NE(std::string::npos, at);
    // 10 is the length of the searched text, password, equals sign and quote together. Found at
    // 100, the value starts at 110; with the closing quote at 142 it is 142 - 100 - 10 = 32
    // characters long.
    const std::string stored = xml.substr(at + 10, xml.find('"', at + 10) - at - 10);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(0u, log.count(kClearPassword));
    // The encrypted form must stay out of the log as well, so it is not enough for the trace to
    // leave out the clear text.
    EXPECT_EQ(0u, log.count(stored));
}

}  // namespace
