// Alert changes through controlALertsSystem on the factory's facade object,
// with the test audit library in a private library directory, and alert
// sending through SendAlert, on a real embedded database.
#include "../../support/TestDatabase.h"
#include "../../support/TestPasswordKey.h"
#include "../../modules/AuditProbe.h"

#include "util/KRPassword.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "event/EvAlertEx.h"
#include "event/EvLog.h"
#include "event/EvNDetector.h"
#include "features/alerts/AlertHandlers.h"
#include "features/alerts/AlertSending.h"
#include "util/CZuLibrary.h"
#include "util/Settings.h"
#include "xmlmsg/Messages.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Drives alert create, modify and delete requests as XML text through the facade that
// getLibraryInterface(1) hands out, then checks the database rows, the rewritten text, the alerts
// sent and the calls recorded by a test audit library. The fixture gives a test its own library
// directory and makes the shared audit loader forget its entry point before and after, since a
// found one is kept. A test that wants audits recorded places the library and clears the record
// after any preparing create. The later tests pass records and lists to SendAlert and read back
// what the detector stored.
extern "C" void* getLibraryInterface(int code);

namespace {

// Holds one entity, client 5, which SetUp inserts under the name alpha. The audit checks look for
// this id and for the name added beside it.
const char* kTree = "<KRGui_OrvaneTreeNode><entity clientId=\"5\"/></KRGui_OrvaneTreeNode>";

// Makes XML text fit inside a double-quoted attribute. The input is read once, character by
// character, so the ampersand of an entity just written is not escaped again. Ampersands already
// in the input must be escaped, because some callers pass text that itself holds escaped XML.
std::string escaped(const std::string& xml) {
    std::string out;
    for (char c : xml) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

// extra is pasted in behind the tree attribute, so it must begin with a space and hold finished
// attributes. name goes in unescaped and must therefore be free of quotes, ampersands and
// less-than signs. With withTree false the entity attribute is absent altogether, not empty.
std::string createRequest(const std::string& name, bool withTree, const std::string& extra = "") {
    return "<KRGui_AlertCreateReq ownerId=\"4\"><alertDetail" +
           (withTree ? " xmlEntityList=\"" + escaped(kTree) + "\"" : std::string()) + extra +
           "><alert><alert name=\"" + name + "\"/></alert><notifMsgs notifType=\"512\"/></alertDetail>"
           "</KRGui_AlertCreateReq>";
}

class AlertChanges : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/appmgrdb-auditlib-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        m_dir = tmpl;
        platform::Settings::set("Base", "sLibraryDir", m_dir);
        // The loader is shared by the whole process. Without this, an entry point found by an
        // earlier test would be used again and the new directory would not be looked at.
        alerts::xmlDiffAudit().forget();
        EvAlertEx::clearSentAlerts();
        EvNDetector::clearStored();
        facade.reset(static_cast<AdaptersInterface*>(getLibraryInterface(1)));
        sql("INSERT INTO APP_Client (id, name) VALUES (5, 'alpha')");
    }
    void TearDown() override {
        // Forgets the entry point while the directory still exists, so that the next test does not
        // start with a library from a removed path.
        alerts::xmlDiffAudit().forget();
        platform::Settings::unset("Base", "sLibraryDir");
        EvNDetector::clearStored();
        std::string cmd = "rm -rf '" + m_dir + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << m_dir;
        TestDatabase::TearDown();
    }
    // Places the test audit library; its records of calls.
    std::vector<AuditProbeCall>* placeAuditLibrary() {
        {
            // The inner block closes both streams, which flushes the copy to disk before Load
            // opens it below.
            std::ifstream in(std::string(TEST_MODULE_DIR) + "/libTestAuditProbe.so", std::ios::binary);
            std::ofstream out(m_dir + "/libXmlManagedUtil.so", std::ios::binary);
            out << in.rdbuf();
        }
        // Loads the same file that the code under test will load. Both then share one instance of
        // the library, which is why calls made by the facade show up in the vector fetched here.
        m_probe = std::make_unique<CZuLibrary>(false);
        EXPECT_FALSE(m_probe->Load("libXmlManagedUtil.so").IsError());
        void* address = nullptr;
        EXPECT_FALSE(m_probe->GetAddress("auditProbeCalls", address).IsError());
        // The vector belongs to the library. The pointer is good as long as m_probe keeps the
        // library loaded, so tests must not hold it any longer.
        auto* calls = reinterpret_cast<AuditProbeCallsFn>(address)();
        calls->clear();
        return calls;
    }
    // xml goes in as the request and comes back as the reply. The null transaction makes the
    // facade start and commit one of its own. The 2 and the userId turn up again in the audit
    // record as orvaneId and whomId.
    unsigned int control(unsigned long msgType, std::string& xml, unsigned long userId = 9) {
        return facade->controlALertsSystem(2, 7, userId, msgType, xml, err, nullptr);
    }
    // Returns the id the database gave the new rule, looked up by name. A refused create also
    // answers 0, so the result code alone does not prove that a rule was stored. The name is put
    // into the SQL text as it is and must hold no single quote.
    int create(const std::string& name, bool withTree = true) {
        std::string xml = createRequest(name, withTree);
        EXPECT_EQ(0u, control(0x10003EF, xml)) << err;
        return static_cast<int>(queryNumber("SELECT id FROM NTnotificationRule WHERE notificationName = '" + name + "'"));
    }
    // Differs from a create in that the inner alert element carries the id of the rule to change.
    // Leaving out the tree is a case of its own: the store then warns about missing entities.
    std::string modifyRequest(int id, const std::string& name, bool withTree, const std::string& extra = "") {
        return "<KRGui_AlertModifyReq userId=\"9\"><alertDetail" +
               (withTree ? " xmlEntityList=\"" + escaped(kTree) + "\"" : std::string()) + extra +
               "><alert><alert id=\"" + std::to_string(id) + "\" name=\"" + name +
               "\"/></alert></alertDetail></KRGui_AlertModifyReq>";
    }
    std::unique_ptr<AdaptersInterface> facade;
    std::string err;
    std::string m_dir;
    // Keeps the audit library loaded for the rest of the test, and with it the call records that
    // placeAuditLibrary returned.
    std::unique_ptr<CZuLibrary> m_probe;
    TestPasswordKey key;
};

TEST_F(AlertChanges, create_stores_the_request_and_the_tree_and_audits_twice) {
    auto* calls = placeAuditLibrary();
    std::string xml = createRequest("Disk", true);
    ASSERT_EQ(0u, control(0x10003EF, xml, 9)) << err;
    const long long id = queryNumber("SELECT id FROM NTnotificationRule WHERE notificationName = 'Disk'");
    EXPECT_NE(std::string::npos, xml.find("alertId=\"" + std::to_string(id) + "\"")) << xml;
    // The rule keeps the tree; the stored request has no entity list.
    EXPECT_EQ((std::vector<std::string>{std::string(kTree)}),
              queryRows("SELECT xmlEntityList FROM NTnotificationRule WHERE id = " + std::to_string(id)));
    // One alert exists at this point, so the first row is the request just stored.
    const std::string stored = queryRows("SELECT request FROM NTalertRequest")[0];
    // Escaping changes quotes and brackets but not letters, so this search would find the tree in
    // its plain and in its escaped form.
    EXPECT_EQ(std::string::npos, stored.find("clientId")) << stored;
    // One change gives two audit calls: first the alert's details, then its entity tree. The old
    // text is empty in both because nothing existed before the create.
    ASSERT_EQ(2u, calls->size());
    EXPECT_EQ(0x540001AEu, (*calls)[0].operation);
    EXPECT_EQ(9u, (*calls)[0].userId);
    EXPECT_EQ("", (*calls)[0].oldXml);
    EXPECT_NE(std::string::npos, (*calls)[0].newXml.find("name=\"Disk\"")) << (*calls)[0].newXml;
    EXPECT_EQ("", (*calls)[1].oldXml);
    // The request's tree had just the id 5. The name alpha comes from the client table, so the
    // tree was run through the name converter before it was audited.
    EXPECT_NE(std::string::npos, (*calls)[1].newXml.find("clientName=\"alpha\"")) << (*calls)[1].newXml;
    EXPECT_EQ(0x550004B7, (*calls)[1].messageId);
    EXPECT_EQ("Disk", (*calls)[1].messageText);
    EXPECT_EQ(1020, (*calls)[0].alertId);
    EXPECT_EQ(2, (*calls)[0].orvaneId);
    EXPECT_EQ(9, (*calls)[0].whomId);
    EXPECT_TRUE(EvAlertEx::sentAlerts().empty());

    // Without entities the tree parameter is empty.
    xml = createRequest("Bare", false);
    ASSERT_EQ(0u, control(0x10003EF, xml)) << err;
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM NTnotificationRule WHERE notificationName = 'Bare' AND "
                             "xmlEntityList = ''"));
}

TEST_F(AlertChanges, a_refused_or_unreadable_create_sends_the_record_and_audits_nothing) {
    auto* calls = placeAuditLibrary();
    // This create succeeds and is audited itself, so its two calls are dropped before the refused
    // one is tried.
    create("Disk");
    calls->clear();
    std::string xml = createRequest("Disk", false);
    // A refusal is not a failed call: the result stays 0 and the reason travels in the alert
    // record that is sent.
    EXPECT_EQ(0u, control(0x10003EF, xml));
    ASSERT_EQ(1u, EvAlertEx::sentAlerts().size());
    EXPECT_EQ("An alert named [Disk] already exists", EvAlertEx::sentAlerts()[0].alert.getComment());
    EXPECT_EQ(12, EvAlertEx::sentAlerts()[0].alert.getAlertType());
    EXPECT_TRUE(calls->empty());

    EvAlertEx::clearSentAlerts();
    // Replaces the create procedure with one that answers broken XML, so the request itself is
    // fine and the failure comes from reading the reply.
    procedure("br_NTAlertCreate", "@o int, @l int, @r nvarchar(max), @t nvarchar(max)", "SELECT N'<half' AS x");
    xml = createRequest("Other", false);
    EXPECT_EQ(0xB0002u, control(0x10003EF, xml));
    EXPECT_EQ("XML Message unserilization failed", err);
    // The earlier record was cleared above, so this one belongs to the unreadable reply. Unlike
    // the refusal, it goes together with a nonzero result and a text in err.
    ASSERT_EQ(1u, EvAlertEx::sentAlerts().size());
    EXPECT_EQ(0x4A000317u, EvAlertEx::sentAlerts()[0].alert.getCommentMessageId());
    EXPECT_TRUE(calls->empty());
}

TEST_F(AlertChanges, modify_with_a_warning_is_audited_and_a_refused_one_is_sent_only) {
    // Created before the library is in place, so this create leaves no record. The failed load is
    // not remembered, and the modify below finds the library.
    const int id = create("Disk");
    auto* calls = placeAuditLibrary();
    // Without entities the store warns (0x4A0004AA) and keeps the change.
    std::string xml = modifyRequest(id, "Disk 2", false);
    ASSERT_EQ(0u, control(0x10003F1, xml)) << err;
    ASSERT_EQ(1u, EvAlertEx::sentAlerts().size());
    EXPECT_EQ("The alert applies to no entity", EvAlertEx::sentAlerts()[0].alert.getComment());
    ASSERT_EQ(2u, calls->size());
    EXPECT_EQ(0x540001AFu, (*calls)[0].operation);
    EXPECT_NE(std::string::npos, (*calls)[0].oldXml.find("name=\"Disk\"")) << (*calls)[0].oldXml;
    EXPECT_NE(std::string::npos, (*calls)[0].newXml.find("name=\"Disk 2\"")) << (*calls)[0].newXml;
    // The second call compares trees: the old one still has client 5, while the new one is empty
    // because the request named no entities.
    EXPECT_NE(std::string::npos, (*calls)[1].oldXml.find("clientId=\"5\""));
    EXPECT_EQ("", (*calls)[1].newXml);
    // The message carries the name after the change, not the one the alert had before.
    EXPECT_EQ("Disk 2", (*calls)[0].messageText);

    // Refused (an unknown alert): result 0, the record sent, nothing audited.
    calls->clear();
    EvAlertEx::clearSentAlerts();
    // The table holds a single alert, so an id 50 higher cannot exist.
    xml = modifyRequest(id + 50, "Other", true);
    EXPECT_EQ(0u, control(0x10003F1, xml));
    ASSERT_EQ(1u, EvAlertEx::sentAlerts().size());
    EXPECT_EQ("No alert with id [" + std::to_string(id + 50) + "]", EvAlertEx::sentAlerts()[0].alert.getComment());
    EXPECT_TRUE(calls->empty());
}

TEST_F(AlertChanges, modify_keeps_a_stored_html_content_flag) {
    // Builds text nested in text: the flag is field 3 of the info, the serialized info is field 6
    // of the query details, and those are serialized and escaped into one attribute. The leading
    // space lets it serve as extra.
    auto query = [](int flag) {
        KRGui::QueryAdditionalInfo info;
        info.setint64(3, 3, flag, 0, 0);
        std::string infoText, queryText;
        info.serialize(infoText);
        KRGui::CustomQueryDetailsForAlert q;
        q.setstring(6, 6, infoText, 0, 0);
        q.serialize(queryText);
        return " customQueryDetails=\"" + escaped(queryText) + "\"";
    };
    std::string xml = createRequest("Html", true, query(1));
    ASSERT_EQ(0u, control(0x10003EF, xml)) << err;
    const int id = static_cast<int>(queryNumber("SELECT id FROM NTnotificationRule"));
    xml = modifyRequest(id, "Html", true, query(0));
    ASSERT_EQ(0u, control(0x10003F1, xml)) << err;
    // After the modify the stored text reads as a modify request, so it has replaced the create
    // request in the table.
    KRGui::AlertModifyReq stored;
    ASSERT_EQ(0, stored.unserialize(queryRows("SELECT request FROM NTalertRequest")[0]));
    KRGui::CustomQueryDetailsForAlert q;
    // Unwraps in the reverse order of the lambda above: the query details from the alert detail,
    // then the info from field 6, then the flag. The flag is 1 although the modify sent 0, so the
    // stored value won.
    ASSERT_EQ(0, q.unserialize(stored.getObjectAccessor(false, false, 3, 3, 0, 0, 1, 26).getstring(15, 15, 0, 0)));
    KRGui::QueryAdditionalInfo info;
    ASSERT_EQ(0, info.unserialize(q.getstring(6, 6, 0, 0)));
    EXPECT_EQ(1, info.getint64(3, 0, 0));
}

TEST_F(AlertChanges, delete_audits_the_old_state_and_an_empty_reply_is_success) {
    const int id = create("Disk");
    auto* calls = placeAuditLibrary();
    std::string xml = "<KRGui_AlertDeleteReq><alert><alert id=\"" + std::to_string(id) + "\"/></alert></KRGui_AlertDeleteReq>";
    ASSERT_EQ(0u, control(0x10003F2, xml)) << err;
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM NTnotificationRule"));
    // The details and the tree are audited as old texts with nothing new. Both have to be read
    // before the procedure runs, since the rule is gone afterwards.
    ASSERT_EQ(2u, calls->size());
    EXPECT_EQ(0x540001B0u, (*calls)[0].operation);
    EXPECT_NE(std::string::npos, (*calls)[0].oldXml.find("name=\"Disk\""));
    EXPECT_EQ("", (*calls)[0].newXml);
    EXPECT_NE(std::string::npos, (*calls)[1].oldXml.find("clientId=\"5\""));
    EXPECT_EQ("", (*calls)[1].newXml);
    EXPECT_EQ("Disk", (*calls)[0].messageText) << "the stored name";

    const int second = create("Second");
    calls->clear();
    // This body returns no row at all. The missing reply counts as success, so the two audits
    // still follow.
    procedure("br_NTAlertDelete", "@u int, @a int, @l int", "SELECT N'' AS x WHERE 1 = 0");
    xml = "<KRGui_AlertDeleteReq><alert><alert id=\"" + std::to_string(second) + "\"/></alert></KRGui_AlertDeleteReq>";
    EXPECT_EQ(0u, control(0x10003F2, xml)) << err;
    EXPECT_EQ(2u, calls->size());
}

TEST_F(AlertChanges, without_the_audit_library_every_change_succeeds_and_logs_the_failure) {
    platform::EvLogCapture log(10);
    const int id = create("Disk");
    ASSERT_GT(id, 0);
    std::string xml = modifyRequest(id, "Disk", true);
    EXPECT_EQ(0u, control(0x10003F1, xml)) << err;
    xml = "<KRGui_AlertDeleteReq><alert><alert id=\"" + std::to_string(id) + "\"/></alert></KRGui_AlertDeleteReq>";
    EXPECT_EQ(0u, control(0x10003F2, xml)) << err;
    // Three changes give three lines. The library is thus tried once per change, not once for each
    // of the two audits a change would make.
    EXPECT_EQ(3u, log.count("Failed to load Library [libXmlManagedUtil.so]"));
}

TEST_F(AlertChanges, the_delivery_password_reaches_the_audit_only_encrypted) {
    auto* calls = placeAuditLibrary();
    const int id = create("Disk");
    const std::string stored = TestPasswordKey::stored("pw-clear-77", KRPassword::ENC_STRONG);
    // Gives the alert a delivery password in its encrypted form, so the detail read for the audit
    // has a password to carry.
    sql("INSERT INTO NTmessageFormat (NTnotificationID, messageType, escalationLevel, userName, password) VALUES (" +
        std::to_string(id) + ", 512, 1, 'ann', '" + stored + "')");
    calls->clear();
    platform::EvLogCapture log(10);
    // Leaving out the tree brings on the store's warning, which is sent as an alert. The loop over
    // the sent alerts below therefore has a comment to search.
    std::string xml = modifyRequest(id, "Disk", false);
    ASSERT_EQ(0u, control(0x10003F1, xml)) << err;
    ASSERT_EQ(2u, calls->size());
    // Missing clear text would prove little if the field were left out, so the check after this
    // loop also requires a password attribute in the old detail.
    for (const AuditProbeCall& c : *calls) {
        EXPECT_EQ(std::string::npos, c.oldXml.find("pw-clear-77"));
        EXPECT_EQ(std::string::npos, c.newXml.find("pw-clear-77"));
        EXPECT_EQ(std::string::npos, c.comment.find("pw-clear-77"));
    }
    // The detail texts carry the password field, encrypted.
    EXPECT_NE(std::string::npos, (*calls)[0].oldXml.find("password=\"S")) << (*calls)[0].oldXml;
    for (const auto& line : log.lines()) EXPECT_EQ(std::string::npos, line.text.find("pw-clear-77")) << line.text;
    for (const auto& sent : EvAlertEx::sentAlerts())
        EXPECT_EQ(std::string::npos, sent.alert.getComment().find("pw-clear-77"));
}

// ---- sending alerts

TEST_F(AlertChanges, send_alert_stores_once_or_once_per_group_member) {
    sql("INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (3, 10), (3, 11)");
    // Leads to the expected locale: orvane 2 belongs to client 5, and the property inserted next
    // gives client 5 the locale 1031.
    sql("UPDATE APP_Orvane SET clientId = 5 WHERE id = 2");
    sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
        "(5, 'Orvane Locale', 1, '1031', 1, 0)");
    // Group 3 has members 10 and 11, group 8 has none, and 0 stands for no group. With type 59 the
    // group is ignored and the alert keeps its own client 42, whereas type 7 with the same group
    // gives two records, one for 10 and one for 11.
    const struct {
        const char* what;
        int type, group;
        std::vector<long long> clients;  // stored records' client ids
    } cases[] = {
        {"type 59 with a group: once, own client", 59, 3, {42}},
        {"group 3: once per member", 7, 3, {10, 11}},
        {"an empty group: nothing", 7, 8, {}},
        {"no group: once", 7, 0, {42}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EvNDetector::clearStored();
        EvAlertEx alert;
        alert.setAlertType(c.type);
        alert.setClientGroupId(c.group, "g");
        // Set in each case, so a record stored for a group member shows that the member's id
        // replaced 42.
        alert.setClientId(42, "own");
        err.clear();
        EXPECT_EQ(0u, facade->SendAlert(alert, err));
        const auto stored = EvNDetector::stored();
        std::vector<long long> clients;
        for (const auto& s : stored) {
            clients.push_back(s.alert.getClientId());
            EXPECT_EQ(1031u, s.localeId);
        }
        EXPECT_EQ(c.clients, clients);
    }
}

TEST_F(AlertChanges, a_list_stops_at_the_first_failing_store) {
    KRGui::AlertEvAlertExList list;
    ASSERT_EQ(0, list.unserialize(
                     "<KRGui_AlertEvAlertExList>"
                     "<alerts alertType=\"7\" jobId=\"5000000000\" condition=\"33\"><orvane id=\"2\" name=\"main\"/>"
                     "<client id=\"42\" name=\"c42\"/></alerts>"
                     "<alerts alertType=\"8\"><client id=\"43\"/></alerts>"
                     "<alerts alertType=\"9\"><client id=\"44\"/></alerts></KRGui_AlertEvAlertExList>"));
    // The first entry is stored, the second fails, and the third is not tried. One stored record
    // is therefore left, and it stays although the call as a whole fails.
    EvNDetector::failNthStore(2);
    EXPECT_EQ(0xB0007u, facade->SendAlert(list, err));
    EXPECT_EQ("Failed to store the detected data", err);
    const auto stored = EvNDetector::stored();
    ASSERT_EQ(1u, stored.size());
    const EvAlertEx& a = stored[0].alert;
    EXPECT_EQ(2, a.getOrvaneId());
    EXPECT_EQ("main", a.getText(EvAlertEx::kOrvaneName));
    EXPECT_EQ(42, a.getClientId());
    // 5000000000 does not fit in 32 bits, so a narrower type anywhere on the way would show here.
    EXPECT_EQ(5000000000LL, a.getJobId());
    EXPECT_EQ(33, a.getCondition());
    // An empty list stores nothing.
    KRGui::AlertEvAlertExList empty;
    EXPECT_EQ(0u, facade->SendAlert(empty, err));
}

TEST_F(AlertChanges, the_orvane_field_is_found_by_its_number) {
    KRGui::AlertEvAlertEx entry;
    ASSERT_EQ(0, entry.unserialize("<KRGui_AlertEvAlertEx alertType=\"3\"><orvane id=\"6\" name=\"six\"/>"
                                   "<clientGroup id=\"4\" name=\"g4\"/></KRGui_AlertEvAlertEx>"));
    EvAlertEx alert;
    // The entry has no client element, so nothing in it could overwrite 99; the 0 expected below
    // can come only from clearing the record.
    alert.setClientId(99, "stale");
    ExtractAlertFromXML(alert, &entry);
    EXPECT_EQ(6, alert.getOrvaneId());
    EXPECT_EQ("six", alert.getText(EvAlertEx::kOrvaneName));
    EXPECT_EQ(4, alert.getClientGroupId());
    EXPECT_EQ(3, alert.getAlertType());
    EXPECT_EQ(0, alert.getClientId()) << "the record is cleared first";
}

}  // namespace
