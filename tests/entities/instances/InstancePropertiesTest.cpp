// Instance property reads on a real database: current and as-of reads, what
// the default caller and a remote caller get by its access answer, version-3
// passwords (also inside the two Cassandra configuration messages), the
// level-10 trace, and the virtual-server and cloud-storage credentials
// derived from their associations (by caller, cloud type and client release).
#include "../PropertyTestSupport.h"
#include "../../support/TestDatabase.h"
#include "../../support/TestPasswordKey.h"

#include "entities/instances/InstInterfaceDB.h"
#include "event/EvLog.h"
#include "xmlmsg/Messages.h"

#include <memory>

extern "C" void* getLibraryInterface(int code);

namespace {

using proptest::Collected;

// The message accessors take this hash of a field's name beside its number, and both must belong
// to the same field.
uint32_t fid(const char* name) { return xmlmsg::nameHash24(name); }

// Instance 3 of client 10 (the remote caller 3 has no access to it) and
// instance 4 of client 11 (granted); names sensitive for the instance table
// (41) and one sensitive only for the subclient table (61).
class InstanceProps : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        inst.reset(static_cast<InstInterface*>(getLibraryInterface(6)));
        // A second view of the object owned by inst, needed to set the remote caller's members,
        // which the tests reach through the implementing class. The cast gives null if the factory
        // hands out some other class, and the assertion then ends the set-up.
        db = dynamic_cast<InstInterfaceDB*>(inst.get());
        ASSERT_NE(nullptr, db);
        // The access rules refuse caller 3 for client 10 and grant it client 11. 'Plain' is listed
        // for table 61 alone, so a check that ignored the table would wrongly hide it from a
        // refused caller. 'Custom Secret' has the same flags as the two Cassandra messages but no
        // conversion of its own.
        sql("INSERT INTO APP_Client (id, name) VALUES (3, 'remote-host'), (10, 'alpha'), (11, 'beta');"
            "INSERT INTO APP_InstanceName (id, name, status) VALUES (3, 'cass1', 0), (4, 'cass2', 0);"
            "INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName) VALUES"
            " (100, 10, 64, 3, 0, 'default'), (101, 11, 64, 4, 0, 'default');"
            "INSERT INTO AppAccessRule (remoteClientId, clientId, accessType) VALUES (3, 10, 0), (3, 11, 1);"
            "INSERT INTO APP_CredProps (id, tableId, attrUserName, attrPwdName, flags) VALUES"
            " (1, 41, 'Instance User', 'Instance Password', 16),"
            " (2, 41, '', 'Cassandra gateway configuration', 48),"
            " (3, 41, '', 'Cassandra Authentication Configurations', 48),"
            " (4, 41, '', 'Custom Secret', 48),"
            " (5, 61, '', 'Plain', 16);");
        // Installed after the rows above are in place. InstanceCredentials installs it anew after
        // it adds another sensitive name.
        access.reset(new proptest::InstalledAccess());
    }
    // By default this writes a current row: modified 0 means not yet replaced. A pair such as 100
    // and 200 gives an old version that was valid between those times.
    void prop(int owner, const std::string& name, const std::string& value, long created = 100, long modified = 0) {
        // Doubles single quotes for the SQL text, so "it's" becomes "it''s"; names and values may
        // then hold any quotes.
        auto q = [](const std::string& t) {
            std::string o;
            for (char c : t) o += c == '\'' ? std::string("''") : std::string(1, c);
            return o;
        };
        sql("INSERT INTO APP_InstanceProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
            " VALUES (" + std::to_string(owner) + ", '" + q(name) + "', 4, '" + q(value) + "', " +
            std::to_string(created) + ", " + std::to_string(modified) + ", 0)");
    }
    // Returns the names in the order they were delivered, joined by commas, and keeps the whole
    // result in last for checks on values. The caller stays whatever the test has set in db.
    std::string read(unsigned long instanceId = 3, long refTime = 0) {
        Collected c;
        EXPECT_EQ(0u, inst->getProperties(instanceId, refTime, err, &c, nullptr)) << err;
        last = c;
        return c.names();
    }
    std::unique_ptr<InstInterface> inst;
    // Does not own the object; it is valid as long as inst holds it.
    InstInterfaceDB* db = nullptr;
    std::unique_ptr<proptest::InstalledAccess> access;
    // A text no call would produce, so a test can see that a successful read leaves the error
    // string alone.
    std::string err = "untouched";
    Collected last;
};

// A row counts as of a time when created is not above it and modified is either 0 or above it. C,
// valid from 100 to 200, is found at 199 and gone at 200, just when B begins. Time 0 selects the
// rows with modified 0, whatever their creation time, and X of instance 4 must not appear in any
// answer.
TEST_F(InstanceProps, current_and_as_of_reads_follow_the_version_rule) {
    EXPECT_EQ("", read()) << "an instance without properties";
    prop(3, "A", "a", 100, 0);
    prop(3, "B", "b", 200, 0);
    prop(3, "C", "c", 100, 200);
    prop(3, "D", "d", 300, 0);
    prop(4, "X", "x", 100, 0);
    struct Case {
        long refTime;
        const char* names;
    } cases[] = {{0, "A,B,D"}, {200, "A,B"}, {199, "A,C"}, {10, ""}};
    for (const Case& c : cases) EXPECT_EQ(c.names, read(3, c.refTime)) << "as of " << c.refTime;
    EXPECT_EQ("untouched", err);
}

TEST_F(InstanceProps, a_remote_caller_gets_sensitive_properties_only_when_granted) {
    // Both instances get the same rows, so a difference between them can come from the access
    // answer alone.
    for (int owner : {3, 4}) {
        prop(owner, "Plain", "p");
        prop(owner, "Instance User", "u");
        prop(owner, "Instance Password", "short");
        prop(owner, "Custom Secret", "custom");
    }
    // Caller 2 is the default one and sees everything without a grant. Caller 3 depends on the
    // client that owns the instance. Caller 0 is refused even for instance 4, which caller 3 may
    // read.
    struct Case {
        const char* what;
        unsigned long remote, instanceId;
        const char* names;
    } cases[] = {
        {"the default caller", 2, 3, "Plain,Instance User,Instance Password,Custom Secret"},
        {"a remote caller without access to the instance's client", 3, 3, "Plain"},
        {"a remote caller with access", 3, 4, "Plain,Instance User,Instance Password,Custom Secret"},
        {"a remote caller whose client was not found", 0, 4, "Plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db->m_remoteClientId = c.remote;
        db->m_remoteConnectionStr = proptest::kConnection;
        platform::EvLogCapture log;
        EXPECT_EQ(c.names, read(c.instanceId));
        // This result marks the refused cases. The withheld property must be named in the log with
        // the caller and the instance, so a missing password can be traced.
        if (std::string(c.names) == "Plain") {
            EXPECT_TRUE(log.contains("Error: Sensitive property [Instance Password] not added to property list for "
                                     "remote client [" + std::to_string(c.remote) + "], instanceId [" +
                                     std::to_string(c.instanceId) + "]"));
        }
    }
}

TEST_F(InstanceProps, password_values_come_out_in_the_version_3_form) {
    // The helper gets two callbacks, one that stores a given password text and one that reads the
    // delivered value back.
    proptest::expectPasswordsInVersion3Form(
        "inst secret",
        [&](const std::string& stored) {
            // Earlier rows go first, so the value read back can come from just the text stored
            // now.
            sql("DELETE FROM APP_InstanceProp");
            prop(3, "Instance Password", stored);
        },
        [&] {
            read();
            return last.value("Instance Password");
        });
}

// Builds the gateway message with or without its credential part. Without it, field 4 stays unset,
// which a later test tells apart from an empty credential.
std::string jmxWithLegacyPassword(bool withCredential) {
    App::JMXConnection m;
    m.setstring(1, 1, "gw-host", 0, fid("host"));
    if (withCredential) {
        // The two true arguments let the accessor create the missing part; the reading code below
        // passes false for both.
        CNMessageBase& cred = m.getObjectAccessor(true, true, 4, 4, 0, fid("credential"), 30, 9211);
        cred.setstring(1, 1, "jmxuser", 0, fid("userName"));
        cred.setpstringobject(2, 2, bstring("jmx secret"), Annotation::PASSWORD_ENCRYPT_LEGACY5, 0, fid("password"));
    }
    std::string out;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so compiles in void
    // functions only.
    EXPECT_EQ(0, m.serialize(out));
    return out;
}

// Puts two passwords into the nested SSL part, so a conversion that stops after the first one is
// noticed.
std::string authWithLegacyPasswords() {
    App::AuthConfig m;
    CNMessageBase& ssl = m.getObjectAccessor(true, true, 1, 1, 0, fid("sslConfig"), 30, 1927);
    ssl.setstring(2, 2, "/keys/ks.jks", 0, fid("keyStore"));
    ssl.setpstringobject(3, 3, bstring("ks secret"), Annotation::PASSWORD_ENCRYPT_LEGACY5, 0, fid("keyStorePass"));
    ssl.setpstringobject(5, 5, bstring("ts secret"), Annotation::PASSWORD_ENCRYPT_LEGACY5, 0, fid("trustStorePass"));
    std::string out;
    EXPECT_EQ(0, m.serialize(out));
    return out;
}

TEST_F(InstanceProps, passwords_inside_the_cassandra_messages_come_out_in_the_version_3_form) {
    // Set up before the two messages are built, so the same key serves for encrypting their
    // passwords and for reading them back.
    TestPasswordKey key;
    const std::string jmx = jmxWithLegacyPassword(true), auth = authWithLegacyPasswords();
    // Makes sure that the input really carries the legacy form, recognised by the leading 5.
    // Otherwise the later checks that this form is gone would pass without proving anything.
    ASSERT_NE(std::string::npos, jmx.find("password=\"5"));
    ASSERT_NE(std::string::npos, auth.find("keyStorePass=\"5"));
    prop(3, "Cassandra gateway configuration", jmx);
    prop(3, "Cassandra Authentication Configurations", auth);
    platform::EvLogCapture log;
    read();
    const std::string j = last.value("Cassandra gateway configuration");
    const std::string a = last.value("Cassandra Authentication Configurations");
    for (const char* legacyField : {"password=\"5", "keyStorePass=\"5", "trustStorePass=\"5"}) {
        EXPECT_EQ(std::string::npos, j.find(legacyField)) << legacyField;
        EXPECT_EQ(std::string::npos, a.find(legacyField)) << legacyField;
    }
    // Converting means decrypting first, so the plain text exists for a moment; it must reach
    // neither the delivered values nor the log.
    for (const char* clear : {"jmx secret", "ks secret", "ts secret"}) {
        EXPECT_EQ(std::string::npos, j.find(clear));
        EXPECT_EQ(std::string::npos, a.find(clear));
        EXPECT_FALSE(log.contains(clear)) << clear;
    }
    // A changed prefix alone is not enough. The message must still decode, and the password in it
    // must be of the strong type and decrypt to the original text.
    App::JMXConnection backJ;
    ASSERT_EQ(0, backJ.unserialize(j));
    pstring pw = backJ.getObjectAccessor(false, false, 4, 4, 0, fid("credential"), 30, 9211)
                     .getpstringobject(2, 2, 0, fid("password"));
    EXPECT_EQ(Annotation::PASSWORD_ENCRYPT_STRONG, pw.getEncryptionType());
    EXPECT_STREQ("jmx secret", pw.getPlainPassword().c_str());
    App::AuthConfig backA;
    ASSERT_EQ(0, backA.unserialize(a));
    CNMessageBase& ssl = backA.getObjectAccessor(false, false, 1, 1, 0, fid("sslConfig"), 30, 1927);
    // Each tuple is field number, field name and expected plain text; number and name have to
    // match for the accessor.
    for (auto [no, name, clear] : {std::tuple<int, const char*, const char*>{3, "keyStorePass", "ks secret"},
                                   {5, "trustStorePass", "ts secret"}}) {
        pstring p = ssl.getpstringobject(no, no, 0, fid(name));
        EXPECT_EQ(Annotation::PASSWORD_ENCRYPT_STRONG, p.getEncryptionType()) << name;
        EXPECT_STREQ(clear, p.getPlainPassword().c_str()) << name;
    }
}

TEST_F(InstanceProps, messages_without_passwords_and_unknown_custom_values) {
    App::AuthConfig noSsl;
    std::string auth;
    ASSERT_EQ(0, noSsl.serialize(auth));
    // The leading blank would be lost if the message were decoded and written again, so finding it
    // proves that the text was passed through untouched.
    const std::string spacedAuth = " " + auth;  // any change of the text would show
    const std::string jmx = jmxWithLegacyPassword(false);
    prop(3, "Cassandra Authentication Configurations", spacedAuth);
    prop(3, "Cassandra gateway configuration", jmx);
    prop(3, "Custom Secret", "no handler for this one");
    platform::EvLogCapture log;
    read();
    EXPECT_EQ(spacedAuth, last.value("Cassandra Authentication Configurations")) << "no SSL part: as stored";
    App::JMXConnection back;
    // The gateway message, unlike the one without an SSL part, may be rewritten, so it is checked
    // by decoding and not by comparing texts.
    ASSERT_EQ(0, back.unserialize(last.value("Cassandra gateway configuration"))) << "written back, still readable";
    // Looking for a password must not create an empty credential part as a side effect.
    EXPECT_FALSE(back.isSet(4, 0, fid("credential")));
    EXPECT_EQ("no handler for this one", last.value("Custom Secret"));
    // A sensitive property without a conversion is still delivered as stored. The log names the
    // instance and the property, and the next check makes sure that it leaves out the value.
    EXPECT_TRUE(log.contains("Error: Missing version 5 conversion handler for instance [3] property [Custom Secret]."));
    EXPECT_FALSE(log.contains("no handler for this one"));
}

TEST_F(InstanceProps, trace_level_10_shows_no_sensitive_value) {
    TestPasswordKey key;
    prop(3, "Plain", "visible value");
    prop(3, "Instance User", "hidden user");
    // Stored in the legacy form, so the value goes through the conversion before the trace line is
    // written.
    prop(3, "Instance Password", TestPasswordKey::stored("hidden pass", KRPassword::ENC_LEGACY5));
    // The level of 10 turns on the trace lines; the visible value of 'Plain' shows that they are
    // really written.
    platform::EvLogCapture log(10);
    read();
    EXPECT_TRUE(log.contains("Found property [Plain] with value [visible value]"));
    EXPECT_TRUE(log.contains("Found property [Instance User] with value [******]"));
    EXPECT_TRUE(log.contains("Found property [Instance Password] with value [******]"));
    // Searches the log for the user name and for the delivered password text as well, since even
    // the encrypted form must stay out of it.
    for (const std::string& secret : {std::string("hidden user"), last.value("Instance Password")})
        EXPECT_FALSE(log.contains(secret)) << secret;
}

// Records the updates beside the delivered properties.
class WithUpdates : public Collected {
public:
    // Derived credentials arrive through this slot and not with the stored properties. They are
    // joined as "name=value" in order of arrival, so the tests also fix their order.
    int getPropertiesCallbackUpdate(std::string name, unsigned long, std::string value, unsigned long,
                                    bool) override {
        updates += (updates.empty() ? "" : ",") + name + "=" + value;
        return 0;
    }
    std::string updates;
};

// Instance 3 (the remote caller 3 is refused) and instance 4 (granted) each
// with a virtual-server and a cloud-storage credential association; the
// stored passwords are in the strong form.
class InstanceCredentials : public InstanceProps {
protected:
    void SetUp() override {
        InstanceProps::SetUp();
        // Both passwords are stored in the strong form already, so a delivered value equal to the
        // stored text means that no decryption took place.
        vsStored = TestPasswordKey::stored("vs pw", KRPassword::ENC_STRONG);
        cloudStored = TestPasswordKey::stored("cloud secret", KRPassword::ENC_STRONG);
        // Association 21 leads to credential 7 and 22 to credential 8. The S3 key id becomes a
        // sensitive name here, while 'Virtual Server User' does not, so a refused caller loses one
        // user name and keeps the other.
        sql("INSERT INTO APP_Credentials (credentialId, credentialName, recordType, userName, password) VALUES"
            " (7, 'vs', 1, 'vs user', '" + vsStored + "'), (8, 'cloud', 1, 'cloud key', '" + cloudStored + "');"
            "INSERT INTO APP_CredentialAssoc (assocId, credentialId, entityType, entityId) VALUES"
            " (21, 7, 5, 3), (22, 8, 5, 3);"
            "INSERT INTO APP_CredProps (id, tableId, attrUserName, attrPwdName, flags) VALUES"
            " (6, 41, 'Amazon S3 Access Key Id', '', 16)");
        // The old installation is removed first. With the second line alone, the new object would
        // be constructed before the old one is destroyed, and the old one's clean-up would run
        // last.
        access.reset();
        access.reset(new proptest::InstalledAccess());
        // Instance 4 uses the same association ids as instance 3, although the associations name
        // entity 3; the credentials are found by association id.
        for (int owner : {3, 4}) {
            prop(owner, "Virtual Server Credential Assoc Id", "21");
            prop(owner, "Cloud Credential Assoc Id", "22");
            prop(owner, "Cloud Apps Instance Type", "5");
        }
    }
    // Sets the caller anew each time, and it stays set after the call, so a later direct read has
    // to choose its own. A result other than 0 fails the test here.
    std::string updates(unsigned long remote, unsigned long instanceId) {
        db->m_remoteClientId = remote;
        db->m_remoteConnectionStr = proptest::kConnection;
        WithUpdates got;
        EXPECT_EQ(0u, inst->getProperties(instanceId, 0, err, &got, nullptr)) << err;
        return got.updates;
    }
    // Replaces the client's version. An empty text leaves it without one, which serves as the
    // unreadable case.
    void version(unsigned long client, const std::string& text) {
        sql("DELETE FROM APP_ClientProp WHERE componentNameId = " + std::to_string(client));
        if (!text.empty())
            sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES (" +
                std::to_string(client) + ", 'Client Version', 1, '" + text + "', 1, 0)");
    }
    // A member, so it is constructed before SetUp() encrypts the two passwords and lasts until the
    // test has read them.
    TestPasswordKey key;
    std::string vsStored, cloudStored;
};

TEST_F(InstanceCredentials, derived_credentials_by_caller) {
    // The default caller gets both passwords exactly as stored, with the virtual-server pair
    // before the cloud pair.
    const std::string vs = "Virtual Server User=vs user,Virtual Server Password=" + vsStored;
    EXPECT_EQ(vs + ",Amazon S3 Access Key Id=cloud key,Amazon S3 Secret Access Key=" + cloudStored, updates(2, 3))
        << "the default caller";
    EXPECT_EQ("Virtual Server User=vs user", updates(3, 3))
        << "a refused caller: no password, no user name whose name is sensitive";
    EXPECT_EQ("Virtual Server User=vs user", updates(0, 4)) << "a caller whose client was not found";
    // A sink without the update slot receives the stored properties only.
    Collected plain;
    // The calls above left caller 0 behind; the default caller makes sure that nothing is withheld
    // for lack of access.
    db->m_remoteClientId = 2;
    ASSERT_EQ(0u, inst->getProperties(3, 0, err, &plain, nullptr));
    // Deriving credentials does not remove or replace the association ids, which are delivered
    // like other stored properties.
    EXPECT_EQ("Virtual Server Credential Assoc Id,Cloud Credential Assoc Id,Cloud Apps Instance Type", plain.names());
}

TEST_F(InstanceCredentials, cloud_type_decides_the_names_and_whether_a_password_is_decrypted) {
    // Types 5 and 6 are sent in clear to a caller below release 11 SP23: SP22 gets the plain
    // secret, SP23 the stored text. Without a usable version the stored text is sent, so doubt
    // does not lead to decryption. Types 14 and 22 stay encrypted even for release 10.
    const struct {
        const char* what;
        const char* cloudType;
        const char* version;  // of the remote client 3 ("" none)
        const char* expected; // "<clear>" or "<stored>" for the password
        const char* userName;
        const char* passwordName;
    } cases[] = {
        {"S3, release 11 SP22", "5", "11 SP22", "<clear>", "Amazon S3 Access Key Id", "Amazon S3 Secret Access Key"},
        {"S3, release 11 SP23", "5", "11 SP23", "<stored>", "Amazon S3 Access Key Id", "Amazon S3 Secret Access Key"},
        {"S3, release 12", "5", "12 SP1", "<stored>", "Amazon S3 Access Key Id", "Amazon S3 Secret Access Key"},
        {"S3, version unreadable", "5", "", "<stored>", "Amazon S3 Access Key Id", "Amazon S3 Secret Access Key"},
        {"S3, version without a release", "5", "SP2", "<stored>", "Amazon S3 Access Key Id",
         "Amazon S3 Secret Access Key"},
        {"Azure blob, release 10", "6", "10 SP5", "<clear>", "Azure Account Name", "Azure Access Key"},
        {"type 14, release 10: never decrypted", "14", "10 SP5", "<stored>", "Oracle Cloud User Name",
         "Oracle Cloud Password"},
        {"type 22", "22", "10 SP5", "<stored>", "Amazon Center Access Key", "Amazon Center Secret Key"},
        {"an unknown type derives nothing", "99", "10 SP5", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No instance is named, so the type changes for both; the loop reads instance 4, to which
        // caller 3 has access.
        sql(std::string("UPDATE APP_InstanceProp SET attrVal = '") + c.cloudType +
            "' WHERE attrName = 'Cloud Apps Instance Type'");
        version(3, c.version);
        const std::string vs = "Virtual Server User=vs user,Virtual Server Password=" + vsStored;
        // The virtual-server pair is the same in every case, because cloud type and release have
        // no say in its password.
        std::string want = vs;
        // An empty name means that the type derives nothing. For type 6 with 10 SP5 the addition
        // is ",Azure Account Name=cloud key,Azure Access Key=cloud secret".
        if (*c.userName)
            want += std::string(",") + c.userName + "=cloud key," + c.passwordName + "=" +
                    (std::string(c.expected) == "<clear>" ? std::string("cloud secret") : cloudStored);
        EXPECT_EQ(want, updates(3, 4)) << "the granted remote caller 3";
    }
}

TEST_F(InstanceCredentials, failures_are_logged_and_the_read_goes_on) {
    // Association 99 does not exist, and the new password text of credential 8 cannot be
    // decrypted, so both derivations meet a failure in one read.
    sql("UPDATE APP_InstanceProp SET attrVal = '99' WHERE attrName = 'Virtual Server Credential Assoc Id';"
        "UPDATE APP_Credentials SET password = 'not a stored password' WHERE credentialId = 8");
    // A release below 11 SP23 is needed here; with a later one no decryption would be tried and
    // the second failure would not occur.
    version(3, "11 SP1");
    platform::EvLogCapture log;
    // The two failures end differently: the missing association drops the whole virtual-server
    // pair, while the cloud pair is still delivered with the password as stored.
    EXPECT_EQ("Amazon S3 Access Key Id=cloud key,Amazon S3 Secret Access Key=not a stored password", updates(3, 4));
    EXPECT_TRUE(log.contains("DB_Error [100] when retrieving Virtual Server Credentials."));
    EXPECT_TRUE(log.contains("ErrorString Error decrypting password"));
    // The error text is set although updates() saw the read return 0, so a filled err does not by
    // itself mean that the call failed.
    EXPECT_EQ("Error decrypting password", err);
}

}  // namespace
