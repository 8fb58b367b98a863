// Tests of the message catalogue: the name hash, the class ids and field ids
// the callers rely on, and the checks that catch declaration slips.
#include "XmlTestSupport.h"

#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

using xmlmsg::Catalog;
using xmlmsg::nameHash24;

TEST(XmlCatalog, name_hash_is_the_24_bit_string_hash) {
    EXPECT_EQ(0x4CAB97u, nameHash24("alertId"));
    // Each step multiplies by 31 and adds the next character: 'i' is 105 and 'd' is 100, so 105 *
    // 31 + 100 = 3355, which is 0xD1B.
    EXPECT_EQ(0xD1Bu, nameHash24("id"));
    EXPECT_EQ(0u, nameHash24(""));
    // Long enough to need the cut to 24 bits: the last step is 4949470 * 31 + 100 = 153433670,
    // whose low 24 bits are 2438726. The entity tests below pass this number as a field id.
    EXPECT_EQ(2438726u, nameHash24("clientId"));
}

TEST(XmlCatalog, built_in_declarations_are_consistent) {
    // Declared first so that the test namespace goes through the same checks as the built-in ones.
    xmltest::declareTestNamespace();
    // ADD_FAILURE does not stop the test, so one run lists every problem found.
    for (const std::string& p : Catalog::problems()) ADD_FAILURE() << p;
    EXPECT_EQ(0, CNMessageBase::Initialize());
    XMLDecoder d;
    EXPECT_EQ(0, d.initialize());
}

struct ClassCase {
    int ns;
    int cls;
    const char* tag;
    // 0 means that no particular id is expected and the test then just asks for a nonzero one. In
    // the ids given below the top byte is the namespace number, as 0x14 is 20 in 0x148F63A6.
    unsigned long id;
};

TEST(XmlCatalog, classes_carry_the_ids_and_element_names_callers_compare) {
    const ClassCase cases[] = {
        {1, 0, "KRGui_GenericResp", 0x10003F0},
        {1, 168, "KRGui_AlertListReq", 0x10003E9},
        {18, 46, "KrEntities_GenericEntity", 311168122},
        {18, 127, "KrEntities_OperatingSystemEntity", 305873587},
        {18, 4, "KrEntities_ClientEntity", 0x122FD3AE},
        {20, 0, "Common_UserPassword", 0x148F63A6},
        {21, 243, "JobManager_SapHanaBkp", 0x15C35319},
        {22, 206, "Wla_WlaBackupInfo", 0x1689A8B6},
        {22, 422, "Wla_GenericResp", 0x16F2BE27},
        {30, 354, "App_JobErrorDecisionRuleList", 507272257},
        {30, 355, "App_WlaLevelJobErrorDecisionRule", 508012193},
        {30, 356, "App_WlaLevelJobErrorDecisionRuleList", 503681759},
        {30, 740, "App_CreatePseudoClientRequest", 0x1E0CCC6A},
        {30, 741, "App_CreatePseudoClientResponse", 0},
        {30, 1595, "App_GenericResp", 519224871},
        {35, 71, "LogMonitoring_LogMonitoringJobInfoList", 0},
        {35, 156, "LogMonitoring_LMSearchAlertReq", 0x23652B4B},
        {35, 135, "LogMonitoring_LMTemplate", 0x2378291B},
        {35, 233, "LogMonitoring_RemoteMonitor", 0x2308D214},
        {35, 209, "LogMonitoring_GlobalMonitoringPolicyListReq", 0x23A216E3},
        {35, 46, "LogMonitoring_DataCapturingOptions", 0x23A27E85},
        {18, 66, "KrEntities_TemplateEntity", 0x12F3A51D},
        {18, 74, "KrEntities_ProcessingInstructionInfo", 0x12454EA9},
        {14, 122, "DMSContentIndexing_CheckCredentialReq", 0x0E6558BF},
    };
    for (const ClassCase& c : cases) {
        // Built from the two numbers alone, so classes can be checked here without a C++ type of
        // their own.
        CNMessageBase m(c.ns, c.cls);
        EXPECT_STREQ(c.tag, m.getTagName()) << c.ns << "/" << c.cls;
        if (c.id) {
            EXPECT_EQ(c.id, m.getTagID()) << c.tag;
        }
        EXPECT_NE(0ul, m.getTagID()) << c.tag;
        // Both lookups must lead to the same declaration. If two classes shared an id, the lookup
        // by id could match just one of their element names.
        EXPECT_EQ(Catalog::findById(static_cast<uint32_t>(m.getTagID())),
                  Catalog::findByTag(c.tag));
    }
}

TEST(XmlCatalog, typed_classes_are_messages_of_their_class) {
    KRGui::GenericResp gui;
    KrEntities::GenericEntity entity;
    App::CreatePseudoClientRequest req;
    App::CreatePseudoClientResponse resp;
    EXPECT_EQ(0x10003F0ul, gui.getTagID());
    EXPECT_STREQ("KrEntities_GenericEntity", entity.getTagName());
    EXPECT_EQ(30, req.getNamespaceNo());
    EXPECT_EQ(740, req.getClassNo());
    EXPECT_EQ(741, resp.getClassNo());
    // Copies keep the class and the values.
    entity.setint64(17, 47, 9, entity.getTagID(), 2438726);
    // The value must arrive in the copy together with the class, since the read below uses the
    // copy's own class id.
    KrEntities::GenericEntity copy(entity);
    EXPECT_EQ(9, copy.getint64(47, copy.getTagID(), 2438726));
}

struct FieldCase {
    int fieldNo;
    int slotNo;
    unsigned long fieldId;
};

TEST(XmlCatalog, generic_entity_fields_answer_to_their_numbers_slots_and_ids) {
    const FieldCase cases[] = {
        {0, 0, 12041062},  {1, 1, 1107017},     {17, 47, 2438726},  {25, 73, 9057711},
        {14, 38, 12057227}, {92, 224, 16646809},
    };
    KrEntities::GenericEntity e;
    const unsigned long cid = e.getTagID();
    // Counts up before each use, so the six fields get 101 to 106 and a read that lands on a field
    // set earlier returns the wrong number.
    int64_t v = 100;
    for (const FieldCase& c : cases) {
        e.setint64(c.fieldNo, c.slotNo, ++v, cid, c.fieldId);
        // isSet is asked by field number and getint64 by slot, so both numberings are tied to the
        // same field id.
        EXPECT_TRUE(e.isSet(c.fieldNo, cid, c.fieldId)) << c.fieldId;
        EXPECT_EQ(v, e.getint64(c.slotNo, cid, c.fieldId)) << c.fieldId;
    }
    e.setstring(15, 39, "File System", cid, 11169868);
    EXPECT_EQ("File System", e.getstring(15, 39, cid, 11169868));
}

TEST(XmlCatalog, check_reports_declaration_slips) {
    using namespace xmlmsg::decl;
    xmlmsg::NamespaceDecl bad{251, "XmlBad", {}};
    // Field number 1 is used for "a" and "b", the name "a" for numbers 1 and 2, and the last name
    // contains spaces: three separate slips in one class.
    bad.classes.push_back({0, 1, "Twice", 0, nullptr,
                           {fInt(1, "a"), fStr(1, "b"), fInt(2, "a"), fInt(3, "not a name")},
                           {}});
    // Repeats class number 1 under another name, so the clash is in the number alone.
    bad.classes.push_back({0, 1, "SameNumber", 0, nullptr, {}, {}});
    std::vector<std::string> problems = Catalog::check(bad);
    // Looks for a piece of text in any reported problem, so the order of the reports and further
    // ones do not matter.
    auto mentions = [&](const char* text) {
        for (const std::string& p : problems)
            if (p.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(mentions("number declared twice"));
    EXPECT_TRUE(mentions("name declared twice"));
    EXPECT_TRUE(mentions("not an XML name"));
    EXPECT_TRUE(mentions("class number declared twice"));
    // Checking adds nothing.
    EXPECT_EQ(nullptr, Catalog::find(251, 1));
}
