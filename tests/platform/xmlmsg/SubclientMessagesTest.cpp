// The message classes the subclient interface holds: each round-trips the
// fields it touches through XML text, and a password in a nested user
// account is never in clear in the serialised text nor in its log rendering.
#include "XmlTestSupport.h"

#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace xmltest;

namespace {

// The apostrophe sends a character that XML also uses as a quote through every password round
// trip, so a quoting slip shows up as a changed password.
const char* kClear = "s3cr3t-O'Brien";
const unsigned long kAccountId = 0;  // Common::UserPassword, addressed without a class check

// Accessors take this hash besides the numbers, so a call names its field both by position and by
// name. It is computed from the readable name here, where XmlCatalogTest.cpp passes some of the
// hashes as plain numbers.
unsigned long id(const char* name) { return xmlmsg::nameHash24(name); }

// Fills a nested user account (user name (1, 1), password (2, 5)).
void fillAccount(CNMessageBase& account, const char* user) {
    // Numbers come in the order field number, then slot number, then value, class id and field id.
    // The two numbers can differ, as with the password's field 2 in slot 5.
    account.setstring(1, 1, user, kAccountId, id("userName"));
    // The 1 after the value is the requested encryption type. It decides the form written to XML,
    // while the message in memory still gives the password back in clear.
    account.setpstringobject(2, 5, bstring(kClear), 1, kAccountId, id("password"));
}
// "user/password" of a nested user account.
std::string accountText(const CNMessageBase& account) {
    // The temporary password object lives until the whole expression ends, so the pointer from
    // c_str() is still valid while its text is appended to the string.
    return account.getstring(1, 1, kAccountId, id("userName")) + "/" +
           account.getpstringobject(2, 5, kAccountId, id("password")).getPlainPassword().c_str();
}

// One row of the round-trip table. The same read function runs on the built message and on the one
// parsed from its XML, so one expected text serves for both and any difference between them must
// come from writing or parsing.
struct Case {
    const char* name;
    // Hands over a new message that the caller owns, so no row shares state with another.
    std::function<std::unique_ptr<CNMessageBase>()> build;
    // What a reader finds in the message read back, as one text.
    std::function<std::string(CNMessageBase&)> read;
    const char* expected;
    // Adds the checks that a mask appears in the log rendering and that a rendering made from the
    // message itself hides the password. The search for the clear password in the XML runs for
    // rows without one too.
    bool hasPassword;
};

}  // namespace

class SubclientMessages : public XmlFixture {};

// Each row is built, read, written, searched for the clear password, parsed and read again. A new
// message class is covered by adding a row here and, for its numbers, one in the next test.
TEST_F(SubclientMessages, each_class_round_trips_its_fields_and_hides_its_passwords) {
    const Case cases[] = {
        {"VirtualServer::VMSubClientEntity",
         [] {
             auto m = std::make_unique<VirtualServer::VMSubClientEntity>();
             VirtualServer::VMEntity vm;
             const unsigned long vmId = vm.getTagID();
             vm.setstring(2, 2, "vm-01", vmId, id("name"));
             // The last two arguments are the namespace and class number of the nested object,
             // just as 20 and 0 stand for Common_UserPassword. The returned reference points into
             // vm, so setting a field on it fills vm itself.
             vm.getObjectAccessor(true, true, 4, 4, vmId, id("credentialRef"), 26, 9002)
                 .setint64(1, 1, 77, 0, id("credentialId"));
             vm.setint64(5, 5, 12, vmId, id("credentialAssocId"));
             fillAccount(vm.getObjectAccessor(true, true, 10, 25, vmId, id("guestCredentials"), 20, 0), "guest");
             // Left without any field on purpose of the list check: an element with nothing set
             // must still be written and come back as a second entry, which the reader shows as
             // "[unnamed]".
             VirtualServer::VMEntity unnamed;
             m->getlistobject(1, 1, m->getTagID(), id("children"), true).push_back(vm);
             // The list is fetched a second time with the same arguments. It has to be the list
             // that already holds vm, or the expected text would lack its first entry.
             m->getlistobject(1, 1, m->getTagID(), id("children"), true).push_back(unnamed);
             return std::unique_ptr<CNMessageBase>(std::move(m));
         },
         [](CNMessageBase& m) {
             std::string s;
             for (CNMessageBase& vm : m.getlistobject(1, 1, m.getTagID(), id("children"))) {
                 const unsigned long vmId = vm.getTagID();
                 // isSet tells a field that was never set from one set to an empty text, and it
                 // takes the field number without a slot. The check comes first so that nested
                 // objects are not asked for on an entry that has none.
                 if (!vm.isSet(2, vmId, id("name"))) {
                     s += "[unnamed]";
                     continue;
                 }
                 // getstring takes field number and slot, but getint64 takes the slot alone. For
                 // the first entry the pieces join to "vm-01 77 12 guest/" plus the password, and
                 // "[unnamed]" follows without a space.
                 s += vm.getstring(2, 2, vmId, id("name")) + " " +
                      std::to_string(vm.getObjectAccessor(false, false, 4, 4, vmId, id("credentialRef"), 26, 9002)
                                         .getint64(1, 0, id("credentialId"))) +
                      " " + std::to_string(vm.getint64(5, vmId, id("credentialAssocId"))) + " " +
                      accountText(vm.getObjectAccessor(false, false, 10, 25, vmId, id("guestCredentials"), 20, 0));
             }
             return s;
         },
         "vm-01 77 12 guest/s3cr3t-O'Brien[unnamed]", true},
        {"App::ValidationApp",
         [] {
             auto m = std::make_unique<App::ValidationApp>();
             App::VmGuestScript script;
             const unsigned long sId = script.getTagID();
             script.getObjectAccessor(true, true, 2, 2, sId, id("credentialRef"), 26, 9002)
                 .setint64(1, 1, 5, 0, id("credentialId"));
             script.setint64(3, 3, 9, sId, id("credentialAssocId"));
             fillAccount(script.getObjectAccessor(true, true, 8, 17, sId, id("guestCredentials"), 20, 0), "runner");
             // Field 4 sits in slot 10 here. The script goes into the list after its nested
             // account is filled, so the list entry holds the finished account.
             m->getlistobject(4, 10, m->getTagID(), id("guestScripts"), true).push_back(script);
             return std::unique_ptr<CNMessageBase>(std::move(m));
         },
         [](CNMessageBase& m) {
             std::string s;
             for (CNMessageBase& sc : m.getlistobject(4, 10, m.getTagID(), id("guestScripts")))
                 s += std::to_string(sc.getint64(3, sc.getTagID(), id("credentialAssocId"))) + " " +
                      accountText(sc.getObjectAccessor(false, false, 8, 17, sc.getTagID(), id("guestCredentials"),
                                                       20, 0));
             return s;
         },
         "9 runner/s3cr3t-O'Brien", true},
        {"App::DbDumpConfig",
         [] {
             auto m = std::make_unique<App::DbDumpConfig>();
             // Here the account hangs directly on the root message, without a list between them,
             // so masking is also tried one level higher than in the rows above.
             fillAccount(m->getObjectAccessor(true, true, 7, 13, m->getTagID(), id("dbCredentials"), 20, 0), "dba");
             return std::unique_ptr<CNMessageBase>(std::move(m));
         },
         [](CNMessageBase& m) {
             return accountText(m.getObjectAccessor(false, false, 7, 13, m.getTagID(), id("dbCredentials"), 20, 0));
         },
         "dba/s3cr3t-O'Brien", true},
        {"App::DatabaseArchiveOptions",
         [] {
             auto m = std::make_unique<App::DatabaseArchiveOptions>();
             fillAccount(m->getObjectAccessor(true, true, 4, 4, m->getTagID(), id("archiveUser"), 20, 0), "arch");
             // Both accounts have the same password but different user names. Swapped or merged
             // accounts would therefore show in the names, as "cat" where "arch" is expected.
             fillAccount(m->getObjectAccessor(true, true, 5, 5, m->getTagID(), id("catalogUser"), 20, 0), "cat");
             return std::unique_ptr<CNMessageBase>(std::move(m));
         },
         [](CNMessageBase& m) {
             return accountText(m.getObjectAccessor(false, false, 4, 4, m.getTagID(), id("archiveUser"), 20, 0)) +
                    " " + accountText(m.getObjectAccessor(false, false, 5, 5, m.getTagID(), id("catalogUser"), 20, 0));
         },
         "arch/s3cr3t-O'Brien cat/s3cr3t-O'Brien", true},
        {"App::FileTypesAndExtensionsReq",
         [] {
             auto m = std::make_unique<App::FileTypesAndExtensionsReq>();
             // The ampersand and angle brackets must be escaped in the XML and come back as plain
             // characters. Unescaped, they would break the text or be taken for markup.
             m->getliststring(1, 1, m->getTagID(), id("fileTypes"), true) = {"Audio", "Office & <docs>"};
             return std::unique_ptr<CNMessageBase>(std::move(m));
         },
         [](CNMessageBase& m) {
             std::string s;
             // A semicolon after every item makes the item borders visible, so a list that came
             // back joined or with an extra empty item gives a different text.
             for (const std::string& t : m.getliststring(1, 1, m.getTagID(), id("fileTypes"))) s += t + ";";
             return s;
         },
         "Audio;Office & <docs>;", false},
        {"App::FileTypesAndExtensionsResp",
         [] {
             auto m = std::make_unique<App::FileTypesAndExtensionsResp>();
             App::ExtensionListForFileType entry;
             entry.setstring(1, 1, "Audio", entry.getTagID(), id("fileType"));
             entry.getliststring(2, 5, entry.getTagID(), id("extensions"), true) = {"mp3", "wav"};
             // The copy must bring along the string list inside the entry and not just its plain
             // fields, otherwise the expected "mp3,wav," would be missing.
             App::ExtensionListForFileType copy(entry);  // appended as a copy, as the interface does
             m->getlistobject(1, 1, m->getTagID(), id("fileTypeList"), true).push_back(copy);
             return std::unique_ptr<CNMessageBase>(std::move(m));
         },
         [](CNMessageBase& m) {
             std::string s;
             for (CNMessageBase& e : m.getlistobject(1, 1, m.getTagID(), id("fileTypeList"))) {
                 s += e.getstring(1, 1, e.getTagID(), id("fileType")) + ":";
                 for (const std::string& x : e.getliststring(2, 5, e.getTagID(), id("extensions"))) s += x + ",";
             }
             return s;
         },
         "Audio:mp3,wav,", false},
        {"App::SetContentGroupsReq", [] { return std::unique_ptr<CNMessageBase>(new App::SetContentGroupsReq()); },
         [](CNMessageBase& m) { return std::string(m.getTagName()); }, "App_SetContentGroupsReq", false},
        {"App::GenericResp",
         [] {
             auto m = std::make_unique<App::GenericResp>();
             // Set in hexadecimal but expected in decimal: 0x230006ed is 587202560 + 1773 =
             // 587204333.
             m->setint64(1, 1, 0x230006ed, m->getTagID(), id("errorCode"));
             m->setstring(2, 2, "no rights", m->getTagID(), id("errorMessage"));
             return std::unique_ptr<CNMessageBase>(std::move(m));
         },
         [](CNMessageBase& m) {
             return std::to_string(m.getint64(1, m.getTagID(), id("errorCode"))) + " " +
                    m.getstring(2, 2, m.getTagID(), id("errorMessage"));
         },
         "587204333 no rights", false},
        {"App::BackupSetInfo",
         [] {
             auto m = std::make_unique<App::BackupSetInfo>();
             App::SubClientInfo sc;
             // A reference into sc, so the entity has to be filled before sc is copied into the
             // list below. Later changes would reach sc but not that copy.
             CNMessageBase& entity = sc.getObjectAccessor(true, true, 1, 1, sc.getTagID(), id("subClientEntity"), 18, 10);
             // The value is 2^32 + 5, so an id cut to 32 bits anywhere on the way would come back
             // as 5. Field and slot 0 are ordinary numbers here, not a sign for "no field".
             entity.setint64(0, 0, 4294967301LL, 0, id("subclientId"));
             entity.setstring(1, 1, "default", 0, id("subclientName"));
             App::SubClientContents path;
             path.setstring(1, 1, "C:\\Users\\O'Brien", path.getTagID(), id("path"));
             // The lists are filled from the inside out: the path goes into sc first, then sc into
             // the message, because each push_back stores the state of that moment.
             sc.getlistobject(9, 12, sc.getTagID(), id("content"), true).push_back(App::SubClientContents(path));
             m->getlistobject(6, 6, m->getTagID(), id("subClientList"), true).push_back(App::SubClientInfo(sc));
             return std::unique_ptr<CNMessageBase>(std::move(m));
         },
         [](CNMessageBase& m) {
             std::string s;
             for (CNMessageBase& sc : m.getlistobject(6, 6, m.getTagID(), id("subClientList"))) {
                 CNMessageBase& e = sc.getObjectAccessor(false, false, 1, 1, sc.getTagID(), id("subClientEntity"), 18, 10);
                 s += std::to_string(e.getint64(0, 0, id("subclientId"))) + " " +
                      e.getstring(1, 1, 0, id("subclientName"));
                 // A space goes before each path, so one path gives "4294967301 default
                 // C:\Users\O'Brien" with single backslashes in the actual text.
                 for (CNMessageBase& c : sc.getlistobject(9, 12, sc.getTagID(), id("content")))
                     s += " " + c.getstring(1, 1, c.getTagID(), id("path"));
             }
             return s;
         },
         "4294967301 default C:\\Users\\O'Brien", false},
    };
    for (const Case& c : cases) {
        // Adds the class name to any failure below, since the checks are shared by all rows.
        SCOPED_TRACE(c.name);
        std::unique_ptr<CNMessageBase> m = c.build();
        // Reading before writing separates the causes: a failure here lies in the row's own build
        // or read function or in the accessors, not in the XML.
        EXPECT_EQ(c.expected, c.read(*m)) << "before writing";
        std::string xml;
        // A failed ASSERT leaves the whole test, so the rows after it do not run.
        ASSERT_EQ(0, m->serialize(xml));
        EXPECT_EQ(std::string::npos, xml.find(kClear)) << xml;
        EXPECT_EQ(std::string::npos, logXML(xml).find(kClear));
        if (c.hasPassword) {
            // Finding no clear password would also hold if the field were dropped, so the mask
            // itself has to be present.
            EXPECT_NE(std::string::npos, logXML(xml).find("password=\"******\"")) << logXML(xml);
            // With an empty text the rendering is made from the message, which holds the password
            // in clear, unlike the XML where it is already encrypted.
            EXPECT_EQ(std::string::npos, logXML("", m.get()).find(kClear));
        }
        XMLDecoder decoder;
        // The decoder is not told the class and has to find it from the root element. The
        // unique_ptr takes over the returned message, and a null result means the text could not
        // be read.
        std::unique_ptr<CNMessageBase> back(decoder.unSerialize(xml));
        ASSERT_NE(nullptr, back) << xml;
        EXPECT_EQ(m->getTagID(), back->getTagID());
        EXPECT_EQ(c.expected, c.read(*back)) << xml;
    }
    EXPECT_TRUE(xmlmsg::Catalog::problems().empty());
}

TEST_F(SubclientMessages, classes_carry_their_namespace_and_class_numbers) {
    // The typed objects are stored as plain CNMessageBase values, so the numbers must live in the
    // base part and survive the loss of the derived type.
    struct Number {
        CNMessageBase message;
        int ns, cls;
        const char* tag;
    } numbers[] = {
        {VirtualServer::VMSubClientEntity(), 26, 54, "VirtualServer_VMSubClientEntity"},
        {App::ValidationApp(), 30, 2559, "App_ValidationApp"},
        {App::DbDumpConfig(), 30, 2236, "App_DbDumpConfig"},
        {App::DatabaseArchiveOptions(), 30, 437, "App_DatabaseArchiveOptions"},
        {App::FileTypesAndExtensionsReq(), 30, 947, "App_FileTypesAndExtensionsReq"},
        {App::FileTypesAndExtensionsResp(), 30, 380, "App_FileTypesAndExtensionsResp"},
        {App::ExtensionListForFileType(), 30, 379, "App_ExtensionListForFileType"},
        {App::SetContentGroupsReq(), 30, 948, "App_SetContentGroupsReq"},
        {App::GenericResp(), 30, 1595, "App_GenericResp"},
        {App::BackupSetInfo(), 30, 289, "App_BackupSetInfo"},
        {App::SubClientInfo(), 30, 27, "App_SubClientInfo"},
        {App::SubClientContents(), 30, 83, "App_SubClientContents"},
    };
    for (const Number& n : numbers) {
        EXPECT_EQ(n.ns, n.message.getNamespaceNo()) << n.tag;
        EXPECT_EQ(n.cls, n.message.getClassNo()) << n.tag;
        // Compares the characters of the two names, not their addresses.
        EXPECT_STREQ(n.tag, n.message.getTagName());
    }
}
