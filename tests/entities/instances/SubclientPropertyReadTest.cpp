// Subclient property reads on a real database: delivery to the default and
// to a refused remote caller, the dirty mark, the client facts, the Skiff
// drive user, the shadow-copy flag, version-5 passwords offered in the
// strong form (plain, and inside the virtual-machine content, dump and
// archive messages), the credentials behind association properties and
// those filled into content messages, and getProperty through a subclient
// policy and as of a time.
#include "../../support/TestDatabase.h"
#include "../../support/TestPasswordKey.h"
#include "../PropertyTestSupport.h"

#include "foundation/AppConstants.h"
#include "db/layer/DBcodes.h"
#include "entities/instances/SCInterfaceDB.h"
#include "event/EvLog.h"
#include "xmlmsg/Messages.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Returns an untyped pointer, so the caller must cast it to the interface that belongs to the
// code. The fixture casts code 8 to SCInterface and owns the object from then on.
extern "C" void* getLibraryInterface(int code);

namespace {

using proptest::Collected;

// Records updates too.
class WithUpdates : public Collected {
public:
    // Keeps updates apart from the ordinary deliveries that Collected records, so a test can
    // compare the stored value with the one offered in its place. A second update of the same name
    // would replace the first.
    int getPropertiesCallbackUpdate(std::string name, unsigned long, std::string value, unsigned long,
                                    bool) override {
        updates[name] = value;
        return 0;
    }
    std::map<std::string, std::string> updates;
};

// Most tests read subclient 21 on client 4 and vary the caller, the time or the stored properties.
// Client 6 with subclient 40 serves as the NAS counterpart.
class SubclientPropertyRead : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sc.reset(static_cast<SCInterface*>(getLibraryInterface(8)));
        // The caller's identity is set through members of the concrete class, so the interface is
        // cast down once. This pointer owns nothing; sc keeps the object alive.
        db = dynamic_cast<SCInterfaceDB*>(sc.get());
        // Client 4 (release 14) and client 6 (release 15, a NAS system);
        // subclient 21 under policy 30; the remote caller 3 is refused on
        // client 4.
        sql("INSERT INTO simOperatingSystem (id, Name, Type, Version) VALUES (1, 'Win', 'Windows', '10'),"
            " (2, 'Filer', 'nas', '9');"
            "INSERT INTO APP_Client (id, name, net_hostname, simOperatingSystemId, releaseId) VALUES"
            " (3, 'remote-host', 'h3', 1, 14), (4, 'c4', 'h4', 1, 14), (6, 'c6', 'h6', 2, 15);"
            "INSERT INTO AppAccessRule (remoteClientId, clientId, accessType) VALUES (3, 4, 0);"
            "INSERT INTO APP_CredProps (id, tableId, attrUserName, attrPwdName, flags) VALUES"
            " (1, 61, 'Secret User', 'Secret Password', 16);"
            "INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName) VALUES"
            " (21, 4, 33, 1, 22, 'sc'), (30, 4, 33, 1, 22, 'policy'), (40, 6, 33, 1, 23, 'nas');"
            "INSERT INTO UMUsers (id, name, userGuid) VALUES (5, 'drive', 'GUID-5')");
        prop(21, "Plain", "p");
        // This pair matches the attribute names in the APP_CredProps row above, which makes both
        // names sensitive. Plain is in no such row and reaches a refused caller too.
        prop(21, "Secret User", "u");
        prop(21, "Secret Password", "pw");
        prop(21, "Associated subclient Policy", "30");
        prop(21, "Use VSS Enabled", "1");
        // A retired value, valid from 50 to 150. It may appear only in reads as of a time within
        // that span.
        prop(21, "Old", "gone", 50, 150);
        prop(30, "From Policy", "pv");
        prop(40, "Plain", "nas");
        // Created after the APP_CredProps row is in place. Tests that add further rows to that
        // table build this object again afterwards.
        access.reset(new proptest::InstalledAccess());
    }
    // Inserts one property row. With the default times it was created at 100 and is still current;
    // a non-zero modified makes it a retired one.
    void prop(int owner, const std::string& name, const std::string& value, long created = 100,
              long modified = 0) {
        auto q = [](std::string t) {
            // Doubles each apostrophe for the SQL literal. In x'y the one at position 1 becomes
            // two and the search resumes at 3, past both; resuming any earlier would find the same
            // pair again and never end.
            for (size_t i = t.find('\''); i != std::string::npos; i = t.find('\'', i + 2)) t.insert(i, 1, '\'');
            return t;
        };
        sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES (" +
            std::to_string(owner) + ", '" + q(name) + "', 1, '" + q(value) + "', " + std::to_string(created) + ", " +
            std::to_string(modified) + ")");
    }
    // getProperties as the given remote caller, updates included.
    WithUpdates readAs(unsigned long remote, unsigned long subclientId = 21) {
        // Both caller fields stay set on the shared object after the call, so a test that changes
        // callers must set them again for each read, as is done here.
        db->m_remoteClientId = remote;
        db->m_remoteConnectionStr = proptest::kConnection;
        WithUpdates got;
        EXPECT_EQ(0u, sc->getProperties(subclientId, 0, err, &got, nullptr)) << err;
        return got;
    }
    std::unique_ptr<SCInterface> sc;
    SCInterfaceDB* db = nullptr;
    std::unique_ptr<proptest::InstalledAccess> access;
    std::string err;
};

// The exact list of names also fixes the order: stored properties first, then the facts worked out
// about the client. Old is missing because it is retired, and From Policy because this read does
// not merge in the properties of policy 30. For caller 3 the two Secret names drop out and nothing
// else changes.
TEST_F(SubclientPropertyRead, default_and_refused_callers) {
    const struct {
        const char* what;
        unsigned long remote;
        const char* names;
    } cases[] = {
        {"default caller", 2,
         "Plain,Secret User,Secret Password,Associated subclient Policy,Use VSS Enabled,"
         "Client Release ID,Client ID,Is NAS Client,Use Shadow Copy"},
        {"refused remote caller", 3,
         "Plain,Associated subclient Policy,Use VSS Enabled,Client Release ID,Client ID,Is NAS Client,"
         "Use Shadow Copy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db->m_remoteClientId = c.remote;
        db->m_remoteConnectionStr = proptest::kConnection;
        // The log is captured at level 10 so that detailed messages are included in the check for
        // the password value below.
        platform::EvLogCapture cap(10);
        Collected got;
        ASSERT_EQ(0u, sc->getProperties(21, 0, err, &got, nullptr)) << err;
        EXPECT_EQ(c.names, got.names());
        EXPECT_EQ("14", got.value("Client Release ID"));
        EXPECT_EQ("4", got.value("Client ID"));
        EXPECT_EQ("0", got.value("Is NAS Client"));
        EXPECT_EQ("1", got.value(KR_USE_SHADOW_COPY));
        EXPECT_FALSE(cap.contains("[pw]")) << "a sensitive value never reaches the log";
    }
}

// With no time given, the backup set's mark decides the moment of the read: a mark of 120 reads as
// of 119, where Old is still valid and Late does not exist yet.
TEST_F(SubclientPropertyRead, dirty_mark_and_given_time) {
    prop(21, "Late", "l", 300);
    sql("INSERT INTO APP_BackupSetProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
        "(22, 'Subclient Dirty', 1, '120', 1, 0)");
    // Plain was created at 100, Old lived from 50 to 150, Late was created at 300.
    const struct {
        // At 200 Old has ended and Late has yet to begin, so neither shows. Had the mark been
        // applied there too, Old would have come back.
        long refTime;
        bool old, late;
    } cases[] = {
        {0, true, false},    // as of 119, the mark minus one
        {200, false, false}, // a given time ignores the mark
        {400, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refTime);
        Collected got;
        ASSERT_EQ(0u, sc->getProperties(21, c.refTime, err, &got, nullptr)) << err;
        EXPECT_EQ("p", got.value("Plain"));
        EXPECT_EQ(c.old ? "gone" : "<none>", got.value("Old"));
        EXPECT_EQ(c.late ? "l" : "<none>", got.value("Late"));
    }
    // A mark of 0 counts as no mark. The read then takes the current rows, so Late appears and Old
    // is gone.
    sql("UPDATE APP_BackupSetProp SET attrVal = '0'");
    Collected got;
    ASSERT_EQ(0u, sc->getProperties(21, 0, err, &got, nullptr)) << err;
    EXPECT_EQ("l", got.value("Late"));
    EXPECT_EQ("<none>", got.value("Old"));
}

// Subclient 40 differs from 21 in several ways at once: a NAS client, release 15, no policy and no
// VSS property. The second half therefore changes the release alone.
TEST_F(SubclientPropertyRead, nas_client_release_15_and_no_policy_get_no_shadow_copy) {
    Collected got;
    ASSERT_EQ(0u, sc->getProperties(40, 0, err, &got, nullptr)) << err;
    EXPECT_EQ("1", got.value("Is NAS Client"));
    EXPECT_EQ("15", got.value("Client Release ID"));
    EXPECT_EQ("<none>", got.value(KR_USE_SHADOW_COPY));
    // Subclient 21 keeps its policy and its VSS setting, so the flag can vanish only because of
    // the release.
    sql("UPDATE APP_Client SET releaseId = 15 WHERE id = 4");
    Collected second;
    ASSERT_EQ(0u, sc->getProperties(21, 0, err, &second, nullptr)) << err;
    EXPECT_EQ("<none>", second.value(KR_USE_SHADOW_COPY));
}

// The stored id is looked up in UMUsers and the user's GUID is delivered as an extra property.
TEST_F(SubclientPropertyRead, skiff_drive_user) {
    prop(21, "Skiff Drive User Id", "5");
    Collected got;
    ASSERT_EQ(0u, sc->getProperties(21, 0, err, &got, nullptr)) << err;
    EXPECT_EQ("GUID-5", got.value("Skiff Drive User GUID"));
    // No user has id 77. Unlike a dangling credential association, which is merely logged, this
    // makes the whole read answer 100 with an error text.
    sql("UPDATE APP_SubClientProp SET attrVal = '77' WHERE attrName = 'Skiff Drive User Id'");
    Collected dangling;
    EXPECT_EQ(100u, sc->getProperties(21, 0, err, &dangling, nullptr));
    EXPECT_FALSE(err.empty());
}

TEST_F(SubclientPropertyRead, client_fact_failure_stands_after_the_skiff_user) {
    // The client facts fail (the fifth open is theirs), the Skiff user is
    // read, and the read still reports the failure.
    prop(21, "Skiff Drive User Id", "5");
    Collected got;
    // The count starts here and depends on how many cursors the read opens before the client
    // facts. A change that adds or drops an earlier open moves the fault to another step, and this
    // number must follow.
    krdb::DBfault::failNth(krdb::DBfault::Open, 5);
    // The lookup of the Skiff user succeeds after the failure, so its good result must not replace
    // the earlier error code. What was read before and after the fault is still delivered.
    EXPECT_EQ(static_cast<unsigned int>(DB_ERR_INJECTED), sc->getProperties(21, 0, err, &got, nullptr));
    EXPECT_EQ("p", got.value("Plain"));
    EXPECT_EQ("<none>", got.value("Client ID"));
    EXPECT_EQ("GUID-5", got.value("Skiff Drive User GUID"));
}

TEST_F(SubclientPropertyRead, version5_passwords_are_offered_in_the_strong_form) {
    // The key must be in place before a password is stored or read back, so it comes first and
    // lives until the end of the test.
    TestPasswordKey key;
    const std::string legacy = TestPasswordKey::stored("node pass", KRPassword::ENC_LEGACY5);
    sql("UPDATE APP_SubClientProp SET attrVal = '" + legacy + "' WHERE attrName = 'Secret Password'");
    // Holds the same stored text as Secret Password but is named in no APP_CredProps row, so both
    // callers are offered its conversion. Any difference between the two names then comes from the
    // access check alone.
    prop(21, "Other password", legacy);
    const struct {
        unsigned long remote;
        bool secretOffered;
    } cases[] = {{2, true}, {3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote);
        WithUpdates got = readAs(c.remote);
        ASSERT_EQ(1u, got.updates.count("Other password"));
        EXPECT_EQ("node pass", TestPasswordKey::clear(got.updates["Other password"]));
        EXPECT_EQ(c.secretOffered, got.updates.count("Secret Password") == 1)
            << "a name withheld from the caller is not offered as an update either";
    }
}

// The message accessors take a field's number together with a hash of its name. Writers and
// readers here both go through this function, so the two always agree.
uint32_t fid(const char* name) { return xmlmsg::nameHash24(name); }

// Fills an account (user name and password message) with a password in the given form.
void fill(CNMessageBase& account, const std::string& user, const std::string& password, int form) {
    // Account messages keep the user name in field 1 and the password in field 2; the helpers that
    // read accounts back rely on the same numbers.
    account.setstring(1, 1, user, 0, fid("userName"));
    account.setpstringobject(2, 2, bstring(password), form, 0, fid("password"));
}

// Gives the text form in which a message is stored as a property value.
std::string text(const CNMessageBase& m) {
    std::string out;
    EXPECT_EQ(0, m.serialize(out));
    return out;
}

// The forms of the passwords of the accounts in the fields of a message read
// from text ("S" strong, "5" version 5, "-" no password), each followed by
// the clear text: "S:pw 5:old".
std::string forms(CNMessageBase&& m, const std::string& value,
                  const std::vector<std::pair<int, const char*>>& fields) {
    // The caller passes an empty message of the expected type, and the text is read into it. Text
    // that does not read gives a marker no expected value contains, so the comparison fails with a
    // clear message.
    if (m.unserialize(value) != 0) return "<unreadable>";
    std::string s;
    for (const auto& field : fields) {
        // An account that is absent is read as one with an empty password. With only the catalog
        // user set, the archive fields therefore give "-: S:cat pw": a dash, the colon and no
        // clear text for the first.
        CNMessageBase& a = m.getObjectAccessor(false, false, field.first, field.first, 0, fid(field.second), 20, 0);
        pstring pw = a.getpstringobject(2, 2, 0, fid("password"));
        s += std::string(s.empty() ? "" : " ") +
             (pw.empty() ? "-" : pw.getEncryptionType() == Annotation::PASSWORD_ENCRYPT_STRONG ? "S" : "5") + ":" +
             pw.getPlainPassword().c_str();
    }
    return s;
}

TEST_F(SubclientPropertyRead, passwords_inside_the_dump_and_archive_messages_are_offered_in_the_strong_form) {
    TestPasswordKey key;
    // The messages mark a password's form with the Annotation constants, while passwords stored
    // directly as property values use those of KRPassword.
    const int legacy = Annotation::PASSWORD_ENCRYPT_LEGACY5;
    App::DbDumpConfig dump;
    fill(dump.getObjectAccessor(true, true, 7, 7, 0, fid("dbCredentials"), 20, 0), "dba", "dump pw", legacy);
    // Another field is filled so that the message has content and lacks nothing but the
    // credentials.
    App::DbDumpConfig dumpWithout;
    dumpWithout.setstring(1, 1, "/dumps", 0, fid("dumpPath"));
    App::DatabaseArchiveOptions archive;
    fill(archive.getObjectAccessor(true, true, 4, 4, 0, fid("archiveUser"), 20, 0), "arch", "arch pw", legacy);
    fill(archive.getObjectAccessor(true, true, 5, 5, 0, fid("catalogUser"), 20, 0), "cat", "cat pw", legacy);
    App::DatabaseArchiveOptions catalogOnly;
    fill(catalogOnly.getObjectAccessor(true, true, 5, 5, 0, fid("catalogUser"), 20, 0), "cat", "cat pw", legacy);
    App::DatabaseArchiveOptions archiveWithout;
    archiveWithout.setint64(1, 1, 3, 0, fid("archiveMode"));
    const std::string dumpName = "DB Dump Config", archiveName = "Oracle DB Archive Config Options XML";
    const std::vector<std::pair<int, const char*>> dumpFields{{7, "dbCredentials"}};
    const std::vector<std::pair<int, const char*>> archiveFields{{4, "archiveUser"}, {5, "catalogUser"}};
    // The two kinds differ when no password is inside: a dump configuration is still offered, with
    // its text unchanged, while archive options are not offered at all. Text that does not read is
    // offered for neither, and the read itself still succeeds.
    const struct {
        const char* what;
        // Refers to the two strings above, which must outlive the table. The choice of message
        // type further down compares against the same names.
        const std::string& name;
        std::string stored;
        const char* offered;  // the forms in the update, "<none>" without one, "<as stored>"
    } cases[] = {
        {"dump with a password", dumpName, text(dump), "S:dump pw"},
        {"dump without one: offered as stored", dumpName, text(dumpWithout), "<as stored>"},
        {"dump that does not read", dumpName, "<App_DbDumpConfig", "<none>"},
        {"archive with both", archiveName, text(archive), "S:arch pw S:cat pw"},
        {"archive with the catalog user only", archiveName, text(catalogOnly), "-: S:cat pw"},
        {"archive without passwords", archiveName, text(archiveWithout), "<none>"},
        {"archive that does not read", archiveName, "not xml", "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the row of the previous case, so that the name has a single current value in
        // each round.
        sql("DELETE FROM APP_SubClientProp WHERE componentNameId = 21 AND attrName = '" + c.name + "'");
        prop(21, c.name, c.stored);
        platform::EvLogCapture log;
        WithUpdates got;
        ASSERT_EQ(0u, sc->getProperties(21, 0, err, &got, nullptr)) << err;
        EXPECT_EQ(c.stored, got.value(c.name)) << "delivered as stored first";
        const auto u = got.updates.find(c.name);
        // The expected text is either one of two markers or a list of forms. The markers are
        // sorted out first because they are no output of forms.
        if (std::string(c.offered) == "<none>") {
            EXPECT_TRUE(u == got.updates.end());
        } else if (std::string(c.offered) == "<as stored>") {
            ASSERT_TRUE(u != got.updates.end());
            EXPECT_EQ(c.stored, u->second);
        } else {
            ASSERT_TRUE(u != got.updates.end());
            EXPECT_EQ(c.offered, c.name == dumpName ? forms(App::DbDumpConfig(), u->second, dumpFields)
                                                    : forms(App::DatabaseArchiveOptions(), u->second, archiveFields));
        }
        // The conversion has to handle the clear passwords, so their absence from the log is
        // checked in every case, also in those whose message does not hold them.
        for (const char* clear : {"dump pw", "arch pw", "cat pw"}) EXPECT_FALSE(log.contains(clear)) << clear;
    }
}

// Three machines separate the conditions: one with name and password, one with a password but no
// name, and one with a name but no guest account.
TEST_F(SubclientPropertyRead, guest_passwords_of_named_machines_in_the_vm_content_are_offered_in_the_strong_form) {
    TestPasswordKey key;
    VirtualServer::VMSubClientEntity content;
    // A reference into the message itself, so machines pushed onto it become part of content.
    std::vector<CNMessageBase>& children = content.getlistobject(1, 1, 0, fid("children"), true);
    VirtualServer::VMEntity named, unnamed, noGuest;
    named.setstring(2, 2, "vm-1", 0, fid("name"));
    fill(named.getObjectAccessor(true, true, 10, 10, 0, fid("guestCredentials"), 20, 0), "guest", "vm pw",
         Annotation::PASSWORD_ENCRYPT_LEGACY5);
    fill(unnamed.getObjectAccessor(true, true, 10, 10, 0, fid("guestCredentials"), 20, 0), "guest", "other pw",
         Annotation::PASSWORD_ENCRYPT_LEGACY5);
    noGuest.setstring(2, 2, "vm-2", 0, fid("name"));
    // The list takes copies. A machine must be complete before it is pushed, since later changes
    // to the local object would not reach the message.
    children.push_back(named);
    children.push_back(unnamed);
    children.push_back(noGuest);
    prop(21, "Virtual Server Dyanimc Content", text(content));
    // The unreadable content gets a subclient of its own, so it does not become a second current
    // value beside the good one of subclient 21.
    sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName) VALUES "
        "(31, 4, 33, 1, 22, 'broken')");
    prop(31, "Virtual Server Dyanimc Content", "<broken");
    WithUpdates got;
    ASSERT_EQ(0u, sc->getProperties(21, 0, err, &got, nullptr)) << err;
    ASSERT_EQ(1u, got.updates.count("Virtual Server Dyanimc Content"));
    VirtualServer::VMSubClientEntity back;
    ASSERT_EQ(0, back.unserialize(got.updates["Virtual Server Dyanimc Content"]));
    // Builds one entry per machine, each followed by a space, in the order they were pushed. The
    // unnamed machine must come back with its version 5 password intact, not dropped.
    std::string s;
    for (CNMessageBase& vm : back.getlistobject(1, 1, 0, fid("children"))) {
        pstring pw = vm.getObjectAccessor(false, false, 10, 10, 0, fid("guestCredentials"), 20, 0)
                         .getpstringobject(2, 2, 0, fid("password"));
        s += std::string(pw.empty() ? "-" : pw.getEncryptionType() == Annotation::PASSWORD_ENCRYPT_STRONG ? "S" : "5") +
             ":" + pw.getPlainPassword().c_str() + " ";
    }
    EXPECT_EQ("S:vm pw 5:other pw -: ", s) << "only machines with a name are converted";
    WithUpdates broken;
    // Content that does not read is no error: it is delivered as stored and simply brings no
    // update.
    ASSERT_EQ(0u, sc->getProperties(31, 0, err, &broken, nullptr)) << err;
    EXPECT_EQ("<broken", broken.value("Virtual Server Dyanimc Content"));
    EXPECT_EQ(0u, broken.updates.count("Virtual Server Dyanimc Content"));
}

// Here the message properties themselves are declared sensitive, so the question is whether the
// whole update is withheld and not only a password inside it.
TEST_F(SubclientPropertyRead, message_updates_never_reach_a_refused_caller_for_a_withheld_name) {
    TestPasswordKey key;
    App::DbDumpConfig dump;
    fill(dump.getObjectAccessor(true, true, 7, 7, 0, fid("dbCredentials"), 20, 0), "dba", "dump pw",
         Annotation::PASSWORD_ENCRYPT_LEGACY5);
    VirtualServer::VMSubClientEntity content;
    VirtualServer::VMEntity vm;
    // This machine has a name but no password, yet the default caller is still offered the
    // content. That is why two updates are expected below, one for each message.
    vm.setstring(2, 2, "vm-1", 0, fid("name"));
    content.getlistobject(1, 1, 0, fid("children"), true).push_back(vm);
    prop(21, "DB Dump Config", text(dump));
    prop(21, "Virtual Server Dyanimc Content", text(content));
    sql("INSERT INTO APP_CredProps (id, tableId, attrUserName, attrPwdName, flags) VALUES"
        " (2, 61, '', 'DB Dump Config', 16), (3, 61, '', 'Virtual Server Dyanimc Content', 16)");
    // The old object is destroyed before the new one is created. A single reset with the new
    // object would construct it first and destroy the old one afterwards, undoing the order of
    // installation.
    access.reset();
    access.reset(new proptest::InstalledAccess());
    const struct {
        unsigned long remote;
        size_t updates;
    } cases[] = {{2, 2}, {3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote);
        WithUpdates got = readAs(c.remote);
        EXPECT_EQ(c.updates, got.updates.count("DB Dump Config") + got.updates.count("Virtual Server Dyanimc Content"));
    }
}

// The subclient's own property is looked up first, then that of the policy it names. The way leads
// in one direction: asking policy 30 for Plain finds nothing, although subclient 21 has it.
TEST_F(SubclientPropertyRead, get_property_through_the_policy_and_as_of_a_time) {
    // Built directly and not through the factory, and used without setting a remote caller.
    SCInterfaceDB stackBuilt;
    const struct {
        unsigned long id;
        const char* name;
        long refTime;
        const char* want;
    } cases[] = {
        {21, "Plain", 0, "p"},
        {21, "From Policy", 0, "pv"},
        {21, "Nowhere", 0, ""},
        {21, "Old", 120, "gone"},
        {21, "Old", 0, ""},
        {21, "Old", 200, ""},
        {21, "x' OR '1'='1", 0, ""},
        {30, "Plain", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.refTime));
        // Starts with a text no case expects. A name that is not found must therefore clear the
        // value and still answer 0, not leave the caller's string as it was.
        std::string value = "untouched";
        EXPECT_EQ(0u, stackBuilt.getProperty(c.id, c.name, value, c.refTime, err, nullptr)) << err;
        EXPECT_EQ(c.want, value);
    }
}

// Subclient 21 with the four credential associations (the pre/post one
// dangling) and content messages that name credentials of the store.
class SubclientCredentials : public SubclientPropertyRead {
protected:
    // Associations 11, 12 and 13 link credentials 7, 8 and 9 to subclient 21. The extra
    // APP_CredProps row makes the UNC user name and password sensitive, while the names delivered
    // for the script credential stay open.
    void SetUp() override {
        SubclientPropertyRead::SetUp();
        // Kept as a member because the test compares the offered password with this exact stored
        // text.
        uncStored = TestPasswordKey::stored("unc pw", KRPassword::ENC_STRONG);
        sql("INSERT INTO APP_Credentials (credentialId, credentialName, recordType, userName, password) VALUES"
            " (7, 'unc', 1, 'unc user', '" + uncStored + "'),"
            " (8, 'guest', 1, 'vm user', '" + TestPasswordKey::stored("vm pw", KRPassword::ENC_STRONG) + "'),"
            " (9, 'script', 1, 'script user', '" + TestPasswordKey::stored("script pw", KRPassword::ENC_STRONG) +
            "');"
            "INSERT INTO APP_CredentialAssoc (assocId, credentialId, entityType, entityId) VALUES"
            " (11, 7, 7, 21), (12, 8, 7, 21), (13, 9, 7, 21);"
            "INSERT INTO APP_CredProps (id, tableId, attrUserName, attrPwdName, flags) VALUES"
            " (2, 61, 'UNC Content User Name', 'UNC Content Password', 16)");
        access.reset();
        access.reset(new proptest::InstalledAccess());
        prop(21, "UNCPath Credential Assoc Id", "11");
        // No association has id 99, so looking up these credentials finds nothing.
        prop(21, "prepost Credential Assoc Id", "99");
        prop(21, "VS Guest Credentials Assoc Id", "13");
        // A version 5 password that would be offered in the strong form by itself. It competes
        // with the password of association 11 under the same name, and the test shows which of
        // them wins.
        prop(21, "UNC Content Password", TestPasswordKey::stored("old unc", KRPassword::ENC_LEGACY5));
    }
    // A virtual machine or guest script entry naming credential `credentialId` through association `assoc`.
    static void reference(CNMessageBase& entry, int refField, int assocField, int credentialId, int assoc) {
        // An entry carries both the credential's id and the id of the association, so the two can
        // contradict each other; one test builds such a pair on purpose.
        entry.getObjectAccessor(true, true, refField, refField, 0, fid("credentialRef"), 26, 9002)
            .setint64(1, 1, credentialId, 0, fid("credentialId"));
        entry.setint64(assocField, assocField, assoc, 0, fid("credentialAssocId"));
    }
    // As a member it exists before SetUp runs, which already needs it to store the passwords.
    TestPasswordKey key;
    std::string uncStored;
};

TEST_F(SubclientCredentials, association_credentials_by_caller) {
    const struct {
        unsigned long remote;
        const char* unc;  // the UNC user name update ("<none>" without one)
    } cases[] = {{2, "unc user"}, {3, "<none>"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote);
        platform::EvLogCapture log;
        WithUpdates got = readAs(c.remote);
        // Asks with count first, because indexing the map with a missing name would insert an
        // empty entry.
        auto update = [&](const char* name) {
            return got.updates.count(name) ? got.updates[name] : std::string("<none>");
        };
        EXPECT_EQ(c.unc, update("UNC Content User Name"));
        EXPECT_EQ(c.remote == 2 ? uncStored : "<none>", update("UNC Content Password"))
            << "the association's password, never the stored property's conversion";
        EXPECT_EQ("script user", update("VS Quiesce Username")) << "its checked name is not sensitive";
        EXPECT_EQ("<none>", update("PrePost User Name"));
        // The dangling association is noted in the log and the read goes on: readAs has already
        // checked for a result of 0, and the script credentials are still delivered.
        EXPECT_TRUE(log.contains("DB_Error [100] when retrieving PrePost Path Credentials."));
        EXPECT_FALSE(log.contains("unc pw"));
    }
}

// A machine gets its account only if it has a name and its credential and association belong
// together. The caller's right to the stored credentials is checked apart from the right to the
// content.
TEST_F(SubclientCredentials, content_messages_get_guest_accounts_from_the_store_for_a_granted_caller) {
    VirtualServer::VMSubClientEntity content;
    VirtualServer::VMEntity vm, wrongPair, unnamed;
    vm.setstring(2, 2, "vm-1", 0, fid("name"));
    reference(vm, 4, 5, 8, 12);
    wrongPair.setstring(2, 2, "vm-2", 0, fid("name"));
    reference(wrongPair, 4, 5, 9, 12);  // association 12 links credential 8, not 9
    // The pair is valid and the same as that of vm-1, so the missing name alone keeps this machine
    // without an account.
    reference(unnamed, 4, 5, 8, 12);
    auto& children = content.getlistobject(1, 1, 0, fid("children"), true);
    children.push_back(vm);
    children.push_back(wrongPair);
    children.push_back(unnamed);
    App::ValidationApp app;
    App::VmGuestScript script;
    // Credential 9 and association 13 match. The script has no name set and is still filled, so
    // the name condition of the machines does not apply to it.
    reference(script, 2, 3, 9, 13);
    app.getlistobject(4, 4, 0, fid("guestScripts"), true).push_back(script);
    prop(21, "Virtual Server Dyanimc Content", text(content));
    prop(21, "VS CustomApp XML", text(app));
    // Each guest account as "user/password" ("-" for none).
    auto accounts = [](const std::string& value, bool vmContent) {
        std::string s;
        auto account = [&](CNMessageBase& a) {
            pstring pw = a.getpstringobject(2, 2, 0, fid("password"));
            s += (s.empty() ? "" : " ") +
                 (pw.empty() ? std::string("-") : a.getstring(1, 1, 0, fid("userName")) + "/" + pw.getPlainPassword().c_str());
        };
        if (vmContent) {
            VirtualServer::VMSubClientEntity m;
            if (m.unserialize(value) != 0) return std::string("<unreadable>");
            for (CNMessageBase& e : m.getlistobject(1, 1, 0, fid("children")))
                account(e.getObjectAccessor(false, false, 10, 10, 0, fid("guestCredentials"), 20, 0));
        } else {
            App::ValidationApp m;
            if (m.unserialize(value) != 0) return std::string("<unreadable>");
            for (CNMessageBase& e : m.getlistobject(4, 4, 0, fid("guestScripts")))
                account(e.getObjectAccessor(false, false, 8, 8, 0, fid("guestCredentials"), 20, 0));
        }
        return s;
    };
    const struct {
        unsigned long remote;
        const char* vms;
        const char* scripts;
    } cases[] = {
        {2, "vm user/vm pw - -", "script user/script pw"},
        {3, "- - -", "-"},  // refused: the content, but no credentials from the store
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote);
        // The refused caller is offered both messages as well: "- - -" can only come from content
        // that was read with all three machines in it.
        WithUpdates got = readAs(c.remote);
        EXPECT_EQ(c.vms, accounts(got.updates["Virtual Server Dyanimc Content"], true));
        EXPECT_EQ(c.scripts, accounts(got.updates["VS CustomApp XML"], false));
        // The password filled in from the store must not stand in clear in the message text;
        // accounts above sees it only after decoding.
        EXPECT_EQ(std::string::npos, got.updates["Virtual Server Dyanimc Content"].find("vm pw"));
    }
}

}  // namespace
