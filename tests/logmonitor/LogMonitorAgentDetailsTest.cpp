// The policy details a client's monitoring agent asks for, as a host sees
// them: the object from getLibraryInterface(13) and its request entry, on a
// fixture of policies, settings, scopes, criteria, templates, a subclient's
// content row and the re-index time ranges the procedures answer from.
#include "../support/LogMonitorObject.h"
#include "../support/TestPasswordKey.h"

#include "event/EvLog.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "util/Settings.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" void* getLibraryInterface(int code);

namespace {

// Log lines are matched against this source name as well as their text, so its spacing counts.
const char* const kSource = "LogMonitorInterfaceDB ::getSynchedMonitoringPolicyDetails";
// The request code that makes logMonitoringOperation treat its XML as a request for policy
// details.
constexpr unsigned long kDetailsType = 0x23BB2D4C;
// Returned both for a request that cannot be parsed and for a reply that cannot be written.
constexpr unsigned int kXmlError = 0xB0002;
// Tests assert that this text is absent from replies and log lines, so it must not occur in any
// other fixture value.
const std::string kPassword = "s3cret-Pa55";

// Clients 5 (the agent), 6 (a proxy), 7 (unrelated) and 8 (a NAS client).
// Policies (Orvane 2):
//   1 "files"     client 5; type 0, continuous; every setting, two criteria
//                 (the second without XML), templates 1 (built in, no XML)
//                 and 4, subclient 500 with its dump location, two re-index
//                 ranges; remote monitoring through proxy 6
//   2 "events"    every client; type 1, continuous (content and filters stored)
//   3 "paused"    disabled; remote monitoring through proxy 6
//   4 "nas"       client 5; type 6, not continuous; the content names the system
//   5 "elsewhere" client 7; type 0, continuous
//   6 "bare"      client 5; continuous, nothing else stored
class LogMonitorAgentDetails : public LogMonitorObject {
protected:
    // The rows go in first and the settings follow through the object, because each setting
    // belongs to a policy row that should already exist.
    void SetUp() override {
        LogMonitorObject::SetUp();
        // A fatal failure inside the base SetUp only returns from that function. Without this
        // check the code below would go on with a database or object that may not be there.
        if (HasFatalFailure()) return;
        // The reply names template 1 after this value followed by " Logs", whatever name its row
        // stores.
        platform::Settings::set("Base", "sOEMName", "Kestrel Keeper");
        // Some rows are laid out to make a result visible. Policy 1's re-index ranges are inserted
        // with 300-400 before 100-200, so a reply in ascending order shows that they were sorted.
        // Template 1 has a stored name that must not appear in the reply. Criteria 12 has NULL XML
        // and follows one with XML, so a value carried over from the previous row would show.
        sql("INSERT INTO simOperatingSystem (id, Name, Type) VALUES (901, 'os901', 'Unix'), (902, 'os902', 'NAS');"
            "INSERT INTO APP_Client (id, name, net_hostname, GUID, simOperatingSystemId) VALUES"
            " (5, 'agent5', 'h5', 'g5', 901), (6, 'proxy6', 'h6', 'g6', 901), (7, 'other7', 'h7', 'g7', 901),"
            " (8, 'nas8', 'h8', 'g8', 902);"
            "INSERT INTO APP_MonitoringPolicy (monitorPolicyId, orvaneId, MonitorPolicyName, description, status)"
            " VALUES (1, 2, 'files', '', 0), (2, 2, 'events', '', 0), (3, 2, 'paused', '', 1), (4, 2, 'nas', '', 0),"
            " (5, 2, 'elsewhere', '', 0), (6, 2, 'bare', '', 0);"
            "INSERT INTO APP_MonitorAssocEntity (monitorAssocId, monitorPolicyId, orvaneId, flags, clientGroupId,"
            " clientId, exclude) VALUES (1, 1, 2, 3, 0, 5, 0), (2, 2, 2, 2, 0, 0, 0), (3, 3, 2, 3, 0, 5, 0),"
            " (4, 4, 2, 3, 0, 5, 0), (5, 5, 2, 3, 0, 7, 0), (6, 6, 2, 3, 0, 5, 0), (7, 4, 2, 3, 0, 8, 0);"
            "INSERT INTO APP_Criteria (criteriaId, orvaneId, monitorPolicyId, templateId, criteriaXML, severity)"
            " VALUES (11, 2, 1, 4, '<c>eleven</c>', 2), (12, 2, 1, 1, NULL, 3);"
            "INSERT INTO APP_Template (templateId, orvaneId, templateName, templateXML, templateForMonitoringType,"
            " status, modified) VALUES (1, 2, 'stored name', NULL, 0, 0, 0), (4, 2, 't4', '<t>four</t>', 2, 1, 0);"
            "INSERT INTO APP_MonitorTemplateAssoc (templateAssocId, monitorPolicyId, orvaneId, templateId) VALUES"
            " (1, 1, 2, 1), (2, 1, 2, 4);"
            "INSERT INTO APP_ScFilterFile (id, componentNameId, type, fileName, created, modified) VALUES"
            " (1, 500, 1, '/dump/sc500', 1, 0);"
            "INSERT INTO LMReIndexTimeRange (monitorPolicyId, fromTime, toTime) VALUES (1, 300, 400), (1, 100, 200);"
            "INSERT INTO QVGlobalParam (name, value, created, modified) VALUES"
            " ('TimeIntervalForContinuousMonitoring', '7', 1, 0);");
        // In Content, the character \x12 separates paths, so policy 1 monitors two of them. A hex
        // escape takes in every hex digit that follows, so the text after \x12 must not begin with
        // 0-9 or a-f; here a slash ends it. Values that differ from the defaults are used on
        // policy 1 wherever a test has to tell a stored value from a missing one, such as "0" for
        // "Do not monitor old data".
        const std::map<int, std::vector<std::pair<std::string, std::string>>> settings = {
            {1,
             {{"Continuous monitoring", "1"}, {"Monitoring Type", "0"}, {"Content", "/var/log\x12/opt/app/logs"},
              {"Except these", "*.err"}, {"Exclude these", "*.tmp"}, {"index all lines", "1"},
              {"SubClient Id", "500"}, {"Factor", "2"}, {"Search in subfolders", "1"},
              {"Data capturing type", "1"}, {"EventRaiser alert id", "77"}, {"Capture lines before match", "1"},
              {"Capture lines after match", "1"}, {"Capture entire file", "1"}, {"Capture Entire folder", "1"},
              {"Capture log file header", "1"}, {"Store captured data", "1"},
              {"Number of lines before match", "5"}, {"Number of line after match", "6"},
              {"Do not monitor old data", "0"}, {"Do not monitor older entries enabler", "1"},
              {"Do not monitor entries older than days", "30"}, {"capture as attachment", "1"},
              {"capture as ftp", "1"}, {"Enable CI", "1"}, {"Cloud Id", "100"},
              {"extraction options", "<x>k=v</x>"}, {"user name for unc path", "uncuser"},
              {"client for unc path", "7"}, {"is NetApp Filler Content", "1"},
              {"Is Remote Monitoring Selected", "1"}, {"Remote Monitor Proxy Client", "6"},
              {"Remote Monitor User", "svc"}, {"Remote Monitor User Password", kPassword},
              {"Remote Monitor Hosts", "<LogMonitoring_RemoteHosts><host name=\"r1\"/></LogMonitoring_RemoteHosts>"}}},
            {2,
             {{"Continuous monitoring", "1"}, {"Monitoring Type", "1"}, {"Content", "/skipped"},
              {"Except these", "skipped"}}},
            {3,
             {{"Continuous monitoring", "1"}, {"Monitoring Type", "0"}, {"Content", "/paused"},
              {"Is Remote Monitoring Selected", "1"}, {"Remote Monitor Proxy Client", "6"},
              {"Remote Monitor User", "svc3"}, {"Remote Monitor User Password", kPassword}}},
            {4,
             {{"Continuous monitoring", "0"}, {"Monitoring Type", "6"},
              {"Content", "<LogMonitoring_SysMonContentList osFlag=\"0\"/>"}}},
            {5, {{"Continuous monitoring", "1"}, {"Monitoring Type", "0"}, {"Content", "/elsewhere"}}},
            {6, {{"Continuous monitoring", "1"}}},
        };
        // Policies 1 and 3 both have a password among these settings, so the password key has to
        // be in place by now.
        for (const auto& policy : settings)
            for (const auto& s : policy.second) set(policy.first, s.first, s.second);
    }
    // The object is released before the base class tears down what it works on. The name setting
    // is static and would otherwise stay set for later tests.
    void TearDown() override {
        object.reset();
        platform::Settings::unset("Base", "sOEMName");
        LogMonitorObject::TearDown();
    }

    // Stores one setting through the object, as the console stores it (the
    // remote-monitor password encrypted).
    void set(int policyId, const std::string& name, const std::string& value) {
        // ASSERT_EQ leaves only this helper, so a caller's loop carries on with the next setting.
        // The test is still marked as failed, and the message names the setting and the object's
        // error text.
        std::string err;
        ASSERT_EQ(0u, lm->setLogMonitorPolicyStringProperty(2, static_cast<unsigned int>(policyId), name, value, err,
                                                            nullptr))
            << name << ": " << err;
    }
    // Writes the row directly, past the object, so a password stays in clear. The old row is
    // deleted first to keep one row per name. Values are pasted into the SQL as they are and must
    // not contain a single quote.
    void setRaw(int policyId, const std::string& name, const std::string& value) {
        sql("DELETE FROM APP_MonitoringPolicyProp WHERE monitorPolicyId = " + std::to_string(policyId) +
            " AND attrName = '" + name + "';"
            "INSERT INTO APP_MonitoringPolicyProp (monitorPolicyId, orvaneId, attrName, attrType, attrVal, created,"
            " modified) VALUES (" + std::to_string(policyId) + ", 2, '" + name + "', 1, '" + value + "', 1, 1)");
    }
    // Removes the row altogether, which is different from storing an empty value: the object then
    // finds no setting and uses its default.
    void unsetting(int policyId, const std::string& name) {
        sql("DELETE FROM APP_MonitoringPolicyProp WHERE monitorPolicyId = " + std::to_string(policyId) +
            " AND attrName = '" + name + "'");
    }

    // Builds the request XML from the client id, the listed policy ids and the flag asking for all
    // continuous policies. A null flag leaves the field out of the message, while "0" sends it
    // with the value 0. The same arguments give the same text, which lets failure tests rebuild a
    // request and compare it with what a call left behind.
    static std::string request(unsigned long clientId, const std::vector<unsigned long>& ids, const char* all) {
        LogMonitoring::GetSynchedMonitoringPolicyDetailsReq r;
        const unsigned long id = r.getTagID();
        r.setint64(1, 1, static_cast<int64_t>(clientId), id, 0);
        r.setlistulong(3, 3, &ids, id, 0);
        if (all) r.setint64(4, 4, std::stoi(all), id, 0);
        std::string xml;
        EXPECT_EQ(0, r.serialize(xml));
        return xml;
    }

    // The policies of a reply by id, in reply order.
    struct Reply {
        unsigned int rc = 0;
        // Holds the request before the call and the reply after it. When the call fails it shows
        // what was left in the buffer.
        std::string xml;
        // Filled only when rc is 0; a failed call leaves it empty.
        std::vector<CNMessageBase> policies;
        // Returns a pointer into policies, or null when the id is not in the reply. It stays valid
        // only while this Reply exists and its vector is unchanged.
        const CNMessageBase* find(unsigned long id) const {
            for (const CNMessageBase& p : policies)
                if (static_cast<unsigned long>(p.getint64(1, p.getTagID(), 0)) == id) return &p;
            return nullptr;
        }
        // Keeps order and duplicates, so comparing the result with a list checks the sequence as
        // well as the set.
        std::vector<long long> ids() const {
            std::vector<long long> out;
            for (const CNMessageBase& p : policies) out.push_back(p.getint64(1, p.getTagID(), 0));
            return out;
        }
    };
    // Sends one request and parses the answer. The XML string is both input and output of
    // logMonitoringOperation, so it is parsed only after success; after a failure it may still be
    // the request.
    Reply ask(unsigned long clientId, const std::vector<unsigned long>& ids, const char* all = nullptr) {
        Reply r;
        r.xml = request(clientId, ids, all);
        r.rc = object->logMonitoringOperation(2, kDetailsType, r.xml);
        if (r.rc != 0) return r;
        LogMonitoring::GetSynchedMonitoringPolicyDetailsResp resp;
        EXPECT_EQ(0, resp.unserialize(r.xml)) << r.xml;
        r.policies = resp.getlistobject(1, 1, resp.getTagID(), 0);
        return r;
    }

    // Makes the one read of a setting of a policy fail: the reads run in a
    // fixed order, so each fetch is failed in turn until the failure is the
    // one of that setting's read. `check` then judges that run.
    void failSettingRead(int policyId, const std::string& name, unsigned long clientId,
                         const std::vector<unsigned long>& ids, const std::function<void(const Reply&)>& check) {
        // Must match the logged condition exactly, including its letter case, because it is
        // searched for as plain text.
        const std::string filter =
            "MonitorPolicyId = " + std::to_string(policyId) + " and orvaneId = 2 and attrName = '" + name + "'";
        // Each run gets its own log capture, so a match can only come from the fetch failed in
        // that run. If the wanted read is the 37th fetch, runs 1 to 36 fail something else and are
        // discarded, and run 37 is judged. At most 399 positions are tried.
        for (int nth = 1; nth < 400; ++nth) {
            platform::EvLogCapture log(10);
            // The injected error code is the one failing_setting_reads expects back as the return
            // code when a failure ends the request.
            krdb::DBfault::failNth(krdb::DBfault::Fetch, nth, 2000055);
            Reply r = ask(clientId, ids);
            // Disarmed before the run is judged, so a run with fewer than nth fetches leaves no
            // failure waiting for a later statement.
            krdb::DBfault::reset();
            bool hit = false;
            // Both texts must be on the same line. The first alone would also match a failed read
            // of another setting, since all of them come from the same table.
            for (const platform::EvLogLine& line : log.lines())
                hit = hit || (line.text.find("Fetch Cursor on [APP_MonitoringPolicyProp]") != std::string::npos &&
                              line.text.find(filter) != std::string::npos);
            if (!hit) continue;
            check(r);
            return;
        }
        // Reached when no run failed the wanted read. Without it a renamed setting would never be
        // checked and the test would pass.
        ADD_FAILURE() << "no read of " << name;
    }

    // As a member it is constructed before SetUp stores the encrypted passwords and destroyed
    // after TearDown.
    TestPasswordKey key;
};

// Reads a number, or -999 when the field is not set, so a missing field can be told from a stored
// 0. The field number is used to ask whether it is set and the slot number to read it; the two
// differ, as with field 5 in slot 8 for the disabled flag.
long long intOf(const CNMessageBase& m, int field, int slot) {
    return m.isSet(field, m.getTagID(), 0) ? m.getint64(slot, m.getTagID(), 0) : -999;
}

// Opens the message nested in a field. ns and cls select its type and must fit the field, for
// example 35 and 233 for the remote-monitoring details and 18 and 4 for the proxy client inside
// them. It needs a non-const parent, so tests copy a policy obtained through Reply::find first.
CNMessageBase nested(CNMessageBase& m, int field, int slot, int ns, int cls) {
    return m.getObjectAccessor(false, false, field, slot, m.getTagID(), 0, ns, cls);
}

TEST_F(LogMonitorAgentDetails, listed_policies_in_order_with_what_the_client_monitors) {
    // 99 has no row (its scope row was left behind): after a monitored
    // policy it is still not monitored.
    sql("INSERT INTO APP_MonitorAssocEntity (monitorAssocId, monitorPolicyId, orvaneId, flags, clientGroupId,"
        " clientId, exclude) VALUES (99, 99, 2, 3, 0, 5, 0)");
    // The ids are listed with the monitored and unmonitored policies mixed, so data left over from
    // a monitored policy would show up in the unmonitored one after it.
    Reply r = ask(5, {1, 99, 2, 3, 4, 5});
    ASSERT_EQ(0u, r.rc) << r.xml;
    EXPECT_EQ((std::vector<long long>{1, 99, 2, 3, 4, 5}), r.ids());
    const int kMonitoredOnly[] = {12, 14, 18, 19, 25, 34};  // criteria ... OS type
    // A policy counts as disabled for client 5 for different reasons: 99 has no row, 3 is switched
    // off and 5 belongs to another client. All of them are still returned, but without the
    // monitored-only fields.
    const struct {
        unsigned long id;
        const char* name;
        int disabled;
        std::vector<int> monitoredFields;  // those of kMonitoredOnly the policy has
    } expected[] = {
        {1, "files", 0, {12, 14, 18, 19, 25}},
        {99, "", 1, {}},
        {2, "events", 0, {14, 25}},  // type 1: no content; no criteria or templates stored
        {3, "paused", 1, {}},
        {4, "nas", 0, {14, 19, 25, 34}},
        {5, "elsewhere", 1, {}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        ASSERT_NE(nullptr, r.find(e.id));
        CNMessageBase p = *r.find(e.id);
        const unsigned long pid = p.getTagID();
        EXPECT_EQ(e.name, p.getstring(2, 2, pid, 0));
        EXPECT_EQ(e.disabled, intOf(p, 5, 8));
        // The value 7 is the global parameter from the fixture and is given to unmonitored
        // policies too.
        EXPECT_EQ(7, intOf(p, 17, 32));
        EXPECT_TRUE(p.isSet(41, pid, 0)) << "every policy carries its remote-monitoring details";
        for (int field : kMonitoredOnly) {
            // Both directions are checked: a listed field must be set and one not listed must be
            // absent.
            const bool wanted =
                std::find(e.monitoredFields.begin(), e.monitoredFields.end(), field) != e.monitoredFields.end();
            EXPECT_EQ(wanted, p.isSet(field, pid, 0)) << "field " << field;
        }
    }

    // Type 1 has no content and no filters; type 6 takes its OS type from the content.
    CNMessageBase events = *r.find(2);
    // Policy 2 does store a content and a filter value, so their absence here comes from its type
    // and not from missing settings.
    EXPECT_FALSE(events.isSet(10, events.getTagID(), 0));
    EXPECT_FALSE(events.isSet(11, events.getTagID(), 0));
    CNMessageBase nas = *r.find(4);
    // The stored content has osFlag 0, which is answered as OS type 2; the content test below
    // covers osFlag 1, answered as 1.
    EXPECT_EQ(2, intOf(nas, 34, 58));
    EXPECT_EQ(1u, nas.getliststring(19, 34, nas.getTagID(), 0).size());
}

TEST_F(LogMonitorAgentDetails, a_monitored_policy_with_every_setting) {
    // Starts capturing before the request, since the log lines checked at the end are written
    // while it is answered.
    platform::EvLogCapture log(10);
    Reply r = ask(5, {1});
    ASSERT_EQ(0u, r.rc) << r.xml;
    ASSERT_EQ(1u, r.policies.size());
    CNMessageBase& p = r.policies[0];
    const unsigned long pid = p.getTagID();

    // A reference into the policy held by r, so r has to outlive it.
    std::vector<CNMessageBase>& criteria = p.getlistobject(12, 27, pid, 0);
    ASSERT_EQ(2u, criteria.size());
    EXPECT_EQ(11, intOf(criteria[0], 1, 1));
    EXPECT_EQ(4, intOf(criteria[0], 3, 6));
    EXPECT_EQ(2, intOf(criteria[0], 4, 7));
    EXPECT_EQ("<c>eleven</c>", criteria[0].getstring(5, 8, criteria[0].getTagID(), 0));
    EXPECT_EQ(12, intOf(criteria[1], 1, 1));
    EXPECT_FALSE(criteria[1].isSet(5, criteria[1].getTagID(), 0)) << "no XML of the row before";

    std::vector<CNMessageBase>& templates = p.getlistobject(18, 33, pid, 0);
    ASSERT_EQ(2u, templates.size());
    // Collected by id because the order of the templates is not part of what is checked.
    std::map<long long, std::pair<std::string, std::string>> byId;  // id -> name, XML
    for (CNMessageBase& t : templates) {
        // The template's id and name sit in a nested entity, while its XML, type and status are
        // fields of the template itself.
        CNMessageBase entity = nested(t, 1, 1, 18, 66);
        byId[intOf(entity, 0, 0)] = {entity.getstring(1, 1, entity.getTagID(), 0),
                                     t.getstring(2, 2, t.getTagID(), 0)};
        if (intOf(entity, 0, 0) == 4) {
            EXPECT_EQ(2, intOf(t, 4, 10));
            EXPECT_EQ(1, intOf(t, 6, 12));
        }
    }
    // The stored name of template 1 is replaced by the product name, and its NULL XML reads as an
    // empty string.
    EXPECT_EQ(std::make_pair(std::string("Kestrel Keeper Logs"), std::string()), byId[1]);
    EXPECT_EQ(std::make_pair(std::string("t4"), std::string("<t>four</t>")), byId[4]);

    EXPECT_EQ((std::vector<std::string>{"/var/log", "/opt/app/logs"}), p.getliststring(19, 34, pid, 0));
    EXPECT_FALSE(p.isSet(34, pid, 0)) << "only a NAS policy has an OS type";
    EXPECT_EQ("*.err", p.getstring(11, 23, pid, 0));
    EXPECT_EQ("*.tmp", p.getstring(10, 19, pid, 0));
    EXPECT_EQ(1, intOf(p, 25, 43));
    EXPECT_EQ(500, intOf(p, 32, 53));
    // Not a setting of the policy: the location comes from the filter file row of subclient 500,
    // which the "SubClient Id" setting points to.
    EXPECT_EQ("/dump/sc500", p.getstring(33, 54, pid, 0));
    EXPECT_EQ(2, intOf(p, 35, 59));
    // Checks the start of the first range and the end of the second. With 300-400 inserted first,
    // 100 and 400 in these places mean ascending order.
    std::vector<CNMessageBase>& ranges = p.getlistobject(36, 60, pid, 0);
    ASSERT_EQ(2u, ranges.size());
    EXPECT_EQ(100, intOf(ranges[0], 1, 1));
    EXPECT_EQ(400, intOf(ranges[1], 2, 2));
    EXPECT_EQ(1, intOf(p, 9, 18));
    EXPECT_EQ("uncuser", p.getstring(21, 36, pid, 0));
    CNMessageBase unc = nested(p, 24, 42, 18, 46);
    EXPECT_EQ(3, intOf(unc, 0, 0));
    EXPECT_EQ(7, intOf(unc, 17, 47));
    EXPECT_EQ(1, intOf(p, 27, 45));
    EXPECT_EQ(1, intOf(p, 40, 64));

    CNMessageBase options = nested(p, 14, 29, 35, 46);
    // Each row is a field, its slot and the stored value. Field 11 expects 0 although its default
    // is 1, and the line counts 5 and 6 differ from each other, so swapped or defaulted values
    // would be noticed.
    const struct {
        int field, slot;
        long long value;
    } capturing[] = {{31, 40, 1}, {1, 1, 1},   {3, 3, 1},   {5, 5, 1},     {6, 6, 1},   {7, 7, 1},
                     {8, 8, 1},   {2, 2, 5},   {4, 4, 6},   {11, 11, 0},   {9, 9, 1},   {10, 10, 30},
                     {12, 12, 1}, {13, 13, 1}, {14, 14, 1}, {15, 15, 100}};
    for (const auto& c : capturing) EXPECT_EQ(c.value, intOf(options, c.field, c.slot)) << "field " << c.field;
    EXPECT_EQ("<x>k=v</x>", options.getstring(20, 23, options.getTagID(), 0));
    EXPECT_EQ(77, intOf(nested(options, 32, 41, 18, 26), 0, 0));

    // The remote-monitoring details hold the proxy client and the hosts. The settings store only
    // the proxy's id 6; its name comes from the client table.
    CNMessageBase remote = nested(p, 41, 65, 35, 233);
    CNMessageBase proxy = nested(remote, 1, 1, 18, 4);
    EXPECT_EQ(6, intOf(proxy, 0, 0));
    EXPECT_EQ("proxy6", proxy.getstring(1, 1, proxy.getTagID(), 0));
    CNMessageBase hosts = nested(remote, 4, 4, 35, 235);
    // The host element from the stored XML is carried along as one unknown element instead of
    // being dropped.
    EXPECT_EQ(1u, hosts.unknownElementCount());
    EXPECT_TRUE(log.contains("XML returning is ", kSource));
    EXPECT_TRUE(log.contains("Entry is found for TimeIntervalForContinuousMonitoring in DB and = [7]", kSource));
}

TEST_F(LogMonitorAgentDetails, all_continuous_policies_of_the_client_replace_the_listed_ids) {
    const struct {
        const char* all;  // the request's flag; null: not in the request
        // With the flag set to 1, policy 3 is listed although it is disabled: being continuous and
        // of a standard type is enough to be selected.
        std::vector<long long> ids;
    } cases[] = {
        {nullptr, {5, 3}},
        {"0", {5, 3}},
        // The client's continuous policies of the standard types (the list
        // leaves out deleted policies only): 4 is of type 6, 5 is another
        // client's, 6 has no type.
        {"1", {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.all ? c.all : "no flag");
        // The same ids, 5 and 3, are sent in every case. The result 1, 2, 3 therefore shows that
        // the list was replaced, not extended, because 5 is gone.
        Reply r = ask(5, {5, 3}, c.all);
        ASSERT_EQ(0u, r.rc) << r.xml;
        EXPECT_EQ(c.ids, r.ids());
    }
}

TEST_F(LogMonitorAgentDetails, global_parameters) {
    // An interval that is missing or not a number, such as "x", falls back to 5. Only the exact
    // text "false" turns scalability off: "False" and "0" leave it on, as does a missing row.
    const struct {
        const char* interval;     // null: not set
        const char* scalability;  // null: not set
        long long timeInterval;
        bool scalable;
    } cases[] = {
        {nullptr, nullptr, 5, true}, {"12", "false", 12, false}, {"12", "False", 12, true},
        {"x", "0", 5, true},         {"3", "true", 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.interval ? c.interval : "-") + " " + (c.scalability ? c.scalability : "-"));
        // Clears the fixture's interval of 7 and the rows of the previous case, so a null really
        // means no row.
        sql("DELETE FROM QVGlobalParam");
        if (c.interval)
            sql(std::string("INSERT INTO QVGlobalParam (name, value, created, modified) VALUES"
                            " ('TimeIntervalForContinuousMonitoring', '") + c.interval + "', 1, 0)");
        if (c.scalability)
            sql(std::string("INSERT INTO QVGlobalParam (name, value, created, modified) VALUES"
                            " ('bEnableLmscalability', '") + c.scalability + "', 1, 0)");
        platform::EvLogCapture log(10);
        // Policy 3 is disabled for the client and must report the same interval as policy 1.
        Reply r = ask(5, {1, 3});
        ASSERT_EQ(0u, r.rc) << r.xml;
        for (const CNMessageBase& p : r.policies) EXPECT_EQ(c.timeInterval, intOf(p, 17, 32));
        if (!c.interval) {
            EXPECT_TRUE(log.contains("No entry found for TimeIntervalForContinuousMonitoring in DB so going with "
                                     "default value of 5 for all Monitoring Policies.",
                                     kSource));
        }
        // The four fields are the subclient, its dump location, the factor and the re-index
        // ranges. Policy 1 has data for all of them, so an absent field can only be due to the
        // scalability parameter.
        CNMessageBase p = *r.find(1);
        for (int field : {32, 33, 35, 36}) EXPECT_EQ(c.scalable, p.isSet(field, p.getTagID(), 0)) << field;
    }
}

TEST_F(LogMonitorAgentDetails, content_and_operating_system_by_monitoring_type) {
    // The new policy covers client 5, which asks, and the NAS client 8, whose entry the merging
    // case looks for in the content.
    sql("INSERT INTO APP_MonitoringPolicy (monitorPolicyId, orvaneId, MonitorPolicyName, description, status)"
        " VALUES (20, 2, 'p20', '', 0);"
        "INSERT INTO APP_MonitorAssocEntity (monitorAssocId, monitorPolicyId, orvaneId, flags, clientGroupId,"
        " clientId, exclude) VALUES (20, 20, 2, 3, 0, 5, 0), (21, 20, 2, 3, 0, 8, 0)");
    set(20, "Continuous monitoring", "1");
    // An empty part between two separators is kept, so "/a", nothing and "/b" make three paths,
    // while empty content makes none. For type 6 the content stays one entry. A stored OS type
    // wins over the flag in the content: osFlag 1 alone gives 1, but with 5 stored the answer is
    // 5.
    const struct {
        const char* what;
        const char* type;
        const char* osType;  // null: not stored
        std::string content;
        std::vector<std::string> paths;  // a "*" path: must hold the NAS client
        long long os;                    // -999: not set
    } cases[] = {
        {"one path", "0", nullptr, "/one", {"/one"}, -999},
        {"paths kept empty", "2", nullptr, "/a\x12\x12/b", {"/a", "", "/b"}, -999},
        {"no content", "0", nullptr, "", {}, -999},
        {"type 1", "1", nullptr, "/never", {}, -999},
        {"NAS, Unix content", "6", nullptr, "<LogMonitoring_SysMonContentList osFlag=\"1\"/>",
         {"<LogMonitoring_SysMonContentList osFlag=\"1\"/>"}, 1},
        {"NAS, content without flag", "6", nullptr, "/plain", {"/plain"}, -999},
        {"NAS, stored OS type", "6", "5", "<LogMonitoring_SysMonContentList osFlag=\"1\"/>",
         {"<LogMonitoring_SysMonContentList osFlag=\"1\"/>"}, 5},
        {"NAS clients merged", "6", "3", "<LogMonitoring_SysMonContentList/>", {"*"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set(20, "Monitoring Type", c.type);
        set(20, "Content", c.content);
        // All cases share policy 20. An OS type left behind by an earlier case would override the
        // one derived from the content, so it has to be removed when a case stores none.
        if (c.osType)
            set(20, "OSType", c.osType);
        else
            unsetting(20, "OSType");
        Reply r = ask(5, {20});
        ASSERT_EQ(0u, r.rc) << r.xml;
        ASSERT_EQ(1u, r.policies.size());
        CNMessageBase& p = r.policies[0];
        std::vector<std::string>& paths = p.getliststring(19, 34, p.getTagID(), 0);
        // The merged XML is not compared as a whole; it is enough that it is still one entry and
        // names client 8.
        if (c.paths.size() == 1 && c.paths[0] == "*") {
            ASSERT_EQ(1u, paths.size());
            EXPECT_NE(std::string::npos, paths[0].find("clientId=\"8\"")) << paths[0];
        } else {
            EXPECT_EQ(c.paths, paths);
        }
        EXPECT_EQ(c.os, intOf(p, 34, 58));
    }
}

// The agent gets the factor for every value it can scale by, both bounds
// included, and none for a value past the upper bound.
TEST_F(LogMonitorAgentDetails, the_factor_within_its_bounds) {
    // The upper bound is 3. A stored 4 is not reduced to 3 but leaves the field out, which intOf
    // reports as -999. Each case replaces the fixture's factor of 2.
    const struct {
        const char* stored;
        long long factor;  // -999: not set
    } cases[] = {{"1", 1}, {"3", 3}, {"4", -999}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        set(1, "Factor", c.stored);
        Reply r = ask(5, {1});
        ASSERT_EQ(0u, r.rc) << r.xml;
        ASSERT_EQ(1u, r.policies.size());
        EXPECT_EQ(c.factor, intOf(r.policies[0], 35, 59));
    }
}

TEST_F(LogMonitorAgentDetails, settings_not_stored_read_as_their_defaults) {
    // Policy 1 before it has every setting (other than these defaults):
    // nothing of it may show through in policy 6.
    Reply r = ask(5, {1, 6});
    ASSERT_EQ(0u, r.rc) << r.xml;
    CNMessageBase p = *r.find(6);
    const unsigned long pid = p.getTagID();
    CNMessageBase options = nested(p, 14, 29, 35, 46);
    // Most settings that are not stored are still sent, with the value 0. "Do not monitor old
    // data" is the one that defaults to 1. The event raiser alert, the factor and the UNC client
    // are left out entirely, so a reader of the reply can tell them from a stored 0.
    const struct {
        const char* what;
        const CNMessageBase* m;
        int field, slot;
        long long value;  // -999: not set
    } cases[] = {
        {"data capturing type", &options, 31, 40, 0},
        {"event raiser alert", &options, 32, 41, -999},
        {"capture lines before", &options, 1, 1, 0},
        {"capture lines after", &options, 3, 3, 0},
        {"capture entire file", &options, 5, 5, 0},
        {"capture entire folder", &options, 6, 6, 0},
        {"capture header", &options, 7, 7, 0},
        {"store captured data", &options, 8, 8, 0},
        {"lines before", &options, 2, 2, 0},
        {"lines after", &options, 4, 4, 0},
        {"do not monitor old data", &options, 11, 11, 1},
        {"older entries enabler", &options, 9, 9, 0},
        {"older than days", &options, 10, 10, 0},
        {"capture as attachment", &options, 12, 12, 0},
        {"capture as ftp", &options, 13, 13, 0},
        {"enable CI", &options, 14, 14, 0},
        {"cloud id", &options, 15, 15, 0},
        {"index all lines", &p, 25, 43, 0},
        {"subclient", &p, 32, 53, 0},
        {"factor", &p, 35, 59, -999},
        {"search in subfolders", &p, 9, 18, 0},
        {"unc client", &p, 24, 42, -999},
        {"NetApp content", &p, 27, 45, 0},
        {"remote monitoring selected", &p, 40, 64, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, intOf(*c.m, c.field, c.slot)) << c.what;
    EXPECT_EQ("", options.getstring(20, 23, options.getTagID(), 0));
    EXPECT_EQ("", p.getstring(21, 36, pid, 0));
    EXPECT_TRUE(p.getliststring(19, 34, pid, 0).empty());
    EXPECT_FALSE(p.isSet(18, pid, 0)) << "a policy without templates gets none";
    EXPECT_FALSE(p.isSet(36, pid, 0));
    // The details and the proxy entity exist even without remote monitoring; the proxy id is then
    // 0.
    CNMessageBase remote = nested(p, 41, 65, 35, 233);
    EXPECT_EQ(0, intOf(nested(remote, 1, 1, 18, 4), 0, 0));
}

TEST_F(LogMonitorAgentDetails, a_policy_without_templates_is_left_out) {
    // A monitored policy always has templates: one whose links name no
    // template row cannot be run and is left out.
    sql("INSERT INTO APP_MonitorTemplateAssoc (templateAssocId, monitorPolicyId, orvaneId, templateId) VALUES"
        " (3, 6, 2, 404)");
    platform::EvLogCapture log(10);
    // The policy that cannot be run comes first, so finding policy 1 in the reply shows that
    // processing went on after the error. Policy 6 without any template link is returned normally;
    // it is the link to the missing template 404 that removes it.
    Reply r = ask(5, {6, 1});
    ASSERT_EQ(0u, r.rc) << r.xml;
    EXPECT_EQ((std::vector<long long>{1}), r.ids());
    EXPECT_TRUE(log.contains("getListOfTemplates failed", kSource));
    EXPECT_TRUE(log.contains(" Error occurred for 6 monitoring Policy properties", kSource));
}

TEST_F(LogMonitorAgentDetails, failing_setting_reads) {
    // A failed read has one of two results. For some settings only the policy concerned is dropped
    // and the request succeeds; for the others the whole request ends with the database error.
    const struct {
        const char* setting;
        bool endsRequest;
    } cases[] = {
        {"Except these", false},
        {"Capture lines before match", false},
        {"Factor", true},
        {"Enable CI", true},
        {"Remote Monitor Hosts", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // Policy 1, whose read fails, stands between 2 and 6, so the expected 2 and 6 show that
        // policies on both sides of it survive.
        failSettingRead(1, c.setting, 5, {2, 1, 6}, [&](const Reply& r) {
            if (c.endsRequest) {
                EXPECT_EQ(2000055u, r.rc);
                EXPECT_EQ(request(5, {2, 1, 6}, nullptr), r.xml) << "the request is left as it was";
            } else {
                ASSERT_EQ(0u, r.rc) << r.xml;
                EXPECT_EQ((std::vector<long long>{2, 6}), r.ids());
            }
        });
    }
}

TEST_F(LogMonitorAgentDetails, remote_monitor_password_only_to_the_monitoring_and_the_proxy_client) {
    // Policy 3's password was stored in clear by an older version.
    setRaw(3, "Remote Monitor User Password", "older-clear");
    // Access depends on the asking client and on the policy's state. Client 5 gets the password of
    // policy 1 but not of policy 3, which is disabled, while proxy client 6 gets both.
    const struct {
        unsigned long clientId;
        unsigned long policyId;
        const char* password;  // null: not handed
    } cases[] = {
        {5, 1, kPassword.c_str()},  // monitors it
        {6, 1, kPassword.c_str()},  // its proxy
        {7, 1, nullptr},
        {6, 3, "older-clear"},  // the proxy of a disabled policy
        {5, 3, nullptr},        // disabled: nobody monitors it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.clientId) + " asks for " + std::to_string(c.policyId));
        platform::EvLogCapture log(10);
        Reply r = ask(c.clientId, {c.policyId});
        ASSERT_EQ(0u, r.rc) << r.xml;
        // Holds for clients that are given the password too: in the reply it is present only in
        // encrypted form.
        EXPECT_EQ(std::string::npos, r.xml.find(kPassword));
        EXPECT_EQ(std::string::npos, r.xml.find("older-clear"));
        for (const platform::EvLogLine& line : log.lines()) {
            EXPECT_EQ(std::string::npos, line.text.find(kPassword)) << line.text;
            EXPECT_EQ(std::string::npos, line.text.find("older-clear")) << line.text;
        }
        CNMessageBase p = r.policies.at(0);
        CNMessageBase remote = nested(p, 41, 65, 35, 233);
        CNMessageBase account = nested(remote, 2, 2, 20, 0);
        // The user name and the hosts go to every client that asks; only the password is held
        // back.
        EXPECT_EQ(c.policyId == 1 ? "svc" : "svc3", account.getstring(1, 1, account.getTagID(), 0));
        EXPECT_TRUE(remote.isSet(4, remote.getTagID(), 0));
        // Checked fatally because the password is read next and must be present for that.
        ASSERT_EQ(c.password != nullptr, account.isSet(2, account.getTagID(), 0));
        if (c.password) {
            // Decrypting gives back the original text, also for policy 3, whose stored value was
            // in clear and was encrypted only for the reply.
            EXPECT_EQ(c.password, account.getpstringobject(2, 5, account.getTagID(), 0).getPlainPassword().str());
        }
    }
}

TEST_F(LogMonitorAgentDetails, requests_that_cannot_be_answered) {
    // A request that does not parse is refused as it is.
    std::string xml = "<LogMonitoring_GetSynchedMonitoringPolicyDetailsReq clientId=\"x\"/>";
    platform::EvLogCapture log(10);
    // Calls the object directly because ask() can only build well-formed requests.
    EXPECT_EQ(kXmlError, object->logMonitoringOperation(2, kDetailsType, xml));
    EXPECT_EQ("<LogMonitoring_GetSynchedMonitoringPolicyDetailsReq clientId=\"x\"/>", xml);
    EXPECT_TRUE(log.contains("XML serialize failed"));

    // A password in clear that cannot be written encrypted (no password key):
    // the reply cannot be written, and no other answer goes out instead.
    setRaw(1, "Remote Monitor User Password", "clear-again");
    // Taken away only now, because SetUp needed the key to store the passwords. The raw row above
    // puts a clear value in place, which has to be encrypted when the reply is written.
    platform::Settings::unset("Security", "sPasswordKeyFile");
    // Policy 2 comes first and has no password, so a partial reply would be possible; the
    // unchanged request shows that none is sent.
    Reply r = ask(5, {2, 1});
    EXPECT_EQ(kXmlError, r.rc);
    EXPECT_EQ(request(5, {2, 1}, nullptr), r.xml);

    // No policy asked for: an empty list.
    r = ask(5, {});
    // The key is still missing here, but an empty list contains no password to encrypt, so the
    // reply can be written.
    ASSERT_EQ(0u, r.rc) << r.xml;
    EXPECT_TRUE(r.policies.empty());
}

}  // namespace
