// Cloud credentials of the client property read on a real database: the
// passwords inside a stored "Cloud Apps Credentials" by cloud type, and the
// properties derived from the credential record behind "Virtual Server
// Credential Assoc Id" for a granted and a refused caller.
#include "ClientTestSupport.h"

#include "access/AppMgrAccessControl.h"
#include "util/KRPassword.h"
#include "foundation/PropCallBack.h"
#include "xmlmsg/Messages.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// The tests write properties and credential records with SQL, read client 7 through the client
// interface, and examine what a recording callback received. Field names are hashed to the numeric
// ids that the message accessors expect, and builders use them to produce the serialized messages
// that sit inside property values and credential records. Messages that come out are parsed again,
// so passwords are checked by their encryption form and clear text, not by comparing strings. The
// same data is read by the local caller and by remote client 13, from whom sensitive properties
// are withheld. Cases within a test share one database, so each case first deletes the rows of the
// one before.
uint32_t fid(const char* name) { return xmlmsg::nameHash24(name); }

// Records deliveries in sequence. The order list mixes both callbacks, with updates marked by a
// prefix, while values, types and ids grow only with plain deliveries. Those three share an index
// with each other but not with order.
struct Sink : PropCallBack {
    int getPropertiesCallback(std::string name, unsigned long type, std::string value, unsigned long id) override {
        order.push_back(name);
        values.emplace_back(name, value);
        types.push_back(type);
        ids.push_back(id);
        return 0;
    }
    // Only the name is kept, so an updated value never shows up in last().
    int getPropertiesCallbackUpdate(std::string name, unsigned long, std::string, unsigned long, bool) override {
        order.push_back("update:" + name);
        return 0;
    }
    // The last value delivered under a name ("<none>" when there is none).
    std::string last(const std::string& name) const {
        for (auto it = values.rbegin(); it != values.rend(); ++it)
            if (it->first == name) return it->second;
        return "<none>";
    }
    // The names delivered after the workstation-backup configuration: the derived ones.
    std::vector<std::string> derived() const {
        std::vector<std::string> out;
        bool after = false;
        // The name is added before the flag is set, which leaves the marker itself out. If the
        // marker is never delivered the result is empty, just as when nothing was derived.
        for (const std::string& n : order) {
            if (after) out.push_back(n);
            if (n == "update:WBA Configuration Parameters") after = true;
        }
        return out;
    }
    std::vector<std::string> order;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<unsigned long> types, ids;
};

class ClientCloudCredentials : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // Encrypted once for each test and kept, because the tests compare delivered properties
        // with exactly this stored text.
        storedPw = TestPasswordKey::stored("cloud pw", KRPassword::ENC_STRONG);
        // "Cloud User ID" is a sensitive user name; "Cloud Apps Credentials" a
        // sensitive password whose value is a message (custom).
        sql("INSERT INTO APP_Client (id, name) VALUES (7, 'c7'), (13, 'remote');"
            "INSERT INTO APP_CredProps (tableId, attrUserName, attrPwdName, flags) VALUES"
            " (21, 'Cloud User ID', 'Cloud Apps Credentials', 48);"
            "INSERT INTO AppAccessRule (remoteClientId, clientId, accessType) VALUES (13, 7, 0);");
        // Runs after the APP_CredProps row is inserted, so that the names this fixture declares
        // sensitive are in the table by the time the set is filled.
        AppMgrAccessControl::getInstance()->populateSensitivePropSet();
    }
    // The value goes into the statement unchanged, so an apostrophe in it would have to be doubled
    // by the caller. A modified time of 0 marks the row that is still in force, and any other
    // value is the time at which it was replaced.
    void prop(const std::string& name, const std::string& value, long created = 10, long modified = 0) {
        sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (7, '" + name + "', 1, '" + value + "', " + std::to_string(created) + ", " + std::to_string(modified) +
            ")");
    }
    // A credential record of the type and its association 31, named by the client.
    void credential(int recordType, const std::string& info) {
        // The doubled quote stores the name as cloud'user, which carries an apostrophe through
        // each step of the derivation. An empty info becomes NULL. The ids 5 and 31 are fixed, so
        // the tables must be cleared before a second call.
        sql("INSERT INTO APP_Credentials (credentialId, credentialName, recordType, userName, password,"
            " credentialInfo) VALUES (5, 'cloud', " + std::to_string(recordType) + ", 'cloud''user', '" + storedPw +
            "', " + (info.empty() ? std::string("NULL") : "'" + info + "'") + ");"
            "INSERT INTO APP_CredentialAssoc (assocId, credentialId, entityType, entityId) VALUES (31, 5, 3, 7);");
        prop("Virtual Server Credential Assoc Id", "31");
    }
    // A refTime of 0 reads the present state, and another value reads the properties as they were
    // at that time. A failed read is reported here, and the caller still gets whatever was
    // delivered.
    Sink read(ClientInterface& c, long refTime = 0) {
        Sink s;
        EXPECT_EQ(0u, c.getProperties(7, refTime, err, &s, nullptr)) << err;
        return s;
    }
    std::string storedPw;
};

// Produces the text form in which a message is stored inside a property or a credential record.
std::string serialized(const CNMessageBase& m) {
    std::string out;
    EXPECT_EQ(0, m.serialize(out));
    return out;
}

std::string amazonWithLegacySecret() {
    App::AmazonInstanceInfo m;
    // The access key is plain text and the secret is in the legacy form, so a read that only
    // passes the text through can be told from one that encrypts the password again.
    m.setstring(1, 1, "AKEY", 0, fid("accessKey"));
    m.setpstringobject(2, 2, bstring("amazon secret"), Annotation::PASSWORD_ENCRYPT_LEGACY5, 0, fid("secretKey"));
    return serialized(m);
}

std::string azureWithLegacyPassword(const char* subscription) {
    App::AzureResourceManager m;
    // The accessor is called with true, true where the nested message has to be created. The tests
    // that parse a result pass false, false, as they only read.
    CNMessageBase& cred = m.getObjectAccessor(true, true, 1, 1, 0, fid("credential"), 20, 0);
    cred.setstring(1, 1, "azure user", 0, fid("userName"));
    cred.setpstringobject(2, 5, bstring("azure secret"), Annotation::PASSWORD_ENCRYPT_LEGACY5, 0, fid("password"));
    // A null subscription leaves the field unset, which differs from setting it to an empty text.
    if (subscription) m.setstring(3, 3, subscription, 0, fid("subscriptionId"));
    return serialized(m);
}

std::string tenantInfo(const char* tenant) {
    // The tenant sits one level down, inside the Azure part of the additional info, and is what
    // the derived "Azure Tenant Id" is taken from.
    App::AdditionalCredInfo m;
    m.getObjectAccessor(true, true, 3, 3, 0, fid("azureCredInfo"), 30, 9221).setstring(4, 4, tenant, 0, fid("tenantId"));
    return serialized(m);
}

std::string amazonValueInfo(const char* value) {
    App::AdditionalCredInfo m;
    // The value lies two levels down, in the role part of the Amazon part. Both levels are created
    // on the way.
    m.getObjectAccessor(true, true, 4, 4, 0, fid("amazonCredInfo"), 30, 9222)
        .getObjectAccessor(true, true, 2, 2, 0, fid("roleInfo"), 30, 9223)
        .setstring(3, 3, value, 0, fid("accessValue"));
    return serialized(m);
}

// The password of a delivered message's field: its form and clear text.
pstring passwordIn(CNMessageBase& m, int fieldNo, const char* fieldName) {
    // Passes one number for both positions, so it fits only fields where the two are equal, such
    // as the secret key at 2, 2. The Azure password is at 2, 5 and is read directly.
    return m.getpstringobject(fieldNo, fieldNo, 0, fid(fieldName));
}

TEST_F(ClientCloudCredentials, passwords_inside_a_stored_message_come_out_strong_by_cloud_type) {
    // The cloud type decides how the stored text is parsed. An Amazon message read as 402, an
    // unknown type, a missing type and text that is no message all end in the value being
    // delivered exactly as stored, and the read itself still succeeds.
    struct Case {
        const char* what;
        const char* cloudType;  // null: no cloud type property
        std::string value;
        const char* clear;      // null: delivered exactly as stored
    } cases[] = {
        {"amazon", "301", amazonWithLegacySecret(), "amazon secret"},
        {"azure", "402", azureWithLegacyPassword("sub-1"), "azure secret"},
        {"amazon message read as azure", "402", amazonWithLegacySecret(), nullptr},
        {"unknown cloud type", "77", amazonWithLegacySecret(), nullptr},
        {"no cloud type", nullptr, amazonWithLegacySecret(), nullptr},
        {"not a message", "301", "<not a message", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sql("DELETE FROM APP_ClientProp");
        if (c.cloudType) prop("Cloud Hypervisor Type", c.cloudType);
        prop("Cloud Apps Credentials", c.value);
        // Opened anew for each case, so that a clear text found in the log belongs to this read.
        platform::EvLogCapture log;
        const std::string got = read(*clients).last("Cloud Apps Credentials");
        if (!c.clear) {
            EXPECT_EQ(c.value, got);
            continue;
        }
        // A legacy password begins with 5 right after the opening quote of its attribute, so this
        // pattern finds one wherever it sits in the message.
        EXPECT_EQ(std::string::npos, got.find("=\"5")) << "no legacy password left: " << got;
        EXPECT_FALSE(log.contains(c.clear));
        if (std::string(c.cloudType) == "301") {
            App::AmazonInstanceInfo back;
            ASSERT_EQ(0, back.unserialize(got));
            EXPECT_EQ("AKEY", back.getstring(1, 1, 0, fid("accessKey")));
            pstring pw = passwordIn(back, 2, "secretKey");
            // Both halves are needed: the form shows that the password was encrypted again, and
            // the clear text shows that it survived the change.
            EXPECT_EQ(Annotation::PASSWORD_ENCRYPT_STRONG, pw.getEncryptionType());
            EXPECT_STREQ(c.clear, pw.getPlainPassword().c_str());
        } else {
            App::AzureResourceManager back;
            ASSERT_EQ(0, back.unserialize(got));
            CNMessageBase& cred = back.getObjectAccessor(false, false, 1, 1, 0, fid("credential"), 20, 0);
            pstring pw = cred.getpstringobject(2, 5, 0, fid("password"));
            EXPECT_EQ(Annotation::PASSWORD_ENCRYPT_STRONG, pw.getEncryptionType());
            EXPECT_STREQ(c.clear, pw.getPlainPassword().c_str());
            // The fields around the password must come through the rewriting unchanged.
            EXPECT_EQ("sub-1", back.getstring(3, 3, 0, fid("subscriptionId")));
        }
    }
}

TEST_F(ClientCloudCredentials, missing_cloud_type_logs_both_lines) {
    prop("Cloud Apps Credentials", amazonWithLegacySecret());
    platform::EvLogCapture log;
    read(*clients);
    // Two lines are expected for one cause: the failed search with its code 100, then the decision
    // that the property has no usable cloud type.
    EXPECT_TRUE(log.contains("Error: Failed to find cloud type for client[7] property [Cloud Apps Credentials]. "
                             "ErrorCode [100]."));
    EXPECT_TRUE(log.contains("Error: Missing cloud type for client[7] property [Cloud Apps Credentials]."));
}

TEST_F(ClientCloudCredentials, cloud_type_is_read_as_of_the_read_time) {
    // Amazon until time 20, Azure since.
    prop("Cloud Hypervisor Type", "301", 10, 20);
    // The rows meet at 20: type 301 holds from 10 until then, and 402 from then on without an end.
    // A read at 15 therefore treats the message as Amazon and encrypts its secret again, while a
    // read of the present takes it for Azure.
    prop("Cloud Hypervisor Type", "402", 20, 0);
    const std::string stored = amazonWithLegacySecret();
    prop("Cloud Apps Credentials", stored);
    App::AmazonInstanceInfo back;
    ASSERT_EQ(0, back.unserialize(read(*clients, 15).last("Cloud Apps Credentials")));
    EXPECT_EQ(Annotation::PASSWORD_ENCRYPT_STRONG, passwordIn(back, 2, "secretKey").getEncryptionType());
    EXPECT_EQ(stored, read(*clients, 0).last("Cloud Apps Credentials"))
        << "read now as an Azure message it does not fit: left as stored";
}

TEST_F(ClientCloudCredentials, credential_types_derive_their_properties_in_order) {
    // The granted list is in exact delivery order. The refused list holds what remains for the
    // remote caller, so the user ID, both kinds of password and the message are withheld, while
    // the tenant id and the access key are not. Type 16 yields no password property, and type 5
    // derives nothing.
    struct Case {
        int recordType;
        std::string info;
        std::vector<std::string> granted, refused;
    } cases[] = {
        {4, tenantInfo("tenant-1"),
         {"Cloud User ID", "Cloud User Password", "Azure Tenant Id", "Cloud Apps Credentials"},
         {"Azure Tenant Id"}},
        {102, "",
         {"Cloud User ID", "Cloud User Password", "Amazon Center Access Key", "Amazon Center Secret Key",
          "Cloud Apps Credentials"},
         {"Amazon Center Access Key"}},
        {16, amazonValueInfo("role-value"), {"Cloud User ID", "Amazon Center Access Key", "Cloud Apps Credentials"},
         {"Amazon Center Access Key"}},
        {123, "", {"Amazon Center Access Key", "Amazon Center Secret Key", "Cloud Apps Credentials"},
         {"Amazon Center Access Key"}},
        {5, "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recordType);
        sql("DELETE FROM APP_ClientProp; DELETE FROM APP_CredentialAssoc; DELETE FROM APP_Credentials;");
        credential(c.recordType, c.info);
        platform::EvLogCapture log;
        Sink s = read(*clients);
        EXPECT_EQ(c.granted, s.derived());
        // Entry 0 is the association id, the only property row this case stores. The derived ones
        // after it all have type 1 and id 0, as no row of the property table stands behind them.
        for (size_t i = 0; i < s.types.size(); ++i)
            if (i > 0) {  // the stored association row comes first
                EXPECT_EQ(1u, s.types[i]);
                EXPECT_EQ(0u, s.ids[i]);
            }
        EXPECT_TRUE(log.contains("AppAssocCMCredentials: cloudCredId [31], userName [cloud'user]."));
        EXPECT_FALSE(log.contains(storedPw)) << "the stored password never reaches the log";
        EXPECT_FALSE(log.contains("cloud pw"));

        // The client number 13 makes this a remote caller. SetUp gave it an access rule for client
        // 7, so the read succeeds and only the sensitive properties are missing.
        ClientInterfaceDB remote(13, "remote proc(1)");
        // Drops the lines of the local read, so the errors checked below can only come from the
        // remote one.
        log.clear();
        EXPECT_EQ(c.refused, read(remote).derived());
        // Each name that is granted but not refused must have its own error line, so nothing is
        // withheld silently.
        for (const std::string& name : c.granted)
            if (std::find(c.refused.begin(), c.refused.end(), name) == c.refused.end()) {
                EXPECT_TRUE(log.contains("Error: Sensitive property [" + name +
                                         "] not added to property list for remote client [13], client [7]"))
                    << name;
            }
    }
}

TEST_F(ClientCloudCredentials, derived_values_and_messages) {
    // The word <stored> stands for the encrypted password, which exists only once SetUp has run.
    // For type 4, missing or unreadable info gives an empty tenant id instead of no property. Type
    // 16 takes its user ID and access key from the info, so the user name of the record does not
    // appear there.
    struct Case {
        int recordType;
        std::string info;
        std::map<std::string, std::string> values;
    } cases[] = {
        {4, tenantInfo("tenant-1"),
         {{"Cloud User ID", "cloud'user"}, {"Cloud User Password", "<stored>"}, {"Azure Tenant Id", "tenant-1"}}},
        {4, "", {{"Azure Tenant Id", ""}}},
        {4, "<unreadable", {{"Azure Tenant Id", ""}}},
        {102, "",
         {{"Cloud User ID", "cloud'user"}, {"Cloud User Password", "<stored>"},
          {"Amazon Center Access Key", "cloud'user"}, {"Amazon Center Secret Key", "<stored>"}}},
        {16, amazonValueInfo("role-value"), {{"Cloud User ID", "role-value"}, {"Amazon Center Access Key", "role-value"}}},
        {16, "", {{"Cloud User ID", ""}, {"Amazon Center Access Key", ""}}},
        {123, "", {{"Amazon Center Access Key", "cloud'user"}, {"Amazon Center Secret Key", "<stored>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.recordType) + " " + c.info);
        sql("DELETE FROM APP_ClientProp; DELETE FROM APP_CredentialAssoc; DELETE FROM APP_Credentials;");
        credential(c.recordType, c.info);
        Sink s = read(*clients);
        // Only the names listed for the case are compared. Their order and completeness are
        // covered by the test before.
        for (const auto& [name, want] : c.values)
            EXPECT_EQ(want == "<stored>" ? storedPw : want, s.last(name)) << name;
        const std::string text = s.last("Cloud Apps Credentials");
        EXPECT_EQ(std::string::npos, text.find("cloud pw")) << "never in clear: " << text;
        // The record type decides which message class can parse the text: type 4 gives the Azure
        // message, 123 the Alibaba one, and 102 and 16 the Amazon one.
        if (c.recordType == 4) {
            App::AzureResourceManager m;
            ASSERT_EQ(0, m.unserialize(text));
            CNMessageBase& cred = m.getObjectAccessor(false, false, 1, 1, 0, fid("credential"), 20, 0);
            EXPECT_EQ("cloud'user", cred.getstring(1, 1, 0, fid("userName")));
            // The property carries the password as stored, while the message holds it in a form
            // that must decrypt to the original clear text.
            EXPECT_STREQ("cloud pw", cred.getpstringobject(2, 5, 0, fid("password")).getPlainPassword().c_str());
            EXPECT_EQ(s.last("Azure Tenant Id"), m.getstring(4, 4, 0, fid("tenantId")));
        } else if (c.recordType == 123) {
            App::AlibabaCloudInstanceInfo m;
            ASSERT_EQ(0, m.unserialize(text));
            EXPECT_EQ("cloud'user", m.getstring(1, 1, 0, fid("accessKey")));
            EXPECT_STREQ("cloud pw", passwordIn(m, 2, "secretKey").getPlainPassword().c_str());
        } else {
            App::AmazonInstanceInfo m;
            ASSERT_EQ(0, m.unserialize(text));
            EXPECT_EQ(s.last("Amazon Center Access Key"), m.getstring(1, 1, 0, fid("accessKey")));
            // Only type 102 puts a secret key into the Amazon message. For type 16 the field must
            // be unset, not just empty.
            EXPECT_EQ(c.recordType == 102, m.isSet(2, 0, fid("secretKey")));
            if (c.recordType == 102) {
                EXPECT_STREQ("cloud pw", passwordIn(m, 2, "secretKey").getPlainPassword().c_str());
            }
        }
    }
}

TEST_F(ClientCloudCredentials, azure_subscription_from_the_property_or_the_stored_message) {
    // The subscription inside a stored message wins over the property: with both present, the
    // derived message carries sub-msg. A separate "Azure Subscription Id" is derived only if the
    // client has no such property, and with neither source the field reads as empty.
    struct Case {
        const char* what;
        const char* property;  // "Azure Subscription Id", null: none
        const char* inMessage; // subscription inside a stored Azure "Cloud Apps Credentials", null: no message
        bool derivedAlone;     // delivered as a derived "Azure Subscription Id"
        const char* carried;   // the derived message's subscription
    } cases[] = {
        {"property only", "sub-prop", nullptr, false, "sub-prop"},
        {"message only", nullptr, "sub-msg", true, "sub-msg"},
        {"both", "sub-prop", "sub-msg", false, "sub-msg"},
        {"neither", nullptr, nullptr, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sql("DELETE FROM APP_ClientProp; DELETE FROM APP_CredentialAssoc; DELETE FROM APP_Credentials;");
        credential(4, tenantInfo("t"));
        if (c.property) prop("Azure Subscription Id", c.property);
        if (c.inMessage) {
            // Without the cloud type the stored message would not be recognised as Azure, and its
            // subscription could not be used.
            prop("Cloud Hypervisor Type", "402");
            prop("Cloud Apps Credentials", azureWithLegacyPassword(c.inMessage));
        }
        Sink s = read(*clients);
        const std::vector<std::string> d = s.derived();
        EXPECT_EQ(c.derivedAlone, std::find(d.begin(), d.end(), "Azure Subscription Id") != d.end());
        // Takes the derived delivery off the total, which leaves the stored one. With only the
        // message that is 1 - 1 = 0, and with both it is 1 - 0 = 1, so the property is never
        // delivered twice.
        EXPECT_EQ(c.property ? 1 : 0, std::count(s.order.begin(), s.order.end(), "Azure Subscription Id") -
                                           (c.derivedAlone ? 1 : 0));
        App::AzureResourceManager m;
        // The stored message and the derived one have the same name. The last delivery is the
        // derived one, which is the one under test.
        ASSERT_EQ(0, m.unserialize(s.last("Cloud Apps Credentials")));
        EXPECT_EQ(c.carried, m.getstring(3, 3, 0, fid("subscriptionId")));
    }
}

TEST_F(ClientCloudCredentials, association_ids_that_derive_nothing) {
    // Association 31 exists and is usable, so a value such as -31 that was read without its sign
    // would derive properties and fail the test.
    sql("INSERT INTO APP_Credentials (credentialId, recordType, userName, password) VALUES (5, 102, 'u', 'p');"
        "INSERT INTO APP_CredentialAssoc (assocId, credentialId, entityType, entityId) VALUES (31, 5, 3, 7);");
    for (const char* value : {"0", "", "abc", "-31", "99"}) {
        SCOPED_TRACE(value);
        sql("DELETE FROM APP_ClientProp");
        prop("Virtual Server Credential Assoc Id", value);
        platform::EvLogCapture log;
        EXPECT_TRUE(read(*clients).derived().empty());
        // Only 99 is a valid id without a row, so it alone leads to a database error in the log.
        // The values 0, empty, abc and -31 derive nothing and must not log that line.
        EXPECT_EQ(std::string(value) == "99",
                  log.contains("DB_Error [100] when retrieving Virtual Server Cloud Credentials."));
    }
}

TEST_F(ClientCloudCredentials, undecryptable_stored_password_leaves_the_message_without_one) {
    // The password is not in any form that can be decrypted. The property passes it on as it is,
    // but the message needs the clear text to encrypt it again and so cannot include it.
    sql("INSERT INTO APP_Credentials (credentialId, recordType, userName, password) VALUES (5, 102, 'u', 'not-stored');"
        "INSERT INTO APP_CredentialAssoc (assocId, credentialId, entityType, entityId) VALUES (31, 5, 3, 7);");
    prop("Virtual Server Credential Assoc Id", "31");
    platform::EvLogCapture log;
    Sink s = read(*clients);
    EXPECT_EQ("not-stored", s.last("Amazon Center Secret Key")) << "the property is the password as stored";
    App::AmazonInstanceInfo m;
    ASSERT_EQ(0, m.unserialize(s.last("Cloud Apps Credentials")));
    EXPECT_EQ("u", m.getstring(1, 1, 0, fid("accessKey")));
    // The message is still delivered with its access key, and the secret is left unset instead of
    // being filled with an empty or raw text.
    EXPECT_FALSE(m.isSet(2, 0, fid("secretKey")));
    // The line names the association, so the record can be found, and the check after it makes
    // sure that the stored text is not quoted.
    EXPECT_TRUE(log.contains("Password of credential association [31] cannot be decrypted"));
    EXPECT_FALSE(log.contains("not-stored"));
}

}  // namespace
