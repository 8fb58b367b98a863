// The log-monitoring procedures on a real database: what each binding
// declares, both ways of passing inputs, and what the bodies answer from a
// small fixture of policies, scopes, clients, clouds and alerts.
#include "../support/TestDatabase.h"

#include "Db/Proc/APPLMUploadInfo.h"
#include "Db/Proc/AppGetLMAnalyticsNodes.h"
#include "Db/Proc/AppGetMonitoringPolicyBasicProp.h"
#include "Db/Proc/AppGetMonitoringPolicyProp.h"
#include "Db/Proc/AppGetNASClientsForGivenProxy.h"
#include "Db/Proc/GetLMGetListOfPolicyAssociatedToCloudClient.h"
#include "Db/Proc/GetMIFIDMonitoringPolicyProp.h"
#include "Db/Proc/LMGetApplicableAssocCountForMonitoringPolicy.h"
#include "Db/Proc/LMGetApplicableAssocForMonitoringPolicy.h"
#include "Db/Proc/LMGetCloudAndMonitoringPolicyList.h"
#include "Db/Proc/LMGetCloudInfo.h"
#include "Db/Proc/LMGetMonitoringPolicyIDListForContinuous.h"
#include "Db/Proc/LMGetNASClientsForPolicy.h"
#include "Db/Proc/LMGetSearchAlertAndInfo.h"
#include "Db/Proc/LMGetUnloadedCoresTimeInterval.h"
#include "Db/Proc/LMPopulateSizeOfIndexedData.h"
#include "foundation/SprocWrapper.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// The declaration that can stand before a procedure's XML. xmlOf cuts it off so that expected
// texts hold the body alone, which means the spelling here must match the written one character
// for character.
const std::string kDeclaration = "<?xml version='1.0' encoding='utf-8' ?>";

// Selects the way inputs pass (0 a values clause, 1 typed inputs) while it lives.
class InputPath {
public:
    // The switch is a static member shared by the bindings, so it has to be set before a procedure
    // object gets its inputs. The destructor puts the old value back even when a failed ASSERT
    // leaves the test early, and nested objects restore in reverse order.
    explicit InputPath(int newBase) : m_saved(DBtable::b_newDBBase) { DBtable::b_newDBBase = newBase; }
    ~InputPath() { DBtable::b_newDBBase = m_saved; }

private:
    int m_saved;
};

// The row type of a binding, taken from what getDataPtr() points to: for LMGetCloudInfo this is
// LMGetCloudInfo_t. The expression is never evaluated, so no procedure object is built, and the
// reference that dereferencing yields is stripped to make the type storable in a vector.
template <class P>
using RowOf = std::remove_reference_t<decltype(*std::declval<P&>().getDataPtr())>;

// A procedure's whole result as XML (declaration dropped), the way the
// log-monitoring operations read it; rc gets getXMLFromCursor's result.
template <class P, class... Args>
std::string xmlOf(int newBase, int& rc, std::string out, Args... args) {
    // The path is chosen before the procedure exists and is restored after it is destroyed. The
    // out text comes in by value with the caller's content, so a test can pass a marker such as
    // "(none)" and get it back when the procedure writes nothing.
    InputPath path(newBase);
    SprocWrapper<P, RowOf<P>> p("LogMonitorProceduresTest", nullptr);
    p.getCursor()->setValues(args...);
    rc = p.getXMLFromCursor(out, nullptr, false, true);
    // Searching backwards from position 0 can match at the very start alone, so this is a test for
    // a prefix; a text without the declaration is returned as it is.
    if (out.rfind(kDeclaration, 0) == 0) out = out.substr(kDeclaration.size());
    return out;
}

// Every row of a procedure through the database layer's row-by-row read;
// rc gets the code that ended it (100 after the last row).
template <class P, class... Args>
std::vector<RowOf<P>> rowsOf(int newBase, int& rc, Args... args) {
    InputPath path(newBase);
    P p(nullptr);
    p.setValues(args...);
    std::vector<RowOf<P>> rows;
    // getNextRow gets the address of this counter on each pass, so it lives outside the loop and
    // starts at 0.
    int count = 0;
    while ((rc = getNextRow(&p, &count, -1, 0)) == 0) rows.push_back(*p.getDataPtr());
    return rows;
}

// Turns a null column into "(null)", which keeps it apart from an empty text and avoids building a
// std::string from a null pointer, which is undefined.
std::string text(const char* s) { return s ? s : "(null)"; }

// "id:name" of each policy of a GetMonitoringPolicyResponse-like list.
std::string policyList(std::vector<CNMessageBase>& policies) {
    // Entries are joined in list order and an empty list gives "", so one comparison covers ids,
    // names, order and count, as in "1:all clients,2:named". An entry's id is read from field 1
    // and its name from field 2.
    std::string out;
    for (CNMessageBase& p : policies)
        out += (out.empty() ? "" : ",") + std::to_string(p.getint64(1, p.getTagID(), 0)) + ":" +
               p.getstring(2, 2, p.getTagID(), 0);
    return out;
}

// Clients 5, 6, 7 (Unix), 8 and 9 (NAS) beside the seeded client 2; group 30
// holds 7 and 9; client 5 serves NAS clients 8 and 9 (and 6, no NAS) as
// proxy. Policies and their scopes:
//   1 "all clients": every client, 6 excluded; type 1, continuous
//   2 "named": client 5; type 6, not continuous
//   3 "group": group 30; type 3, continuous
//   4 "deleted" (status 3): every client; type 1, continuous
//   5 A<&"B (disabled, no description): client 8, group 30, a client and a
//     provider that no longer exist, a kind-5 row; no type; the settings the
//     basic list joins; cloud 100
//   6 "exclusion first": 9 excluded, then group 30; type 2, continuous
//   7 "group first": group 30, then 9 excluded; type 2, continuous
// Analytics cloud 100 ('cloud "a"', cores on clients 5 then 6); cloud 200
// has no analytics role. Alerts 70 (live) and 71 (deleted) on policy 1.
class LogMonitorProcedures : public TestDatabase {
protected:
    void SetUp() override {
        // The base class goes first, since the inserts below need the database it sets up.
        TestDatabase::SetUp();
        sql("INSERT INTO simOperatingSystem (id, Name, Type) VALUES (901, 'os901', 'Unix'), (902, 'os902', 'nas');"
            "INSERT INTO APP_Client (id, name, net_hostname, GUID, simOperatingSystemId) VALUES"
            " (5, 'c5', 'h5', 'g5', 901), (6, 'c6', 'h6', 'g6', 901), (7, 'c7', 'h7', 'g7', 901),"
            " (8, 'nas8', 'h8', 'g8', 902), (9, 'nas9', 'h9', 'g9', 902);"
            "INSERT INTO APP_ClientGroup (id, name) VALUES (30, 'g30');"
            "INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (30, 7), (30, 9);"
            "INSERT INTO LMNASClientProxy (proxyClientId, nasClientId) VALUES (5, 8), (5, 9), (5, 6);"
            "INSERT INTO APP_MonitoringPolicy (monitorPolicyId, orvaneId, MonitorPolicyName, description, status)"
            " VALUES (1, 2, 'all clients', 'd1', 0), (2, 2, 'named', 'd2', 0), (3, 2, 'group', 'd3', 0),"
            " (4, 2, 'deleted', 'd4', 3), (5, 2, 'A<&\"B', NULL, 1), (6, 2, 'exclusion first', '', 0),"
            " (7, 2, 'group first', '', 0);"
            "INSERT INTO APP_MonitorAssocEntity (monitorAssocId, monitorPolicyId, orvaneId, flags, clientGroupId,"
            " clientId, exclude) VALUES (1, 1, 2, 2, 0, 0, 0), (2, 1, 2, 3, 0, 6, 1), (3, 2, 2, 3, 0, 5, 0),"
            " (4, 3, 2, 28, 30, 0, 0), (5, 4, 2, 2, 0, 0, 0), (6, 5, 2, 3, 0, 8, 0), (7, 5, 2, 28, 30, 0, 0),"
            " (8, 5, 2, 3, 0, 77, 0), (9, 5, 2, 61, 0, 40, 0), (10, 5, 2, 5, 0, 0, 0),"
            " (11, 6, 2, 3, 0, 9, 1), (12, 6, 2, 28, 30, 0, 0), (13, 7, 2, 28, 30, 0, 0), (14, 7, 2, 3, 0, 9, 1);");
        setting(1, "Monitoring Type", "1");
        setting(1, "Continuous monitoring", "1");
        setting(1, "Cloud Id", "100");
        setting(2, "Monitoring Type", "6");
        setting(2, "Continuous monitoring", "0");
        setting(3, "Monitoring Type", "3");
        setting(3, "Continuous monitoring", "1");
        setting(4, "Monitoring Type", "1");
        setting(4, "Continuous monitoring", "1");
        // Policy 5 gets no "Monitoring Type" row at all. The basic list then has to answer 0 for
        // its type, and the list of continuous policies has to leave it out even where its scope
        // matches.
        setting(5, "Continuous monitoring", "1");
        setting(5, "Enable CI", "1");
        setting(5, "Cloud Id", "100");
        setting(5, "lm task id", "12");
        // This value is the id of the subclient inserted below as 'sc500', which is how the
        // subclient's settings and the policy's subclient name are found.
        setting(5, "SubClient Id", "500");
        // Both policies get the same settings, so they differ in the order of their scope rows
        // alone: in 6 the exclusion (row 11) precedes the group (row 12), in 7 the group (row 13)
        // precedes the exclusion (row 14).
        for (int policy : {6, 7}) {
            setting(policy, "Monitoring Type", "2");
            setting(policy, "Continuous monitoring", "1");
        }
        // Each kind of child has a live row and one that must be passed over: template 12 with
        // status 3, alert 71 with status 2, and cloud 200, whose role is 1 where cloud 100 has 2.
        // Several tests below depend on these pairs, so changing one row here can change their
        // expected answers.
        sql("INSERT INTO APP_Template (templateId, orvaneId, templateName, status) VALUES"
            " (11, 2, 'tpl <1>', 0), (12, 2, 'gone', 3);"
            "INSERT INTO APP_MonitorTemplateAssoc (templateAssocId, monitorPolicyId, orvaneId, templateId) VALUES"
            " (1, 5, 2, 11), (2, 5, 2, 12);"
            "INSERT INTO APP_Application (id, clientId, appTypeId, subclientName) VALUES (500, 5, 33, 'sc500');"
            "INSERT INTO APP_ComponentProp (id, componentType, componentId, propertyTypeId, stringVal, modified)"
            " VALUES (100, 1, 2, 1, 'cloud \"a\"', 0);"
            "INSERT INTO DMSCloudCoreRole (CloudId, roleId) VALUES (100, 2), (200, 1);"
            "INSERT INTO DMSSearchServerCoreInfo (CoreId, CoreName, CloudId, ClientId, Enabled, Attributes,"
            " CoreRoles, PortNo, ServiceLink) VALUES (1, 'core1', 100, 5, 1, 6, 2, 20000, 'http://h5:20000/a'),"
            " (2, 'core2', 100, 6, 1, 0, 2, 20001, 'http://h6:20001/a'), (3, 'core3', 200, 7, 1, 0, 1, 1, 'x');"
            "INSERT INTO NTnotificationRule (id, notificationName, status) VALUES (70, 'disk <full>', 0),"
            " (71, 'retired', 2);"
            "INSERT INTO APP_MonitorAlertAssoc (alertAssocId, monitorPolicyId, orvaneId, alertId) VALUES"
            " (1, 1, 2, 70), (2, 1, 2, 71), (3, 3, 2, 0);");
    }
    // Name and value are pasted into the statement as they are, so neither may contain a single
    // quote.
    void setting(int policy, const std::string& name, const std::string& value) {
        sql("INSERT INTO APP_MonitoringPolicyProp (monitorPolicyId, orvaneId, attrName, attrType, attrVal, created,"
            " modified) VALUES (" + std::to_string(policy) + ", 2, '" + name + "', 1, '" + value + "', 1, 1)");
    }
};

// ---- bindings --------------------------------------------------------------

TEST(LogMonitorProcedureBindings, each_binding_declares_its_procedure) {
    struct Case {
        const krdb::ObjectDecl& decl;
        const char* name;
        const char* version;
        // One letter stands for each input, in order. The clauses checked in the next test show
        // how they are written: "iqq" gives 0,'...','', the b of "bii" takes 5000000000, and N
        // gives a text with an N prefix.
        const char* params;
        // An empty list marks a binding that declares no columns; the tests below read these
        // through xmlOf as one XML text and not row by row.
        const char* columns;
    } cases[] = {
        {AppGetMonitoringPolicyProp::declaration(), "AppGetMonitoringPolicyProp", "00010003001200030000", "qi",
         "r_ReturnResult"},
        {AppGetMonitoringPolicyBasicProp::declaration(), "AppGetMonitoringPolicyBasicProp", "00d:0000000000000000",
         "i",
         "policyId, policyName, description, status, monType, templateName, iscontinous, enabled, cloudId, "
         "cloudName, taskId, associations, subClientName"},
        {GetMIFIDMonitoringPolicyProp::declaration(), "GetMIFIDMonitoringPolicyProp", "00010001000200060000", "i",
         "r_xml"},
        {LMGetMonitoringPolicyIDListForContinuous::declaration(), "LMGetMonitoringPolicyIDListForContinuous",
         "00d:0000000000000000", "ii", "monitoringPolicyXML"},
        {LMGetCloudAndMonitoringPolicyList::declaration(), "LMGetCloudAndMonitoringPolicyList",
         "00010001000200130000", "iqq", ""},
        {GetLMGetListOfPolicyAssociatedToCloudClient::declaration(), "GetLMGetListOfPolicyAssociatedToCloudClient",
         "00010004006000080000", "q", ""},
        {LMGetApplicableAssocForMonitoringPolicy::declaration(), "LMGetApplicableAssocForMonitoringPolicy",
         "00010004006600110000", "iiii", "clientId, isPackageInstalled, clientMangledHostName, randomGUID"},
        {LMGetApplicableAssocCountForMonitoringPolicy::declaration(), "LMGetApplicableAssocCountForMonitoringPolicy",
         "00d:0000000000000000", "i", "o_errorCode, o_noOfAssociations"},
        {LMGetNASClientsForPolicy::declaration(), "LMGetNASClientsForPolicy", "00d:0000000000000000", "ii", ""},
        {AppGetNASClientsForGivenProxy::declaration(), "AppGetNASClientsForGivenProxy", "00d:0000000000000000", "i",
         "clientId"},
        {LMGetSearchAlertAndInfo::declaration(), "LMGetSearchAlertAndInfo", "00010003004800060000", "i", ""},
        {LMGetUnloadedCoresTimeInterval::declaration(), "LMGetUnloadedCoresTimeInterval", "00010001000200070000",
         "iqq", ""},
        {LMPopulateSizeOfIndexedData::declaration(), "LMPopulateSizeOfIndexedData", "00010002000200070000", "bii",
         "errorCode, errorMsg"},
        {APPLMUploadInfo::declaration(), "APPLMUploadInfo", "00010004006600010000", "iiiiiNNiiiN", "o_errorCode"},
        {LMGetCloudInfo::declaration(), "LMGetCloudInfo", "00010002006000040000", "ii",
         "o_cloudId, o_enabled, o_attributes, o_coreRoles, o_flags, o_cloudClientId, o_baseport, o_url, "
         "o_serviceLink, o_cloudName"},
        {AppGetLMAnalyticsNodes::declaration(), "AppGetLMAnalyticsNodes", "00010005001200060000", "i",
         "id, name, clientId"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.name, c.decl.dbName);
        EXPECT_STREQ(c.version, c.decl.version);
        EXPECT_STREQ(c.params, c.decl.paramTypes);
        EXPECT_EQ(c.columns, c.decl.columnList());
        EXPECT_EQ(std::string("Procedure ") + c.name, c.decl.label());
    }
    // Each text of a row keeps its terminating zero.
    EXPECT_EQ(13u, sizeof(LMGetCloudInfo_t::o_baseport));
    // These texts are arrays inside the row and not pointers, so 4001 bytes hold up to 4000
    // characters, and the tests can compare them directly without going through text().
    EXPECT_EQ(4001u, sizeof(LMGetCloudInfo_t::o_url));
    EXPECT_EQ(1025u, sizeof(LMGetCloudInfo_t::o_cloudName));
    EXPECT_EQ(257u, sizeof(AppGetLMAnalyticsNodes_t::name));
}

TEST(LogMonitorProcedureBindings, values_clauses_write_numbers_bare_and_texts_quoted) {
    InputPath clause(0);
    LMGetApplicableAssocForMonitoringPolicy applicable(nullptr);
    applicable.setValues(7, 12, 0, 1);
    EXPECT_EQ("7,12,0,1", applicable.getValuesClause());
    LMGetCloudAndMonitoringPolicyList list(nullptr);
    // The quotes inside the text are doubled so that they cannot end the literal, and an empty
    // text still takes its place as '' so that the inputs after it would not shift.
    list.setValues(0, "<r a='x'/>", "");
    EXPECT_EQ("0,'<r a=''x''/>',''", list.getValuesClause());
    LMPopulateSizeOfIndexedData size(nullptr);
    // 5000000000 does not fit in 32 bits, so this shows that the size passes through unshortened.
    size.setValues(5000000000LL, 3, 0);
    EXPECT_EQ("5000000000,3,0", size.getValuesClause());
    APPLMUploadInfo upload(nullptr);
    upload.setValues(0, 0, 0, 0, 0, "req'1", "", 0, 1, 0, "");
    EXPECT_EQ("0,0,0,0,0,N'req''1',N'',0,1,0,N''", upload.getValuesClause());

    // From here the inputs are typed, although the first InputPath is still alive. At the end of
    // the test this one goes first and restores 0, then the first restores the value from before
    // the test.
    InputPath typed(1);
    LMGetApplicableAssocForMonitoringPolicy bound(nullptr);
    bound.setValues(7, 12, 0, 1);
    bound.setValues(8, 12, 0, 1);  // a second call replaces the inputs
    // Two calls with four inputs each leave four and not eight, and with typed inputs the values
    // clause stays empty.
    EXPECT_EQ(4u, bound.boundInputCount());
    EXPECT_EQ("", bound.getValuesClause());
}

// ---- policy lists ------------------------------------------------------------

// The request text the policy list hands the procedure: the user, and the
// one policy asked for (none: the list).
std::string policyRequest(int userId, int policyId) {
    // Calls that build a part pass true, true to getObjectAccessor, while the reading tests pass
    // false, false. The context and user parts are references into req, so setting the id on user
    // changes the request itself.
    LogMonitoring::GetMonitoringPolicyRequest req;
    CNMessageBase& context = req.getObjectAccessor(true, true, 0, 0, req.getTagID(), 0, 18, 74);
    CNMessageBase& user = context.getObjectAccessor(true, true, 1, 1, context.getTagID(), 0, 18, 15);
    user.setint64(0, 0, userId, user.getTagID(), 0);
    // With policyId 0 the entity list is left out entirely, which is the form that asks for the
    // whole list.
    if (policyId) {
        CNMessageBase& entities = req.getObjectAccessor(true, true, 1, 1, req.getTagID(), 0, 35, 39);
        KrEntities::GenericEntity policy;
        policy.setint64(88, 214, policyId, policy.getTagID(), 0);
        // push_back stores a copy, so the policy's id has to be set before this; a later change to
        // policy would not reach the request.
        entities.getlistobject(1, 1, entities.getTagID(), 0, true).push_back(policy);
    }
    CNMessageBase& options = req.getObjectAccessor(true, true, 2, 2, req.getTagID(), 0, 35, 100);
    options.setint64(3, 3, 30, options.getTagID(), 0);
    std::string text;
    EXPECT_EQ(0, req.serialize(text));
    return text;
}

TEST_F(LogMonitorProcedures, policy_answer_lists_live_policies_or_the_one_asked_for) {
    struct Case {
        const char* what;
        std::string request;
        const char* policies;  // "id:name,..."; "" for no list
        int errorCode;         // 0: no error part
    } cases[] = {
        {"every live policy", policyRequest(9, 0), "1:all clients,2:named,3:group,5:A<&\"B,6:exclusion first,7:group first",
         0},
        {"one policy", policyRequest(9, 2), "2:named", 0},
        {"a deleted policy is still answered", policyRequest(9, 4), "4:deleted", 0},
        {"an unknown policy: no list", policyRequest(9, 99), "", 0},
        {"a request that does not parse", "<LogMonitoring_GetMonitoringPolicyRequest", "", 1},
        {"a policy named by something else than a number",
         "<LogMonitoring_GetMonitoringPolicyRequest><entityList><entities monitoringPolicyId=\"x'1\"/></entityList>"
         "</LogMonitoring_GetMonitoringPolicyRequest>",
         "", 1},
    };
    // Both ways of passing inputs must give the same answer, including for request texts with
    // quotes in them, which the values clause has to escape.
    for (const Case& c : cases) {
        for (int newBase : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (newBase ? ", typed inputs" : ", values clause"));
            InputPath path(newBase);
            AppGetMonitoringPolicyProp p(nullptr);
            p.setValues(c.request.c_str(), 1);
            // A bad request still comes back as one row with code 0. The failure is told in the
            // error part of the answer, so a caller that looks at the return code alone would miss
            // it.
            ASSERT_EQ(0, getOneRow(&p, false, -1, 0));
            const std::string answer = text(p.getDataPtr()->r_ReturnResult);
            LogMonitoring::GetMonitoringPolicyResponse resp;
            ASSERT_EQ(0, resp.unserialize(answer)) << answer;
            const unsigned long tag = resp.getTagID();
            EXPECT_EQ(c.policies, policyList(resp.getlistobject(1, 1, tag, 0))) << answer;
            // Tells a list that is absent from one that is present but empty: policy 99 gives no
            // list at all, and no error either.
            EXPECT_EQ(*c.policies != 0, resp.isSet(1, tag, 0));
            CNMessageBase& error = resp.getObjectAccessor(false, false, 2, 2, tag, 0, 35, 150);
            EXPECT_EQ(c.errorCode, error.getint64(6, error.getTagID(), 0));
            if (c.errorCode) {
                EXPECT_NE("", error.getstring(2, 2, error.getTagID(), 0));
            } else {
                // The 9 put into the request by policyRequest returns in field 3. The two failing
                // requests carry no user, so this is checked for the successful ones alone.
                EXPECT_EQ(9, resp.getint64(3, tag, 0)) << "the caller's user comes back";
            }
        }
    }
}

TEST_F(LogMonitorProcedures, basic_properties_join_the_settings_of_each_live_policy) {
    int rc = 0;
    std::vector<AppGetMonitoringPolicyBasicProp_t> rows = rowsOf<AppGetMonitoringPolicyBasicProp>(1, rc, 9);
    EXPECT_EQ(100, rc);
    std::string ids;
    for (const auto& r : rows) ids += std::to_string(r.policyId) + " ";
    // The test stops if the order differs, because the checks below use positions: rows[3] is
    // policy 5 and rows[0] is policy 1.
    ASSERT_EQ("1 2 3 5 6 7 ", ids) << "the deleted policy is left out";

    const AppGetMonitoringPolicyBasicProp_t& p = rows[3];
    EXPECT_EQ("A<&\"B", text(p.policyName));
    // The fixture stores NULL here, and it arrives as a null pointer and not as an empty text.
    EXPECT_EQ(nullptr, p.description);
    EXPECT_EQ(1, p.status);
    EXPECT_EQ(0, p.monType) << "no monitoring type";
    EXPECT_EQ(1, p.iscontinous);
    // This column does not mirror status: the policy is disabled with status 1 and still reads 1
    // here, as does its "Enable CI" setting.
    EXPECT_EQ(1, p.enabled);
    EXPECT_EQ(100, p.cloudId);
    EXPECT_EQ("cloud \"a\"", text(p.cloudName));
    EXPECT_EQ(12, p.taskId);
    // The settings hold ids and the row brings names: "Cloud Id" 100 becomes the cloud's name
    // above, and "SubClient Id" 500 becomes sc500.
    EXPECT_EQ("sc500", text(p.subClientName));

    // Despite its name, templateName holds an XML text that parses as a policy with a list of
    // templates, so one row can carry several. The associations column below works the same way.
    LogMonitoring::MonitoringPolicy templates;
    ASSERT_EQ(0, templates.unserialize(text(p.templateName))) << text(p.templateName);
    std::string names;
    for (CNMessageBase& t : templates.getlistobject(4, 7, templates.getTagID(), 0))
        names += std::to_string(t.getint64(0, t.getTagID(), 0)) + ":" + t.getstring(1, 1, t.getTagID(), 0) + " ";
    EXPECT_EQ("11:tpl <1> ", names) << "the deleted template is left out";

    LogMonitoring::MonitoringPolicy associations;
    ASSERT_EQ(0, associations.unserialize(text(p.associations))) << text(p.associations);
    std::string entities;
    // Builds "kind:name:provider id" for each association. The three name fields are simply joined
    // because at most one is filled in these rows: client 8 gives 3:nas8:0, group 30 gives
    // 28:g30:0, and provider 40 has no name left, so 61::40. Client 77 and the kind-5 row yield
    // nothing.
    for (CNMessageBase& e : associations.getlistobject(13, 28, associations.getTagID(), 0)) {
        const unsigned long tag = e.getTagID();
        entities += std::to_string(e.getint64(0, tag, 0)) + ":" + e.getstring(18, 48, tag, 0) +
                    e.getstring(27, 75, tag, 0) + e.getstring(154, 376, tag, 0) + ":" +
                    std::to_string(e.getint64(375, tag, 0)) + " ";
    }
    EXPECT_EQ("3:nas8:0 28:g30:0 61::40 ", entities)
        << "a client that no longer exists and an unknown kind are left out; a provider keeps its id";

    const AppGetMonitoringPolicyBasicProp_t& all = rows[0];
    EXPECT_EQ("d1", text(all.description));
    EXPECT_EQ(1, all.monType);
    EXPECT_EQ(0, all.taskId);
    EXPECT_EQ(nullptr, all.subClientName);
    LogMonitoring::MonitoringPolicy allScope;
    ASSERT_EQ(0, allScope.unserialize(text(all.associations)));
    // The second association of policy 1 is the row that excludes client 6. at() throws if the
    // list is too short, where an index would read past its end.
    CNMessageBase& excluded = allScope.getlistobject(13, 28, allScope.getTagID(), 0).at(1);
    CNMessageBase& flags = excluded.getObjectAccessor(false, false, 22, 64, excluded.getTagID(), 0, 18, 0);
    EXPECT_EQ(1, flags.getint64(1, flags.getTagID(), 0)) << "client 6 is excluded";
}

// ---- applicability ---------------------------------------------------------

TEST_F(LogMonitorProcedures, a_policy_applies_to_the_clients_in_its_scope) {
    // Unlike in the list of continuous policies further down, the order of the scope rows does not
    // matter here: policy 7 has its group row before the exclusion, and client 9 is still kept
    // out. An every-client scope also needs the client to exist, so 77 gets nothing.
    struct Case {
        int policy, client;
        bool applies;
        const char* why;
    } cases[] = {
        {1, 5, true, "every client"},
        {1, 8, true, "every client, a NAS client too"},
        {1, 6, false, "excluded by name"},
        {1, 77, false, "no such client"},
        {2, 5, true, "named client"},
        {2, 6, false, "unrelated client"},
        {3, 7, true, "member of an associated group"},
        {3, 5, false, "not a member"},
        {7, 9, false, "an exclusion wins over the group"},
        {4, 5, false, "deleted policy"},
        {99, 5, false, "unknown policy"},
    };
    for (const Case& c : cases) {
        for (int newBase : {0, 1}) {
            SCOPED_TRACE(std::string(c.why) + (newBase ? ", typed inputs" : ", values clause"));
            InputPath path(newBase);
            LMGetApplicableAssocForMonitoringPolicy p(nullptr);
            p.setValues(c.policy, c.client, 0, 1);
            // The answer lies in whether a row comes back, 0 for yes and 100 for no; its columns
            // are not examined here.
            EXPECT_EQ(c.applies ? 0 : 100, getOneRow(&p, false, -1, 0));
        }
    }
}

TEST_F(LogMonitorProcedures, counts_and_nas_clients_follow_the_same_scope) {
    // The counts follow from the fixture: policy 3 reaches 7 and 9 through group 30, policy 5 adds
    // client 8 to them while the missing client 77 is not counted, and the deleted policy 4 counts
    // all six clients, 2 and 5 to 9.
    struct Case {
        int policy;
        int errorCode, count;
        const char* nasClients;  // "(none)": no text at all
    } cases[] = {
        {1, 0, 5, "8:nas8,9:nas9"},  // clients 2, 5, 7, 8, 9: 6 is excluded
        {2, 0, 1, ""},
        {3, 0, 2, "9:nas9"},
        {5, 0, 3, "8:nas8,9:nas9"},
        {4, 0, 6, "(none)"},  // a deleted policy still has its row; it has no NAS clients
        {99, 1, 0, "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("policy " + std::to_string(c.policy));
        LMGetApplicableAssocCountForMonitoringPolicy count(nullptr);
        count.setValues(c.policy);
        ASSERT_EQ(0, getOneRow(&count, false, -1, 0));
        // An unknown policy still yields a row, with error code 1 and count 0, so the getOneRow
        // result does not tell it from a known one.
        EXPECT_EQ(c.errorCode, count.getDataPtr()->o_errorCode);
        EXPECT_EQ(c.count, count.getDataPtr()->o_noOfAssociations);

        int rc = -1;
        const std::string xml = xmlOf<LMGetNASClientsForPolicy>(1, rc, "(none)", c.policy, 2);
        ASSERT_EQ(0, rc);
        // Here the marker passed as the starting text came back, so the procedure wrote nothing.
        // Policy 2 differs: its scope holds no NAS client, and it answers with a text whose list
        // is empty. The std::string makes this a comparison of contents and not of pointers.
        if (std::string(c.nasClients) == "(none)") {
            EXPECT_EQ("(none)", xml);
            continue;
        }
        LogMonitoring::SysMonNasContent nas;
        ASSERT_EQ(0, nas.unserialize(xml)) << xml;
        std::string got;
        for (CNMessageBase& n : nas.getlistobject(1, 1, nas.getTagID(), 0)) {
            CNMessageBase& client = n.getObjectAccessor(false, false, 1, 1, n.getTagID(), 0, 18, 4);
            got += (got.empty() ? "" : ",") + std::to_string(client.getint64(0, client.getTagID(), 0)) + ":" +
                   client.getstring(1, 1, client.getTagID(), 0);
        }
        EXPECT_EQ(c.nasClients, got);
    }
}

TEST_F(LogMonitorProcedures, a_proxy_lists_the_nas_clients_it_serves) {
    int rc = 0;
    std::string ids;
    // The call finishes and sets rc before the first pass, and the loop keeps the returned vector
    // alive until it ends. Client 6 is listed under proxy 5 in the fixture, but its operating
    // system is of type Unix, so the type decides as well as the link.
    for (const auto& r : rowsOf<AppGetNASClientsForGivenProxy>(0, rc, 5)) ids += std::to_string(r.clientId) + " ";
    EXPECT_EQ("8 9 ", ids) << "client 6 is no NAS client";
    EXPECT_EQ(100, rc);
    EXPECT_TRUE(rowsOf<AppGetNASClientsForGivenProxy>(0, rc, 6).empty());
    EXPECT_EQ(100, rc);
}

TEST_F(LogMonitorProcedures, continuous_policies_of_a_client_by_type_scope_and_row_order) {
    // Client 7 reaches policies 1, 3, 6 and 7, and policy 5 too through group 30, which drops out
    // for want of a type. For client 9 the first scope row that matches decides: policy 6 meets
    // the exclusion first, policy 7 the group. With flag 1 a proxy does not inherit: client 5 gets
    // 1 alone, though client 9, which it serves, gets 1, 3 and 7.
    struct Case {
        int client, flag;
        const char* policies;
        const char* why;
    } cases[] = {
        {5, 1, "1", "standard types: the named type-6 policy is left out"},
        {5, 0, "2", "type 6 only, continuous or not; the proxied NAS clients count"},
        {6, 1, "", "excluded from the every-client policy"},
        {7, 1, "1,3,6,7", "group member"},
        {9, 1, "1,3,7", "an exclusion reached before the group keeps 6 off; after it, 7 stays"},
        {8, 1, "1", "a matching policy without a monitoring type is left out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        LMGetMonitoringPolicyIDListForContinuous p(nullptr);
        p.setValues(c.client, c.flag);
        ASSERT_EQ(0, getOneRow(&p, false, -1, 0));
        const std::string xml = text(p.getDataPtr()->monitoringPolicyXML);
        LogMonitoring::GetSynchedMonitoringPolicyDetailsReq req;
        ASSERT_EQ(0, req.unserialize(xml)) << xml;
        // The client id comes back even when no policy fits, as for client 6, so an empty list
        // still says whom it is for.
        EXPECT_EQ(c.client, req.getint64(1, req.getTagID(), 0));
        std::string got;
        for (unsigned long id : req.getlistulong(3, 3, req.getTagID(), 0))
            got += (got.empty() ? "" : ",") + std::to_string(id);
        EXPECT_EQ(c.policies, got) << xml;
    }
}

// ---- indexing, uploads, time ranges ----------------------------------------

TEST_F(LogMonitorProcedures, indexed_sizes_add_up_per_policy_and_an_unknown_policy_is_refused) {
    // The steps build on each other in one database, so their order and number matter to the total
    // checked at the end.
    struct Step {
        long long size;
        int policy, client;
        int errorCode;
        const char* errorMsg;
    } steps[] = {
        {1500, 1, 0, 0, "(null)"},
        {5000000000LL, 1, 5, 0, "(null)"},  // the third input changes nothing
        {10, 99, 0, 1, "Monitoring policy [99] does not exist."},
    };
    for (const Step& s : steps) {
        LMPopulateSizeOfIndexedData p(nullptr);
        p.setValues(s.size, s.policy, s.client);
        // A refused policy is also answered with a row; the refusal shows in errorCode and
        // errorMsg.
        ASSERT_EQ(0, getOneRow(&p, false, -1, 0));
        EXPECT_EQ(s.errorCode, p.getDataPtr()->errorCode);
        EXPECT_EQ(s.errorMsg, text(p.getDataPtr()->errorMsg));
    }
    // 1500 + 5000000000 = 5000001500 in a single row: the second step added to the first although
    // its third input differed, the sum does not fit in 32 bits, and the refused policy 99 left no
    // row.
    EXPECT_EQ(std::vector<std::string>{"1 5000001500"},
              queryRows("SELECT monitorPolicyId, totalSize FROM LMIndexedDataSize"));
}

TEST_F(LogMonitorProcedures, an_upload_status_is_recorded_by_request_id) {
    struct Step {
        const char* requestId;
        int status, errorCode;
    } steps[] = {{"req-'1'", 1, 0}, {"req-2", 4, 0}, {"req-'1'", 3, 0}, {"", 1, 1}};
    for (const Step& s : steps) {
        // Each step runs once per input path, so every status is recorded twice in a row; the
        // second time must succeed as well and must not add a row.
        for (int newBase : {0, 1}) {
            int rc = 0;
            // The request id is the sixth input and the status the ninth; the other inputs stay 0
            // or empty.
            auto rows = rowsOf<APPLMUploadInfo>(newBase, rc, 0, 0, 0, 0, 0, s.requestId, "", 0, s.status, 0, "");
            ASSERT_EQ(1u, rows.size()) << s.requestId;
            EXPECT_EQ(s.errorCode, rows[0].o_errorCode) << s.requestId;
        }
    }
    // Two rows remain for the three accepted steps: req-'1' was first written with 1 and then
    // changed to 3. The empty id was refused with code 1 and left no row.
    EXPECT_EQ((std::vector<std::string>{"req-'1' 3", "req-2 4"}),
              queryRows("SELECT requestId, status FROM LMUploadedFile ORDER BY requestId"));
}

TEST_F(LogMonitorProcedures, time_ranges_come_back_for_each_requested_policy_that_has_them) {
    // The rows go in out of order, policy 3 first and the later range of policy 1 before its
    // earlier one, so the expected text shows that the answer is sorted by policy and then by
    // start time.
    sql("INSERT INTO LMReIndexTimeRange (monitorPolicyId, fromTime, toTime) VALUES (3, 500, 600), (1, 300, 400),"
        " (1, 100, 200), (6, 1, 2)");
    LogMonitoring::GetReIndexTimeRangeReq req;
    // Policy 2 is asked for but has no range, and policy 6 has a range but is not asked for;
    // neither may appear in the answer.
    std::vector<int> ids = {1, 2, 3};
    req.setlistint(1, 1, &ids, req.getTagID(), 0);
    std::string request;
    ASSERT_EQ(0, req.serialize(request));
    for (int newBase : {0, 1}) {
        int rc = -1;
        // xmlOf receives the bare pointer from c_str(), so request has to outlive the call, and it
        // does, being declared outside the loop.
        const std::string xml = xmlOf<LMGetUnloadedCoresTimeInterval>(newBase, rc, "", 0, request.c_str(), "");
        ASSERT_EQ(0, rc);
        LogMonitoring::reIndexTimeRangeResp resp;
        ASSERT_EQ(0, resp.unserialize(xml)) << xml;
        std::string got;
        for (CNMessageBase& info : resp.getlistobject(5, 8, resp.getTagID(), 0)) {
            got += std::to_string(info.getint64(1, info.getTagID(), 0)) + ":";
            for (CNMessageBase& range : info.getlistobject(4, 7, info.getTagID(), 0))
                got += std::to_string(range.getint64(1, range.getTagID(), 0)) + "-" +
                       std::to_string(range.getint64(2, range.getTagID(), 0)) + " ";
        }
        EXPECT_EQ("1:100-200 300-400 3:500-600 ", got) << xml;
    }
}

// ---- clouds -----------------------------------------------------------------

TEST_F(LogMonitorProcedures, analytics_clouds_their_details_and_their_policies) {
    int rc = 0;
    auto nodes = rowsOf<AppGetLMAnalyticsNodes>(0, rc, 1);
    ASSERT_EQ(1u, nodes.size()) << "cloud 200 has no analytics role";
    EXPECT_EQ(100, nodes[0].id);
    EXPECT_STREQ("cloud \"a\"", nodes[0].name);
    // Cloud 100 has cores on clients 5 and 6, and the node reports the client of core 1.
    EXPECT_EQ(5, nodes[0].clientId) << "the first core's client";

    struct Case {
        int cloud, rc;
    } cases[] = {{100, 0}, {200, 100}, {999, 100}};
    // Cloud 200 exists and has a core, but without the analytics role it gives the same 100 as the
    // unknown cloud 999.
    for (const Case& c : cases) {
        LMGetCloudInfo p(nullptr);
        p.setValues(c.cloud, 0);
        EXPECT_EQ(c.rc, getOneRow(&p, false, -1, 0)) << c.cloud;
        // Without a row there is nothing to read, so the column checks are skipped for these
        // clouds.
        if (c.rc) continue;
        const LMGetCloudInfo_t& r = *p.getDataPtr();
        EXPECT_EQ(5, r.o_cloudClientId);
        EXPECT_EQ(6, r.o_attributes);
        // The port is stored as the number 20000 and comes back as text; like the address below,
        // it is that of the cloud's first core.
        EXPECT_STREQ("20000", r.o_baseport);
        EXPECT_STREQ("http://h5:20000/a", r.o_url);
        EXPECT_STREQ("cloud \"a\"", r.o_cloudName);
    }

    // The clouds with their policies: the same answer on both input paths.
    std::string byClause, typed;
    // This request names no cloud, so the answer covers the clouds that have the analytics role.
    // Its quotes also give the values clause something to escape, which makes the comparison with
    // typed inputs meaningful.
    byClause = xmlOf<LMGetCloudAndMonitoringPolicyList>(0, rc, "", 0, "<r a='x'/>", "");
    ASSERT_EQ(0, rc);
    typed = xmlOf<LMGetCloudAndMonitoringPolicyList>(1, rc, "", 0, "<r a='x'/>", "");
    ASSERT_EQ(0, rc);
    EXPECT_EQ(byClause, typed);
    // Policies 1 and 5 are the ones whose "Cloud Id" setting is 100. The names come back with
    // quote, less-than and ampersand escaped, so A<&"B stays well-formed inside an attribute.
    EXPECT_EQ("<LMCloudAndMonitoringPolicyList><clouds cloudId=\"100\" cloudName=\"cloud &quot;a&quot;\">"
              "<monitoringPolicies monitoringPolicyId=\"1\" policyName=\"all clients\"/>"
              "<monitoringPolicies monitoringPolicyId=\"5\" policyName=\"A&lt;&amp;&quot;B\"/></clouds>"
              "</LMCloudAndMonitoringPolicyList>",
              byClause);
    // Asking for a cloud without the role gives an empty element and not an empty text, so the
    // caller still has something to parse.
    EXPECT_EQ("<LMCloudAndMonitoringPolicyList></LMCloudAndMonitoringPolicyList>",
              xmlOf<LMGetCloudAndMonitoringPolicyList>(0, rc, "", 0, "<r cloudId='200'/>", ""));

    struct ClientCase {
        const char* request;
        const char* policies;
    } clientCases[] = {
        {"<r clientId='5'/>", "1:all clients,5:A<&\"B"},
        {"<r clientId='6'/>", "1:all clients,5:A<&\"B"},  // the cloud's second core
        {"<r clientId='7'/>", ""},                        // core of a cloud without the analytics role
        {"<r clientId='5''/>", ""},                       // does not parse
    };
    for (const ClientCase& c : clientCases) {
        const std::string xml = xmlOf<GetLMGetListOfPolicyAssociatedToCloudClient>(1, rc, "", c.request);
        // Holds for the malformed request as well: it is answered with code 0 and an empty list,
        // so it looks the same as a client whose cloud has no analytics role.
        ASSERT_EQ(0, rc);
        LogMonitoring::GetMonitoringPoliciesListResp resp;
        ASSERT_EQ(0, resp.unserialize(xml)) << xml;
        EXPECT_EQ(c.policies, policyList(resp.getlistobject(2, 2, resp.getTagID(), 0))) << c.request;
    }
}

// ---- per client and subclient -----------------------------------------------

TEST_F(LogMonitorProcedures, search_alerts_of_a_client_and_nothing_for_a_client_without_any) {
    int rc = -1;
    // Alert 71 on the same policy has status 2 and is left out, and the name of alert 70 is
    // escaped to disk &lt;full&gt;.
    EXPECT_EQ("<LMSearchAlertInfo clientId=\"5\"><policy monitoringPolicyId=\"1\" policyName=\"all clients\">"
              "<alert alertId=\"70\" alertName=\"disk &lt;full&gt;\"/></policy></LMSearchAlertInfo>",
              xmlOf<LMGetSearchAlertAndInfo>(0, rc, "", 5));
    EXPECT_EQ(0, rc);
    for (int client : {6, 77}) {  // excluded from the only policy with alerts; no such client
        // With no alert to report, the call succeeds and leaves the caller's text as it was, so
        // the return code does not tell whether anything was written.
        EXPECT_EQ("as the caller had it", xmlOf<LMGetSearchAlertAndInfo>(1, rc, "as the caller had it", client));
        EXPECT_EQ(0, rc);
    }
}

TEST_F(LogMonitorProcedures, subclient_policy_settings_in_their_own_layout) {
    GetMIFIDMonitoringPolicyProp p(nullptr);
    p.setValues(500);
    ASSERT_EQ(0, getOneRow(&p, false, -1, 0));
    // Policy 5 is found through its "SubClient Id" setting. The properties stand in the order in
    // which SetUp inserted them, so reordering the setting() calls for policy 5 would break this
    // comparison.
    EXPECT_EQ("<MIFIDPolicyProps subclientId=\"500\"><policy monitoringPolicyId=\"5\" policyName=\"A&lt;&amp;&quot;B\">"
              "<property name=\"Continuous monitoring\" value=\"1\"/><property name=\"Enable CI\" value=\"1\"/>"
              "<property name=\"Cloud Id\" value=\"100\"/><property name=\"lm task id\" value=\"12\"/>"
              "<property name=\"SubClient Id\" value=\"500\"/></policy></MIFIDPolicyProps>",
              text(p.getDataPtr()->r_xml));
    GetMIFIDMonitoringPolicyProp none(nullptr);
    // No policy names subclient 501, yet one row still comes back, holding an element with the id
    // and no policy in it.
    none.setValues(501);
    ASSERT_EQ(0, getOneRow(&none, false, -1, 0));
    EXPECT_EQ("<MIFIDPolicyProps subclientId=\"501\"></MIFIDPolicyProps>", text(none.getDataPtr()->r_xml));
}

}  // namespace
