// The message classes log monitoring speaks: each found by the class id
// its callers compare as a message type, and a monitoring policy filled
// through the field and slot numbers its builders address, written and read
// back whole, its remote-monitoring password never in clear.
#include "XmlTestSupport.h"

#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using xmlmsg::Catalog;
using namespace xmltest;

// Checks the catalog in both directions for each row: from the id to the tag name and number pair,
// and from the number pair to the id that a new message reports. Callers compare these ids as
// literal values, so a changed one would break them without a compile error.
TEST(LogMonitorMessageClasses, every_class_is_found_by_the_id_callers_compare) {
    // In each row the top byte of the id equals the namespace number, for example 35 is 0x23 and
    // 118 is 0x76. The lower three bytes differ between the classes of a namespace.
    const struct {
        int ns;
        int cls;
        const char* tag;
        unsigned long id;
    } cases[] = {
        {35, 0, "LogMonitoring_GetMonitoringPolicyResp", 0x239EE6E0},
        {35, 1, "LogMonitoring_GetSynchedMonitoringPolicyDetailsResp", 0x23AA7CE2},
        {35, 3, "LogMonitoring_LMSetIterationSize", 0x2390DADD},
        {35, 5, "LogMonitoring_getPolicyIdFromName", 0x233AD9D8},
        {35, 11, "LogMonitoring_MonitoringPolicyAlertDetails", 0x236AB220},
        {35, 13, "LogMonitoring_LogMonitoringJobInfo", 0x2310A1DF},
        {35, 20, "LogMonitoring_AssociationsList", 0x23BEC3F0},
        {35, 23, "LogMonitoring_MonitoringPolicy", 0x23B123BA},
        {35, 24, "LogMonitoring_GetSynchedMonitoringPolicyDetailsReq", 0x23BB2D4C},
        {35, 32, "LogMonitoring_GetMonitoringPolicyIDListForContinuousReq", 0x238FA62F},
        {35, 39, "LogMonitoring_PolicyEntityList", 0x231E0832},
        {35, 46, "LogMonitoring_DataCapturingOptions", 0x23A27E85},
        {35, 61, "LogMonitoring_GetCriteriaListReq", 0x236370AB},
        {35, 64, "LogMonitoring_GetMonitoringPolicyResponse", 0x23449751},
        {35, 67, "LogMonitoring_cloudClientInfo", 0x23442B2E},
        {35, 72, "LogMonitoring_SubClientListForCloud", 0x230C3755},
        {35, 74, "LogMonitoring_GetMonitoringPoliciesListReq", 0x23519BB2},
        {35, 77, "LogMonitoring_GetMonitoringPolicyRequest", 0x237CCD7F},
        {35, 85, "LogMonitoring_SysMonContentList", 0x23A43618},
        {35, 86, "LogMonitoring_ConditionsList", 0x23050B96},
        {35, 92, "LogMonitoring_GetCloudClientInfoListReq", 0x231156E8},
        {35, 97, "LogMonitoring_GetListOfTemplatesReq", 0x23BAA030},
        {35, 100, "LogMonitoring_ListOptions", 0x2389C800},
        {35, 102, "LogMonitoring_Criteria", 0x2334437F},
        {35, 106, "LogMonitoring_GetReIndexTimeRangeReq", 0x23EE14F7},
        {35, 117, "LogMonitoring_GetMonitoringPolicyReq", 0x23B28B8E},
        {35, 131, "LogMonitoring_LMUpdateUploadedFileStatus", 0x23425658},
        {35, 132, "LogMonitoring_GetMonitoringPoliciesListResp", 0x23E1DB3C},
        {35, 135, "LogMonitoring_LMTemplate", 0x2378291B},
        {35, 139, "LogMonitoring_reIndexTimeRangeResp", 0x233BF641},
        {35, 150, "LogMonitoring_GenericEntityResponse", 0x23EE6ADB},
        {35, 156, "LogMonitoring_LMSearchAlertReq", 0x23652B4B},
        {35, 161, "LogMonitoring_GetCloudClientInfoListResp", 0x231986C6},
        {35, 208, "LogMonitoring_CloudMonitoringPolicy", 0x23E747CF},
        {35, 209, "LogMonitoring_GlobalMonitoringPolicyListReq", 0x23A216E3},
        {35, 214, "LogMonitoring_GetMIFIDPolicyProp", 0x23D76464},
        {35, 220, "LogMonitoring_HyperVPolicyReq", 0x237535A2},
        {35, 223, "LogMonitoring_WebServiceResponse", 0x2313D042},
        {35, 224, "LogMonitoring_WebServiceRequest", 0x235A326E},
        {35, 233, "LogMonitoring_RemoteMonitor", 0x2308D214},
        {35, 9100, "LogMonitoring_reIndexTimeRangeInfo", 0x2337FF1F},
        {18, 0, "KrEntities_EntityFlags", 0x126AB844},
        {18, 4, "KrEntities_ClientEntity", 0x122FD3AE},
        {18, 10, "KrEntities_SubClientEntity", 0x12D8E9CE},
        {18, 15, "KrEntities_UserEntity", 0x128053AE},
        {18, 26, "KrEntities_AlertEntity", 0x12A88C3F},
        {18, 46, "KrEntities_GenericEntity", 0x128C0C7A},
        {18, 48, "KrEntities_MonitoringPolicyEntity", 0x1254C03D},
        {18, 53, "KrEntities_ContextEntity", 0x121286FD},
        {18, 66, "KrEntities_TemplateEntity", 0x12F3A51D},
        {18, 74, "KrEntities_ProcessingInstructionInfo", 0x12454EA9},
        {20, 0, "Common_UserPassword", 0x148F63A6},
        {12, 40, "TMMsg_CreateTaskInfo", 0x0CCCD90F},
        {12, 209, "TMMsg_GetTaskDetailResp", 0x0CF113FC},
        {12, 372, "TMMsg_GetTaskDetailReq", 0x0C184AF2},
        {1, 168, "KRGui_AlertListReq", 0x010003E9},
        {1, 41, "KRGui_AlertListResp", 0x010003EA},
        {1, 139, "KRGui_AlertListItem", 0x01000004},
        {1, 50, "KRGui_IdName", 0x01000003},
        {1, 22, "KRGui_AlertDetailReq", 0x010003ED},
        {1, 64, "KRGui_AlertDetailResp", 0x010003EE},
        {1, 26, "KRGui_AlertDetail", 0x01000010},
        {14, 122, "DMSContentIndexing_CheckCredentialReq", 0x0E6558BF},
        {14, 123, "DMSContentIndexing_CheckCredentialResp", 0x0E45BFCF},
        {118, 1, "Api_GenericResp", 0x76F2BE27},
        {118, 411, "Api_GetWebserversRequest", 0x7676129D},
        {118, 413, "Api_GetWebserversResponse", 0x7673F5F3},
        {118, 9501, "Api_WebserverInformation", 0x7669D135},
    };
    for (const auto& c : cases) {
        // Adds the tag name to each failure in this pass, since the checks below would not say
        // which row they belong to.
        SCOPED_TRACE(c.tag);
        const xmlmsg::ClassDecl* byId = Catalog::findById(static_cast<uint32_t>(c.id));
        // The pointer is used right below, so a missing class ends the test here and the rows
        // after it are not looked at.
        ASSERT_NE(nullptr, byId);
        EXPECT_EQ(c.tag, byId->tagName);
        EXPECT_EQ(c.ns, byId->ns);
        EXPECT_EQ(c.cls, byId->cls);
        // The opposite direction: a message built from the two numbers must report the same id
        // that the lookup above started from.
        CNMessageBase m(c.ns, c.cls);
        EXPECT_EQ(c.id, m.getTagID());
    }
    // The test namespace is declared before the problems are collected, so its classes are in the
    // catalog at that time. Each problem is then reported as a failure of its own instead of
    // stopping at the first.
    declareTestNamespace();
    for (const std::string& p : Catalog::problems()) ADD_FAILURE() << p;
}

class LogMonitorMessages : public XmlFixture {};

// A policy as the list and detail builders fill it, field (slot) by field.
LogMonitoring::MonitoringPolicy filledPolicy() {
    LogMonitoring::MonitoringPolicy p;
    // The class id goes with every call while the name hash stays 0. Fields are thus found by
    // number and slot, and the class id still guards against addressing another class.
    const unsigned long pid = p.getTagID();
    p.setint64(1, 1, 17, pid, 0);
    p.setstring(2, 2, "web logs", pid, 0);
    std::vector<int> types{6};
    // From this field on number and slot differ, here 3 and 6. The test later reads integers by
    // slot, so a wrong pairing in the class declaration shows as a missing value.
    p.setlistint(3, 6, &types, pid, 0);
    p.setint64(5, 8, 1, pid, 0);
    p.setstring(6, 9, "the <front> & back", pid, 0);
    // The character \x12 between the two paths is a control character that XML 1.0 does not allow,
    // even as a character reference, so the writer and reader need their own way to carry it. The
    // escape ends at the slash because that is no hex digit.
    p.setstring(8, 14, "C:\\logs\x12/var/log", pid, 0);
    p.setint64(16, 31, 1, pid, 0);
    p.setint64(17, 32, 5, pid, 0);
    std::vector<std::string> paths{"C:\\logs", "/var/log"};
    p.setliststring(19, 34, &paths, pid, 0);
    p.setint64(34, 58, 2, pid, 0);
    p.setint64(35, 59, 3, pid, 0);
    p.setint64(38, 62, 1, pid, 0);
    p.setint64(40, 64, 1, pid, 0);

    LogMonitoring::Criteria c;
    c.setint64(1, 1, 9, c.getTagID(), 0);
    c.setstring(2, 2, "errors", c.getTagID(), 0);
    c.setint64(3, 6, 4, c.getTagID(), 0);
    c.setint64(4, 7, 2, c.getTagID(), 0);
    // This value is itself XML, kept in a text field. It must be escaped on writing and come back
    // as the same text, not as a nested element.
    c.setstring(5, 8, "<LogMonitoring_ConditionsList name=\"errors\"/>", c.getTagID(), 0);
    // The vector takes a copy of c, so every field of the criteria has to be set before this line.
    std::vector<LogMonitoring::Criteria> criteria{c};
    p.setlistobject(12, 27, &criteria, pid, 0);

    LogMonitoring::LMTemplate t;
    t.setstring(2, 2, "<LogMonitoring_TemplateXML headerLength=\"3\"/>", t.getTagID(), 0);
    t.setint64(4, 10, 6, t.getTagID(), 0);
    t.setint64(6, 12, 3, t.getTagID(), 0);
    // te refers to the entity inside t. It is filled before t is copied into the templates vector
    // below; later changes through te would not reach that copy.
    CNMessageBase& te = t.getObjectAccessor(true, true, 1, 1, t.getTagID(), 0, 18, 66);
    te.setint64(0, 0, 4, te.getTagID(), 0);
    te.setstring(1, 1, "System Logs", te.getTagID(), 0);
    std::vector<LogMonitoring::LMTemplate> templates{t};
    p.setlistobject(18, 33, &templates, pid, 0);

    // The last two arguments give namespace and class of the nested message, here 18 and 46, which
    // the table above lists as KrEntities_GenericEntity. They have to match what the field is
    // declared to hold, or the access is refused.
    CNMessageBase& unc = p.getObjectAccessor(true, true, 24, 42, pid, 0, 18, 46);
    unc.setint64(0, 0, 3, unc.getTagID(), 0);
    unc.setint64(17, 47, 12, unc.getTagID(), 0);

    // The options hold most of the nested messages of this policy. o refers to the object inside
    // p, so all that follows is written straight into the policy and needs no setter call at the
    // end.
    CNMessageBase& o = p.getObjectAccessor(true, true, 14, 29, pid, 0, 35, 46);
    const unsigned long oid = o.getTagID();
    o.setint64(1, 1, 1, oid, 0);
    o.setint64(2, 2, 10, oid, 0);
    o.setint64(4, 4, 20, oid, 0);
    o.setint64(11, 11, 1, oid, 0);
    o.setint64(15, 15, 5, oid, 0);
    o.setstring(16, 16, "analytics", oid, 0);
    o.setstring(20, 23, "extract=all", oid, 0);
    o.setint64(21, 27, 2, oid, 0);
    o.setint64(28, 34, 1, oid, 0);
    o.setint64(31, 40, 1, oid, 0);
    CNMessageBase& alert = o.getObjectAccessor(true, true, 32, 41, oid, 0, 18, 26);
    alert.setint64(0, 0, 77, alert.getTagID(), 0);
    CNMessageBase& subclients = o.getObjectAccessor(true, true, 23, 29, oid, 0, 35, 72);
    KrEntities::SubClientEntity sc;
    sc.setint64(0, 0, 7, sc.getTagID(), 0);
    // Write access marks the list as set and returns it, and push_back then adds the entity as a
    // plain CNMessageBase. Its class id stays with it, which the reading test relies on when it
    // asks the entry for its id.
    subclients.getlistobject(2, 2, subclients.getTagID(), 0, true).push_back(sc);
    CNMessageBase& cloud = o.getObjectAccessor(true, true, 26, 32, oid, 0, 35, 208);
    cloud.setint64(1, 1, 3, cloud.getTagID(), 0);
    cloud.setstring(3, 6, "https://policies.example/", cloud.getTagID(), 0);
    // The credentials get a user name and no password, so this message also covers a user entry
    // whose password field is unset.
    CNMessageBase& creds = cloud.getObjectAccessor(true, true, 4, 10, cloud.getTagID(), 0, 20, 0);
    creds.setstring(1, 1, "cloud-user", creds.getTagID(), 0);

    CNMessageBase& remote = p.getObjectAccessor(true, true, 41, 65, pid, 0, 35, 233);
    CNMessageBase& proxy = remote.getObjectAccessor(true, true, 1, 1, remote.getTagID(), 0, 18, 4);
    proxy.setint64(0, 0, 5, proxy.getTagID(), 0);
    proxy.setstring(1, 1, "proxy-5", proxy.getTagID(), 0);
    CNMessageBase& user = remote.getObjectAccessor(true, true, 2, 2, remote.getTagID(), 0, 20, 0);
    user.setstring(1, 1, "monitor", user.getTagID(), 0);
    // The password is passed in plain form under number 2 and slot 5. The apostrophe in it would
    // end a single-quoted attribute if it were ever written unescaped.
    user.setpstringobject(2, 5, bstring("S3cret-remote'pw"), 1, user.getTagID(), 0);
    return p;
}

TEST_F(LogMonitorMessages, a_policy_filled_by_field_numbers_survives_writing_and_reading) {
    // Fills, writes, reads and compares one policy. A failed comparison lets the test go on, so
    // one run shows all fields that got lost; it stops where later lines depend on a result.
    LogMonitoring::MonitoringPolicy sent = filledPolicy();
    std::string xml;
    ASSERT_EQ(0, sent.serialize(xml));
    // The search is for the first six characters and not the whole password, so a text that shows
    // just the beginning of it fails as well.
    EXPECT_EQ(std::string::npos, xml.find("S3cret")) << "the remote monitor password is written encrypted";

    // A new object takes the text, so that each value below has passed through the XML.
    LogMonitoring::MonitoringPolicy p;
    ASSERT_EQ(0, p.unserialize(xml)) << xml;
    const unsigned long pid = p.getTagID();
    EXPECT_EQ(17, p.getint64(1, pid, 0));
    EXPECT_EQ("web logs", p.getstring(2, 2, pid, 0));
    // Lists and texts are read by number and slot together, while the integers around them are
    // read by slot alone: 8 in the next line is the slot of field 5.
    EXPECT_EQ(std::vector<int>{6}, p.getlistint(3, 6, pid, 0));
    EXPECT_EQ(1, p.getint64(8, pid, 0));
    EXPECT_EQ("the <front> & back", p.getstring(6, 9, pid, 0));
    EXPECT_EQ("C:\\logs\x12/var/log", p.getstring(8, 14, pid, 0));
    EXPECT_EQ(1, p.getint64(31, pid, 0));
    EXPECT_EQ(5, p.getint64(32, pid, 0));
    EXPECT_EQ((std::vector<std::string>{"C:\\logs", "/var/log"}), p.getliststring(19, 34, pid, 0));
    EXPECT_EQ(2, p.getint64(58, pid, 0));
    EXPECT_EQ(3, p.getint64(59, pid, 0));
    EXPECT_EQ(1, p.getint64(62, pid, 0));
    EXPECT_EQ(1, p.getint64(64, pid, 0));

    std::vector<CNMessageBase>& criteria = p.getlistobject(12, 27, pid, 0);
    // The first entry is used right away, so an empty list has to end the test here. The same
    // guard stands before the templates and the subclients.
    ASSERT_EQ(1u, criteria.size());
    // The id is asked from the entry itself. An entry that was read as another class would report
    // a different id, but its fields would then not match the values below.
    const unsigned long cid = criteria[0].getTagID();
    EXPECT_EQ(9, criteria[0].getint64(1, cid, 0));
    EXPECT_EQ("errors", criteria[0].getstring(2, 2, cid, 0));
    EXPECT_EQ(4, criteria[0].getint64(6, cid, 0));
    EXPECT_EQ(2, criteria[0].getint64(7, cid, 0));
    EXPECT_EQ("<LogMonitoring_ConditionsList name=\"errors\"/>", criteria[0].getstring(5, 8, cid, 0));

    std::vector<CNMessageBase>& templates = p.getlistobject(18, 33, pid, 0);
    ASSERT_EQ(1u, templates.size());
    const unsigned long tid = templates[0].getTagID();
    EXPECT_EQ(6, templates[0].getint64(10, tid, 0));
    EXPECT_EQ(3, templates[0].getint64(12, tid, 0));
    // Read access to an absent nested message still returns a usable object, whose fields read as
    // 0 or empty. A lost entity therefore shows as a wrong value in the next lines and not as a
    // crash.
    CNMessageBase& te = templates[0].getObjectAccessor(true, false, 1, 1, tid, 0, 18, 66);
    EXPECT_EQ(4, te.getint64(0, te.getTagID(), 0));
    EXPECT_EQ("System Logs", te.getstring(1, 1, te.getTagID(), 0));

    CNMessageBase& unc = p.getObjectAccessor(true, false, 24, 42, pid, 0, 18, 46);
    EXPECT_EQ(3, unc.getint64(0, unc.getTagID(), 0));
    EXPECT_EQ(12, unc.getint64(47, unc.getTagID(), 0));

    // Asked before the options are opened, because the object returned for reading does not tell
    // whether the element was there.
    ASSERT_TRUE(p.isSet(14, pid, 0));
    CNMessageBase& o = p.getObjectAccessor(true, false, 14, 29, pid, 0, 35, 46);
    const unsigned long oid = o.getTagID();
    EXPECT_EQ(1, o.getint64(1, oid, 0));
    EXPECT_EQ(10, o.getint64(2, oid, 0));
    EXPECT_EQ(20, o.getint64(4, oid, 0));
    EXPECT_EQ(1, o.getint64(11, oid, 0));
    EXPECT_EQ(5, o.getint64(15, oid, 0));
    EXPECT_EQ("analytics", o.getstring(16, 16, oid, 0));
    EXPECT_EQ("extract=all", o.getstring(20, 23, oid, 0));
    EXPECT_EQ(2, o.getint64(27, oid, 0));
    EXPECT_EQ(1, o.getint64(34, oid, 0));
    EXPECT_EQ(1, o.getint64(40, oid, 0));
    CNMessageBase& alert = o.getObjectAccessor(true, false, 32, 41, oid, 0, 18, 26);
    EXPECT_EQ(77, alert.getint64(0, alert.getTagID(), 0));
    CNMessageBase& subclients = o.getObjectAccessor(true, false, 23, 29, oid, 0, 35, 72);
    // The list is reached through two nested messages, the options and the subclient list, so this
    // also checks that a list two levels below the policy is written and read.
    std::vector<CNMessageBase>& scs = subclients.getlistobject(2, 2, subclients.getTagID(), 0);
    ASSERT_EQ(1u, scs.size());
    EXPECT_EQ(7, scs[0].getint64(0, scs[0].getTagID(), 0));
    CNMessageBase& cloud = o.getObjectAccessor(true, false, 26, 32, oid, 0, 35, 208);
    EXPECT_EQ(3, cloud.getint64(1, cloud.getTagID(), 0));
    EXPECT_EQ("https://policies.example/", cloud.getstring(3, 6, cloud.getTagID(), 0));
    // The credentials sit three levels below the policy: options, cloud policy, user. Each level
    // is addressed with the class id of the object that holds the field.
    CNMessageBase& creds = cloud.getObjectAccessor(true, false, 4, 10, cloud.getTagID(), 0, 20, 0);
    EXPECT_EQ("cloud-user", creds.getstring(1, 1, creds.getTagID(), 0));

    CNMessageBase& remote = p.getObjectAccessor(true, false, 41, 65, pid, 0, 35, 233);
    CNMessageBase& proxy = remote.getObjectAccessor(true, false, 1, 1, remote.getTagID(), 0, 18, 4);
    EXPECT_EQ(5, proxy.getint64(0, proxy.getTagID(), 0));
    EXPECT_EQ("proxy-5", proxy.getstring(1, 1, proxy.getTagID(), 0));
    CNMessageBase& user = remote.getObjectAccessor(true, false, 2, 2, remote.getTagID(), 0, 20, 0);
    EXPECT_EQ("monitor", user.getstring(1, 1, user.getTagID(), 0));
    // The counterpart of the search in the written text: the password is not readable there, yet
    // the reader gets it back in full, apostrophe included.
    EXPECT_STREQ("S3cret-remote'pw", user.getpstringobject(2, 5, user.getTagID(), 0).getPlainPassword().c_str());

    // The form meant for the log is checked separately, since it is made from the XML by another
    // function. The search is again for the start of the password, and the logged text is printed
    // if it is found.
    const std::string logged = logXML(xml);
    EXPECT_EQ(std::string::npos, logged.find("S3cret")) << logged;
}
